// The main window's side of the first-run guide: its status file and when it is shown.
#include "app/EntryPanel.h"
#include "app/MainUI.h"
#include "app/VaultFlows.h"

#include "app/Settings.h"
#include "guide/HelpGuideDialog.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"
#include "vault/base/Identity.h"

QString MainUI::get_guide_config_path() {
    return guide_status::path_in(settings::settings_dir());
}

Json MainUI::load_guide_status() {
    try {
        return guide_status::load(get_guide_config_path());
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to load guide configuration: %1")
                        .arg(QString::fromStdString(e.what())));
        return Json::object();
    }
}

void MainUI::save_guide_status(bool completed, bool skipped) {
    keep_setting(QStringLiteral("Failed to save guide configuration"), [&] {
        guide_status::record(get_guide_config_path(), identity::version, completed, skipped);
    });
}

bool MainUI::should_show_guide() {
    try {
        return guide_due(load_guide_status(), identity::version);
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Error checking guide status: %1")
                        .arg(QString::fromStdString(e.what())));
        return true;
    }
}

GuideActions MainUI::guide_actions() {
    GuideActions actions;
    actions.generate_keys = [this] { return generate_rsa_keys(); };
    // The guide stays open during the start-up key check: its button runs the flow after it.
    actions.create_vault = [this](const std::function<void()>& created) {
        flows->create_new_file(created);
    };
    // The last page asks about the update check, where this build has one.
    if (config::update_check_built && options.automatic_update_check)
        actions.update_check = [this](bool on) { set_update_consent(on); };
    actions.save_status = [this](bool completed, bool skipped) {
        save_guide_status(completed, skipped);
    };
    return actions;
}

void MainUI::show_config_not_found_message() {
    HelpGuideDialog guide(guide_actions(), identity::name, identity::version, config::HELP_URL,
                          this);
    const int result = Prompts::of(this).run_dialog(guide);
    // A vault made from the guide waits for its first entry: typing starts in its account.
    session->when_idle([this] {
        if (session->document())
            entry_panel->focus_account();
    });
    log_message(result == QDialog::Accepted ? QStringLiteral("User completed the usage guide")
                                            : QStringLiteral("User closed the usage guide"));
}
