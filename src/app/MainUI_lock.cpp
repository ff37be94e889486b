// Locking the main window's vault: on request, after idle time, on the desktop's screen lock
// and before sleep.
#include "app/MainUI.h"
#include "app/VaultFlows.h"

#include "app/ClipboardClearer.h"
#include "app/Settings.h"
#include "prompts/Prompts.h"
#include "views/DecryptResultDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>

namespace {

const int idle_choices[] = {0, 5, 10, 15, 30, 60};

} // namespace

void MainUI::init_lock() {
    locker = new VaultLocker(this);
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
            try {
                settings::save_lock_idle_minutes(choice);
            } catch (const std::exception& e) {
                log_message(QStringLiteral("Failed to save lock configuration: %1")
                                .arg(QString::fromStdString(e.what())));
            }
        });
    }
    locker->set_idle_minutes(minutes);
}

void MainUI::lock_vault(VaultLocker::Reason reason) {
    if (locking)
        return;
    // Unsaved changes are written first: that takes only the public key.
    if (session->modified() && session->document()) {
        if (session->public_key_path().isEmpty()) {
            log_message(QStringLiteral("The vault was not locked: its unsaved changes cannot be "
                                       "written without a public key"));
            status_label->setText(QStringLiteral("Vault not locked"));
            return;
        }
        locking = true;
        log_message(QStringLiteral("Writing unsaved changes before the lock..."));
        flows->write([this, reason](bool written) {
            locking = false;
            if (!written) {
                log_message(QStringLiteral("The vault was not locked: its unsaved changes could "
                                           "not be written"));
                status_label->setText(QStringLiteral("Vault not locked"));
                update_file_buttons();
                return;
            }
            session->when_idle([this, reason] { finish_lock(reason); });
        });
        return;
    }
    locking = true;
    // A task that still holds the document ends first.
    session->when_idle([this, reason] { finish_lock(reason); });
}

void MainUI::finish_lock(VaultLocker::Reason reason) {
    locking = false;
    for (DecryptResultDialog* dialog : findChildren<DecryptResultDialog*>())
        dialog->reject();
    if (session->passphrase())
        ask_passphrase_to_read = true;
    session->set_passphrase(std::nullopt);
    session->forget_key();
    drop_vault();
    if (clipboard_clearer)
        clipboard_clearer->clear_own_copy();
    log_message(locker->log_text(reason));
    status_label->setText(QStringLiteral("Vault locked"));
}

// After a lock that dropped a custom passphrase: asks for it again. False when cancelled.
bool MainUI::ask_passphrase_after_lock() {
    if (!ask_passphrase_to_read || session->passphrase())
        return true;
    const auto passphrase = Prompts::of(this).ask_secret(
        this, QStringLiteral("Key Passphrase"),
        QStringLiteral("Passphrase of the private key\n%1:").arg(session->private_key_path()));
    if (!passphrase)
        return false;
    session->set_passphrase(*passphrase);
    ask_passphrase_to_read = false;
    return true;
}
