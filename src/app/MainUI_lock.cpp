// Locking the main window's vault: on request, after idle time, on the desktop's screen lock
// and before sleep.
#include "app/MainUI.h"
#include "app/VaultFlows.h"

#include "app/ClipboardClearer.h"
#include "app/EntryPanel.h"
#include "app/HealthReportFlow.h"
#include "app/SecretServiceOption.h"
#include "app/Settings.h"
#include "app/UnlockRow.h"
#include "views/DecryptResultDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {

const int idle_choices[] = {0, 5, 10, 15, 30, 60};

} // namespace

void MainUI::init_lock() {
    locker = new VaultLocker(options.clock, this);
    lock_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(lock_action, &QAction::triggered, this,
            [this] { locker->request(VaultLocker::Reason::Request); });
    connect(locker, &VaultLocker::lock_requested, this, &MainUI::lock_vault);

    const int minutes = settings::lock_idle_minutes();
    auto* group = new QActionGroup(lock_idle_menu);
    for (const int choice : idle_choices) {
        QAction* action = lock_idle_menu->addAction(
            choice == 0 ? QStringLiteral("Off") : QStringLiteral("After %1 Minutes").arg(choice));
        action->setCheckable(true);
        action->setChecked(choice == minutes);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, choice] {
            locker->set_idle_minutes(choice);
            log_message(choice == 0
                            ? QStringLiteral("The vault will not be locked when idle")
                            : QStringLiteral("The vault will be locked after %1 minutes without "
                                             "input")
                                  .arg(choice));
            keep_setting(QStringLiteral("Failed to save lock configuration"),
                         [choice] { settings::save_lock_idle_minutes(choice); });
        });
    }
    locker->set_idle_minutes(minutes);
    new SecretServiceOption({this, session, flows, lock_action, options.clock,
                             [this](const QString& line) { log_message(line); }},
                            this);
}

void MainUI::lock_vault(VaultLocker::Reason reason) {
    flows->lock(
        [this] {
            // At once, before anything is written: the detail dialogs hand their finished
            // edits to the session as they close, and nothing of the vault stays on screen.
            for (DecryptResultDialog* dialog : findChildren<DecryptResultDialog*>())
                dialog->close_for_lock();
            health_flow->close_for_lock();
            // A pending passphrase question ends with the vault it was for.
            entry_panel->unlock()->dismiss();
            flows->answer_passphrase(std::nullopt);
            clear_password_list();
            if (clipboard_clearer)
                clipboard_clearer->clear_own_copy();
            let_go_of_selection();
        },
        // No entry is shown while a lock is pending (the session drops a decrypted one).
        [this, reason] { log_message(locker->log_text(reason)); });
}
