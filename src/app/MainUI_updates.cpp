// The main window's side of the update check (the footer's link, leaving for the installer)
// and its web pages.
#include "app/MainUI.h"
#include "app/VaultFlows.h"

#include "app/Settings.h"
#include "assets/Ink.h"
#include "guide/UpdateController.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"
#include "vault/Identity.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>

void MainUI::init_updates() {
    UpdateController::Window window;
    window.settle_unsaved = [this](std::function<void()> then) {
        flows->settle_unsaved(QStringLiteral("Unsaved Data"), then);
    };
    window.leave_for_installer = [this] { update_and_exit(); };
    window.clear_settings_and_exit = [this] { clear_config_and_exit(); };
    updates = new UpdateController(Prompts::of(this), std::move(window), this);
    connect(updates, &UpdateController::update_available, this, &MainUI::show_update_link);
}

void MainUI::add_update_actions(QMenu* help_menu) {
    if (!config::update_check_built)
        return;
    connect(help_menu->addAction(QStringLiteral("Check for Updates")), &QAction::triggered, this,
            &MainUI::check_for_updates);
    auto_update_check_action =
        help_menu->addAction(QStringLiteral("Check for Updates Automatically"));
    auto_update_check_action->setCheckable(true);
    auto_update_check_action->setChecked(settings::auto_update_check().value_or(false));
    connect(auto_update_check_action, &QAction::toggled, this, &MainUI::set_update_consent);
}

void MainUI::auto_check_for_updates() {
    // Nothing is sent before the user has said yes.
    if (!config::update_check_built || !settings::auto_update_check().value_or(false))
        return;
    auto_check_done = true;
    updates->auto_check();
}

void MainUI::set_update_consent(bool on) {
    keep_setting(QStringLiteral("Failed to save update check configuration"),
                 [on] { settings::save_auto_update_check(on); });
    if (auto_update_check_action) {
        const QSignalBlocker quiet(auto_update_check_action);
        auto_update_check_action->setChecked(on);
    }
    log_message(on ? QStringLiteral("Updates will be checked automatically after each start")
                   : QStringLiteral("Updates will not be checked automatically"));
    // A yes given after the moment of this start's check: the check runs now, once.
    if (on && options.automatic_update_check && !auto_check_done && !auto_check_timer->is_active())
        auto_check_for_updates();
}

void MainUI::ask_update_consent() {
    if (!config::update_check_built || !options.automatic_update_check ||
        settings::auto_update_check().has_value())
        return;
    const auto answer = Prompts::question(
        this, QStringLiteral("Automatic Update Check"),
        QStringLiteral("Should %1 look for a newer version by itself, 30 seconds after each "
                       "start?\n\nThe check sends only the program's version number to the "
                       "update service; nothing is sent until you answer Yes. You can change this "
                       "at any time with Help, \"Check for Updates Automatically\".")
            .arg(identity::name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    set_update_consent(answer == QMessageBox::Yes);
}

void MainUI::check_for_updates() {
    updates->check();
}

void MainUI::download_and_install_update(const QString& url, const QString& sha256) {
    updates->download_and_install(url, sha256);
}

void MainUI::show_update_link(const QString& latest_version) {
    if (update_label)
        return;
    update_label =
        new QLabel(QStringLiteral("<a href=\"#update\" style=\"color: %2; text-decoration: none; "
                                  "font-size: 12px;\">* Latest version v%1 available</a>")
                       .arg(latest_version.toHtmlEscaped(), ink::css(ink::Use::UpdateLink)),
                   this);
    update_label->setObjectName(QStringLiteral("update_label"));
    update_label->setTextFormat(Qt::RichText);
    update_label->setToolTip(QStringLiteral("Click to view details and update"));
    update_label->setCursor(Qt::PointingHandCursor);
    connect(update_label, &QLabel::linkActivated, this, [this] { check_for_updates(); });
    copyright_status_layout->insertWidget(1, update_label);
    copyright_status_layout->insertStretch(2);
    log_message(QStringLiteral("Update check successful: Latest version v%1 available")
                    .arg(latest_version));
}

void MainUI::update_and_exit() {
    if (session->modified() && session->can_write()) {
        flows->save_before_leaving([this] { clear_config_and_exit(); });
        return;
    }
    clear_config_and_exit();
}

void MainUI::show_openurl(const QString& url) {
    if (!Prompts::of(this).open_url(url)) {
        const QString error = QStringLiteral("the default browser could not open %1").arg(url);
        Prompts::critical(this, QStringLiteral("Error"),
                          QStringLiteral("Unable to open help page: %1").arg(error));
        log_message(QStringLiteral("Failed to open help page: %1").arg(error));
    }
}
