#include "app/VaultFlows.h"

#include "app/Settings.h"
#include "app/SshAgentKeys.h"

#include "prompts/Prompts.h"
#include "vault/base/FileHelpers.h"

VaultFlows::VaultFlows(VaultSession& session, QWidget* dialog_parent)
    : QObject(dialog_parent), session_(session), parent_(dialog_parent) {
    ssh_keys_ = new SshAgentKeys(
        session, [this](const QString& line) { emit log(line); }, this);
}

void VaultFlows::add_ssh_key(const OpenVault& vault, EntryId id, const QString& passphrase,
                             const SshAnswer& answer) {
    ssh_keys_->add_entry(vault, id, passphrase, answer);
}

QString VaultFlows::unsaved_data_question() {
    return QStringLiteral(
        "Data has been modified but not saved to file. Save now?\n\nSelect \"Yes\" to "
        "save and exit\nSelect \"No\" to exit without saving\nSelect \"Cancel\" to "
        "return to the program");
}

bool VaultFlows::still_open(const OpenVault& opened, const QString& what) {
    if (opened.is_open())
        return true;
    emit log(QStringLiteral("%1: the password file was closed or locked meanwhile").arg(what));
    return false;
}

bool VaultFlows::ended_closed(const VaultSession::Outcome& outcome, const QString& what) {
    if (!outcome.closed || outcome.ok)
        return false;
    emit log(QStringLiteral("%1: the password file was closed or locked before it could be done")
                 .arg(what));
    return true;
}

void VaultFlows::write(const WriteDone& done, VaultSession::OnChange on_change) {
    session_.write(
        session_.current(),
        [this, done](const VaultSession::Outcome& outcome) {
            if (!outcome.changed_on_disk || outcome.closed) {
                done(outcome);
                return;
            }
            // The question and the file dialog wait for the user: a lock may take the vault.
            const OpenVault opened = session_.current();
            const auto taken_meanwhile = [this, opened, done, outcome] {
                if (still_open(opened, QStringLiteral("Nothing was written here")))
                    return false;
                VaultSession::Outcome closed = outcome;
                closed.closed = true;
                done(closed);
                return true;
            };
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
            if (taken_meanwhile())
                return;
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
                if (taken_meanwhile())
                    return;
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
            done(outcome);
        },
        on_change);
}

void VaultFlows::save_before_leaving(const std::function<void()>& then) {
    emit log(QStringLiteral("Writing data..."));
    write([this, then](const VaultSession::Outcome& written) {
        if (written.ok) {
            then();
            return;
        }
        // A lock that came first writes the changes or keeps them in the recovery file; the
        // program goes on once it has, and only what is still unsaved holds it back.
        if (written.closed) {
            after_lock(then);
            return;
        }
        emit status(QStringLiteral("Password file writing failed"));
        emit log(QStringLiteral(
            "The password file could not be written; the program stays open with your data"));
    });
}

VaultFlows::Unsaved VaultFlows::ask_unsaved(const QString& title, const QString& text) {
    const OpenVault opened = session_.current();
    const auto answer = Prompts::question(parent_, title, text,
                                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                          QMessageBox::Cancel);
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return Unsaved::Cancel;
    if (!opened.is_open())
        return session_.modified() ? Unsaved::Cancel : Unsaved::TakenByLock;
    return answer == QMessageBox::Yes ? Unsaved::Save : Unsaved::Leave;
}

void VaultFlows::settle_unsaved(const QString& title, const std::function<void()>& then) {
    if (!session_.modified()) {
        then();
        return;
    }
    const Unsaved answer = ask_unsaved(title, unsaved_data_question());
    if (answer == Unsaved::Leave)
        then();
    else if (answer == Unsaved::TakenByLock)
        after_lock(then);
    else if (answer == Unsaved::Save && writable_or_say())
        save_before_leaving(then);
}

void VaultFlows::after_lock(const std::function<void()>& then) {
    // Once the lock has ended: it wrote or kept the changes, or it could do neither and the
    // vault is open again with them.
    session_.when_idle([this, then] {
        if (session_.modified() || session_.lock_pending()) {
            emit log(QStringLiteral("The lock could not keep the unsaved changes; nothing "
                                    "more was done"));
            return;
        }
        emit log(QStringLiteral("The password file was locked while the question was open; "
                                "the lock took care of its changes"));
        then();
    });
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
    write([this, done](const VaultSession::Outcome& written) {
        if (written.ok) {
            emit log(QStringLiteral("Password file writing completed"));
            // A lock that came in meanwhile has its own status.
            if (!written.closed)
                emit status(QStringLiteral("Password file writing completed"));
            close_now();
        } else if (written.closed) {
            emit log(QStringLiteral("The save ended without writing: the password file was "
                                    "closed or locked first"));
        } else {
            // Nothing was written: the vault stays open with every change, so nothing is lost.
            emit status(QStringLiteral("Password file writing failed"));
            emit log(QStringLiteral("Password file writing failed, the data stays open in memory"));
            emit state_changed();
        }
        // A flow that goes on after a save does not go on after a lock.
        if (done)
            done(written.ok && !written.closed);
    });
}

