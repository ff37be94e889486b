// The main window's side of the update check (leaving for the installer); the rest of the
// wiring is UpdateCheckWiring's.
#include "app/MainUI.h"
#include "app/UpdateCheckWiring.h"
#include "app/VaultFlows.h"

#include "prompts/Prompts.h"

// Has to run before the four update methods below, which all go through update_check. The
// callbacks capture the window and look up flows when they are called, not here.
void MainUI::init_updates() {
    UpdateCheckWiring::Needs needs;
    needs.window = this;
    needs.log = [this](const QString& line) { log_message(line); };
    needs.keep_setting = [this](const QString& failure, const std::function<void()>& save) {
        keep_setting(failure, save);
    };
    needs.controller_window.settle_unsaved = [this](std::function<void()> then) {
        flows->settle_unsaved(QStringLiteral("Unsaved Data"), then);
    };
    needs.controller_window.leave_for_installer = [this] { update_and_exit(); };
    needs.controller_window.clear_settings_and_exit = [this] { clear_config_and_exit(); };
    needs.automatic_check = options.automatic_update_check;
    needs.check_delay_ms = options.update_check_delay_ms;
    needs.clock = options.clock;
    update_check = new UpdateCheckWiring(Prompts::of(this), std::move(needs), this);
}

void MainUI::auto_check_for_updates() {
    update_check->auto_check();
}

void MainUI::ask_update_consent() {
    update_check->ask_consent();
}

void MainUI::check_for_updates() {
    update_check->check();
}

void MainUI::download_and_install_update(const QString& url, const QString& sha256) {
    update_check->controller()->download_and_install(url, sha256);
}

// With unsaved changes that can be written, leaving is handed to save_before_leaving as a
// continuation, so the return is needed: falling through would clear the settings and exit before
// the save had run. With nothing to save, it leaves at once.
void MainUI::update_and_exit() {
    if (session->modified() && session->can_write()) {
        flows->save_before_leaving([this] { clear_config_and_exit(); });
        return;
    }
    clear_config_and_exit();
}
