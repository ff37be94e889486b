#include "app/VaultFlows.h"

#include "prompts/Prompts.h"
#include "vault/FileHelpers.h"

VaultFlows::VaultFlows(VaultSession& session, QWidget* dialog_parent)
    : QObject(dialog_parent), session_(session), parent_(dialog_parent) {}

QString VaultFlows::unsaved_data_question() {
    return QStringLiteral(
        "Data has been modified but not saved to file. Save now?\n\nSelect \"Yes\" to "
        "save and exit\nSelect \"No\" to exit without saving\nSelect \"Cancel\" to "
        "return to the program");
}

void VaultFlows::write(const std::function<void(bool)>& done, VaultSession::OnChange on_change) {
    session_.write(
        [this, done](const VaultSession::Outcome& outcome) {
            if (!outcome.changed_on_disk) {
                done(outcome.ok);
                return;
            }
            const QString vault = session_.vault_path();
            emit log(QStringLiteral("The password file was changed by another program after "
                                    "it was read; nothing was written yet"));
            const int choice = Prompts::of(parent_).choose(
                parent_, Prompts::Icon::Warning, QStringLiteral("Password File Changed"),
                QStringLiteral(
                    "The password file\n%1\n\nwas changed by another program after it was "
                    "read. Saving now would overwrite that program's changes.\n\n"
                    "Overwrite: replace the file with the data shown here\n"
                    "Save to Another File: keep the other program's file as it is\n"
                    "Cancel: write nothing; your changes stay here, unsaved")
                    .arg(vault),
                {{QStringLiteral("Overwrite"), QMessageBox::DestructiveRole},
                 {QStringLiteral("Save to Another File"), QMessageBox::AcceptRole},
                 {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                2, 2);
            if (choice == 0) {
                emit log(QStringLiteral("Overwriting the changes of the other program"));
                write(done, VaultSession::OnChange::Overwrite);
                return;
            }
            if (choice == 1) {
                const FileParts parts = split_path(vault);
                const QString file = Prompts::of(parent_).save_file(
                    parent_, QStringLiteral("Save Password File As"),
                    parts.folder + QStringLiteral("/%1-copy.tsp").arg(parts.name),
                    QStringLiteral("Tessarin Files (*.tsp)"));
                if (!file.isEmpty()) {
                    session_.set_vault_path(with_extension(file, QStringLiteral(".tsp")));
                    emit paths_changed();
                    emit log(
                        QStringLiteral("Saving to another file: %1").arg(session_.vault_path()));
                    write(done, VaultSession::OnChange::Overwrite);
                    return;
                }
            }
            session_.set_modified(true);
            emit log(
                QStringLiteral("Nothing was written; the changes stay open in memory, unsaved"));
            done(false);
        },
        on_change);
}

void VaultFlows::save_before_leaving(const std::function<void()>& then) {
    emit log(QStringLiteral("Writing data..."));
    write([this, then](bool written) {
        if (!written) {
            emit status(QStringLiteral("Password file writing failed"));
            emit log(QStringLiteral(
                "The password file could not be written; the program stays open with your data"));
            return;
        }
        then();
    });
}

void VaultFlows::settle_unsaved(const QString& title, const std::function<void()>& then) {
    if (!session_.modified()) {
        then();
        return;
    }
    const auto answer = Prompts::question(parent_, title, unsaved_data_question(),
                                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                          QMessageBox::Cancel);
    if (answer == QMessageBox::No) {
        then();
        return;
    }
    if (answer == QMessageBox::Yes && writable_or_say())
        save_before_leaving(then);
}

bool VaultFlows::writable_or_say() {
    if (session_.can_write())
        return true;
    // Nothing can be written: the program stays open with the data rather than lose it.
    Prompts::warning(parent_, QStringLiteral("Error"),
                     QStringLiteral("Missing necessary data or public key, unable to write file"));
    return false;
}

bool VaultFlows::start_saving() {
    if (!session_.can_write()) {
        Prompts::warning(parent_, QStringLiteral("Error"),
                         QStringLiteral("No data to write or missing public key"));
        return false;
    }
    emit log(QStringLiteral("Starting to save password file..."));
    emit status(QStringLiteral("Saving password file..."));
    return true;
}

void VaultFlows::save(const std::function<void(bool)>& done) {
    if (!start_saving())
        return;
    write([this, done](bool written) {
        if (!written) {
            // Nothing was written: the vault stays open with every change, so nothing is lost.
            emit status(QStringLiteral("Password file writing failed"));
            emit log(QStringLiteral("Password file writing failed, the data stays open in memory"));
            emit state_changed();
        } else {
            emit status(QStringLiteral("Password file writing completed"));
            emit log(QStringLiteral("Password file writing completed"));
            close_now();
        }
        if (done)
            done(written);
    });
}

void VaultFlows::close() {
    const auto answer = Prompts::question(
        parent_, QStringLiteral("Confirm Close"),
        QStringLiteral("Are you sure you want to close the current password data?\n\nNote: Unsaved "
                       "changes will be lost!\n\n"
                       "If you need to save passwords, please click the Save Passwords button"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // A task that still holds the document ends first.
    session_.when_idle([this] {
        close_now();
        emit log(QStringLiteral("Password data closed, ready to read file again"));
        emit status(QStringLiteral("Password data closed"));
    });
}

void VaultFlows::close_now() {
    session_.close_vault();
    emit vault_closed();
}

void VaultFlows::add_and_write(const QStringList& typed, const std::function<void()>& used) {
    add_entry(typed, QStringLiteral("Starting to add new password and write..."),
              QStringLiteral("Adding and saving password..."),
              [this, used](const VaultSession::Outcome& added) {
                  if (start_saving())
                      write([this, used, added_ok = added.ok](bool written) {
                          if (used)
                              used();
                          add_and_write_written(added_ok && written);
                      });
              });
}

void VaultFlows::add_and_write_written(bool succeeded) {
    if (succeeded) {
        emit status(QStringLiteral("Password added and written successfully"));
        emit log(QStringLiteral("Password added and written successfully"));
    }
    // After a failed write the vault stays open with its unsaved changes; otherwise it is read
    // back, without the question a read during a task asks.
    if (!succeeded && session_.is_open()) {
        emit state_changed();
        return;
    }
    read(false);
}

// ---- lock ----------------------------------------------------------------------------------

void VaultFlows::lock(const std::function<void()>& locked) {
    if (locking_)
        return;
    // Unsaved changes are written first: that takes only the public key.
    if (session_.modified() && session_.document()) {
        if (session_.public_key_path().isEmpty()) {
            emit log(QStringLiteral("The vault was not locked: its unsaved changes cannot be "
                                    "written without a public key"));
            emit status(QStringLiteral("Vault not locked"));
            return;
        }
        locking_ = true;
        emit log(QStringLiteral("Writing unsaved changes before the lock..."));
        write([this, locked](bool written) {
            if (!written) {
                locking_ = false;
                emit log(QStringLiteral("The vault was not locked: its unsaved changes could "
                                        "not be written"));
                emit status(QStringLiteral("Vault not locked"));
                emit state_changed();
                return;
            }
            session_.when_idle([this, locked] { finish_lock(locked); });
        });
        return;
    }
    locking_ = true;
    // A task that still holds the document ends first.
    session_.when_idle([this, locked] { finish_lock(locked); });
}

void VaultFlows::finish_lock(const std::function<void()>& locked) {
    locking_ = false;
    if (session_.passphrase())
        ask_passphrase_to_read_ = true;
    session_.set_passphrase(std::nullopt);
    session_.forget_key();
    // The window closes what showed entries (detail dialogs, the clipboard's copy) first.
    if (locked)
        locked();
    close_now();
    emit status(QStringLiteral("Vault locked"));
}

bool VaultFlows::ask_passphrase_after_lock() {
    if (!ask_passphrase_to_read_ || session_.passphrase())
        return true;
    const auto passphrase = Prompts::of(parent_).ask_secret(
        parent_, QStringLiteral("Key Passphrase"),
        QStringLiteral("Passphrase of the private key\n%1:").arg(session_.private_key_path()));
    if (!passphrase)
        return false;
    session_.set_passphrase(*passphrase);
    ask_passphrase_to_read_ = false;
    return true;
}

// ---- the window ----------------------------------------------------------------------------

bool VaultFlows::may_close() {
    if (session_.busy()) {
        // The window closes once the running task has ended (and asks then if needed).
        close_when_idle_ = true;
        return false;
    }
    if (closing_after_write_ || !session_.modified())
        return true;
    const auto answer = Prompts::question(
        parent_, QStringLiteral("Confirm Exit"), unsaved_data_question(),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::No)
        return true;
    if (answer == QMessageBox::Yes && writable_or_say())
        save_before_leaving([this] {
            closing_after_write_ = true;
            emit close_window();
        });
    return false;
}

void VaultFlows::on_idle() {
    if (close_when_idle_) {
        close_when_idle_ = false;
        emit close_window();
    }
}