void VaultFlows::close() {
    // Close while a read is queued closes what it reads.
    const OpenVault opened = session_.current_or_coming();
    const auto answer = Prompts::question(
        parent_, QStringLiteral("Confirm Close"),
        QStringLiteral("Are you sure you want to close the current password data?\n\nNote: "
                       "Unsaved changes will be lost!\n\n"
                       "If you need to save passwords, please click the Save Passwords button"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    ssh_keys_->stop_adding();
    // A task that still holds the document (or reads it) ends first.
    session_.when_idle([this, opened] {
        if (!still_open(opened, QStringLiteral("Nothing was closed")))
            return;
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
    add_entry(
        typed, QStringLiteral("Starting to add new password and write..."),
        QStringLiteral("Adding and saving password..."),
        [this, used](const VaultSession::Outcome& added) {
            if (added.closed) {
                // A lock came while the entry was being added: it was added before the lock,
                // which wrote it (or kept it) with the rest.
                if (added.ok)
                    emit log(QStringLiteral("The new password was added before the lock came; "
                                            "the lock took it with the rest"));
                else
                    ended_closed(added, QStringLiteral("The password was not added"));
                return;
            }
            if (start_saving())
                write([this, used, added_ok = added.ok](const VaultSession::Outcome& written) {
                    if (used)
                        used();
                    // A lock took the vault meanwhile: it wrote or kept the entry, and the
                    // vault stays locked (no read-back).
                    if (written.closed) {
                        emit log(QStringLiteral("Add and Write ended at the lock, which took "
                                                "the new entry with the rest"));
                        emit state_changed();
                        return;
                    }
                    add_and_write_written(added_ok && written.ok);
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
    read(WhenBusy::Queue);
}

// ---- lock ----------------------------------------------------------------------------------

void VaultFlows::lock(const std::function<void()>& hide, const std::function<void()>& locked) {
    if (session_.lock_pending())
        return;
    const bool had_passphrase = session_.passphrase().has_value();
    const bool was_open = session_.has_document();
    // A passphrase question still waiting goes with the lock: an answer typed later reads
    // nothing by itself.
    if (on_passphrase_) {
        on_passphrase_ = nullptr;
        emit log(QStringLiteral("Reading cancelled: the vault was locked meanwhile"));
        if (reading_)
            end_reading();
        else
            emit state_changed();
    }
    // Nothing of the vault stays on screen while the lock writes (and the program's copy on the
    // clipboard goes also when no vault is open).
    if (hide)
        hide();
    ssh_keys_->stop_adding();
    session_.lock([this, had_passphrase, was_open, locked](const VaultSession::LockResult& result) {
        if (result.edits_applied > 0)
            emit log(QStringLiteral("The changes made in an open entry were applied before the "
                                    "lock"));
        if (!result.locked) {
            emit log(QStringLiteral("The vault was not locked: %1").arg(result.why));
            emit state_changed();
            // The list comes back, and the status says why.
            const auto not_locked = [this](const VaultSession::Outcome&) {
                emit status(QStringLiteral("Vault not locked"));
            };
            if (was_open)
                session_.load_list(session_.current(), not_locked);
            else
                not_locked({});
            return;
        }
        if (result.saved == VaultSession::LockResult::Saved::Written)
            emit log(QStringLiteral("Unsaved changes were written before the lock"));
        else if (result.saved == VaultSession::LockResult::Saved::Recovered)
            emit log(QStringLiteral("The password file could not take the unsaved changes (%1); "
                                    "they were kept in %2, sealed like the vault, and the next "
                                    "Read offers them back")
                         .arg(result.why, result.recovery_file));
        if (had_passphrase)
            ask_passphrase_to_read_ = true;
        if (locked)
            locked();
        emit vault_closed();
        emit status(QStringLiteral("Vault locked"));
    });
}

bool VaultFlows::passphrase_needed_first() const {
    if (session_.passphrase())
        return false;
    return ask_passphrase_to_read_ || settings::key_needs_passphrase(session_.private_key_path());
}

void VaultFlows::ask_passphrase(const QString& why,
                                const std::function<void(const std::optional<QString>&)>& then) {
    on_passphrase_ = then;
    emit passphrase_wanted(why);
}

void VaultFlows::answer_passphrase(const std::optional<QString>& passphrase) {
    if (const auto then = std::exchange(on_passphrase_, nullptr))
        then(passphrase);
}

// ---- the window ----------------------------------------------------------------------------

bool VaultFlows::may_close() {
    if (session_.busy() || session_.lock_pending()) {
        // The window closes once the running task has ended (and asks then if needed).
        close_when_idle_ = true;
        return false;
    }
    if (closing_after_write_ || !session_.modified())
        return true;
    switch (ask_unsaved(QStringLiteral("Confirm Exit"), unsaved_data_question())) {
    case Unsaved::Cancel:
        return false;
    case Unsaved::Leave:
        return true;
    case Unsaved::TakenByLock:
        // The window closes once the lock has ended (and asks again if it could not keep them).
        if (!session_.busy() && !session_.lock_pending())
            return true;
        close_when_idle_ = true;
        return false;
    case Unsaved::Save:
        if (writable_or_say())
            save_before_leaving([this] {
                closing_after_write_ = true;
                emit close_window();
            });
        return false;
    }
    return false;
}

void VaultFlows::on_idle() {
    if (close_when_idle_ && !session_.lock_pending()) {
        close_when_idle_ = false;
        emit close_window();
    }
}
