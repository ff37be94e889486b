// The operations on the entries of the open vault: add, import and export, enable, delete,
// decrypt, the list, and the detail dialog's edit in place.
#include "vault/session/VaultSession.h"

#include "vault/base/Secrets.h"
#include "vault/base/TimeText.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/model/EntryCodec.h"
#include "vault/model/EntrySsh.h"

// Carries out the operations on an open vault's entries, in two ways. Most hand run_vault_task a
// lambda that builds a worker on the document_ of that moment and connects its signals; a worker
// that changes entries sends back a document, which replaces document_ before the session is
// marked modified. edit_entry and change_ssh_settings instead write into document_ at once and
// refuse while a task runs, while set_entry_member waits for an idle session. Entries are named by
// EntryId, but stored by position: entry_keys_ links the two and has to stay in step with the
// document's entry count.
void VaultSession::add(const OpenVault& vault, const QString& account, const QString& password,
                       const QString& purpose, const QString& remark, const Done& done) {
    run_vault_task(
        vault, QStringLiteral("Adding password..."),
        [=] {
            // document_ is read when this lambda runs, not when add was called, so the worker
            // starts from whatever the operations queued before it left behind.
            WorkerThread* worker =
                new_worker(QStringLiteral("add_password"),
                           {QVariant::fromValue(document_), account, password, purpose, remark});
            forward_texts(*worker);
            connect(worker, &WorkerThread::memory_data_signal, this,
                    [this](const VaultDocument& document) {
                        document_ = document;
                        // Before row_of, which asks entry_keys_ for the id of the new last number.
                        fit_keys();
                        set_modified(true);
                        // The new entry is the last one.
                        if (const auto row = row_of(int(entry_codec::entry_count(*document_))))
                            emit entry_added(*row);
                    });
            return worker;
        },
        done);
}

void VaultSession::import_rows(const OpenVault& vault, std::vector<csv::Entry> rows,
                               Duplicates duplicates, const Done& done) {
    // The lambdas below are copied as they are queued; the shared pointer lets the copies and the
    // worker use one read-only vector of rows.
    auto shared = std::make_shared<const std::vector<csv::Entry>>(std::move(rows));
    const bool allow_duplicates = duplicates == Duplicates::Take;
    run_vault_task(
        vault, QStringLiteral("Importing passwords..."),
        [=] {
            emit status_line(QStringLiteral("Importing passwords..."));
            WorkerThread* worker =
                new_worker(QStringLiteral("import_rows"), {QVariant::fromValue(document_)});
            worker->context.rows = shared;
            worker->context.allow_duplicates = allow_duplicates;
            forward_texts(*worker);
            // An import that adds nothing leaves the vault as it was: not modified.
            const auto count = [this] { return entry_codec::entry_count(*document_); };
            // Counted when the import starts, so entries added by tasks queued before it are not
            // taken for imported ones. With 3 entries stored and 2 rows taken in, before is 3, the
            // new count 5, and added becomes true.
            const size_t before = count();
            // Written by the document handler and read by the finished handler, both of which run
            // after this lambda has returned: hence shared, not a local.
            auto added = std::make_shared<bool>(false);
            connect(worker, &WorkerThread::memory_data_signal, this,
                    [this, before, count, added](const VaultDocument& document) {
                        document_ = document;
                        fit_keys();
                        *added = count() > before;
                        if (*added)
                            set_modified(true);
                    });
            connect(worker, &WorkerThread::finished_signal, this, [this, added] {
                // A lock that waited for the import closes the vault next: no list to show.
                if (*added && !lock_pending())
                    load_list(current());
            });
            return worker;
        },
        done);
}

// Takes nothing back from the worker: document_ and the modified mark stay as they are, and the
// outcome reaches the caller through done.
void VaultSession::export_rows(const OpenVault& vault, const QString& path, const Done& done) {
    run_vault_task(
        vault, QStringLiteral("Exporting passwords..."),
        [=] {
            emit status_line(QStringLiteral("Exporting passwords..."));
            WorkerThread* worker =
                new_worker(QStringLiteral("export_csv"), {QVariant::fromValue(document_), path});
            forward_texts(*worker);
            return worker;
        },
        done);
}

// The choice travels as text behind the entry's number: enabling entry 3 gives the worker the
// document, "3" and "1". The last text of the braces is used for both the status line and the log.
void VaultSession::set_enabled(const OpenVault& vault, EntryId id, bool enable, const Done& done) {
    change_entry(vault,
                 {QStringLiteral("Managing password..."),
                  QStringLiteral("Starting to manage password index %1 ..."),
                  QStringLiteral("enable_password"),
                  QStringLiteral("Password management completed")},
                 id, {enable ? QStringLiteral("1") : QStringLiteral("0")}, done);
}

// Needs no argument beyond the number. change_entry recognises the task name "delete_password" to
// drop the entry's key, so the two strings have to stay the same.
void VaultSession::remove(const OpenVault& vault, EntryId id, const Done& done) {
    change_entry(vault,
                 {QStringLiteral("Deleting password..."),
                  QStringLiteral("Starting to delete password with index %1..."),
                  QStringLiteral("delete_password"), QStringLiteral("Password deletion completed")},
                 id, {}, done);
}

// The common path of set_enabled and remove. The new document is taken in when the worker delivers
// it; the list is told only when the worker has finished, and then about the one entry, without a
// reload.
void VaultSession::change_entry(const OpenVault& vault, const EntryChange& change, EntryId id,
                                const QVariantList& args, const Done& done) {
    run_vault_task(
        vault, change.running,
        [=] {
            // Where the entry is now, after the tasks queued before (the queue found it).
            const int number = number_now(id);
            emit log_line(change.start_log.arg(number));
            emit status_line(change.running);
            WorkerThread* worker = new_worker(
                change.task,
                QVariantList{QVariant::fromValue(document_), QString::number(number)} + args);
            forward_texts(*worker);
            connect(worker, &WorkerThread::memory_data_signal, this,
                    [this](const VaultDocument& document) {
                        document_ = document;
                        set_modified(true);
                    });
            connect(worker, &WorkerThread::finished_signal, this, [this, change, number, worker] {
                emit status_line(change.completed);
                emit log_line(change.completed);
                // The list follows the one entry that changed.
                if (worker->failed() || !document_)
                    return;
                // After a delete the number belongs to another entry: with 5 entries and number 3
                // deleted, the former 4 is now 3. So row_of would describe the wrong entry here,
                // and the key at that number has to go for later ids to match their entries again.
                if (change.task == QLatin1String("delete_password")) {
                    entry_keys_.erase(number);
                    emit entry_removed(number);
                } else if (const auto row = row_of(number))
                    emit entry_changed(*row);
            });
            return worker;
        },
        done, id);
}

// Builds the list row of one entry, with its id, from the document in memory. Numbers start at 1
// and positions at 0: of 4 entries, number 4 reads position 3, while 0 and 5 give nothing. An
// entry that is not an object gives nothing either, and callers then emit no signal.
std::optional<PasswordListItem> VaultSession::row_of(int number) const {
    // Zero needs the test of its own: as a size_t it would pass the comparison with the count, and
    // number - 1 would then become a huge position.
    if (!document_ || number < 1 || size_t(number) > entry_codec::entry_count(*document_))
        return std::nullopt;
    const StoredEntry& entry = (*entry_codec::entries(*document_))[size_t(number - 1)];
    if (!entry.is_object())
        return std::nullopt;
    PasswordListItem item = vault_ops::list_item(number, entry);
    item.id = entry_keys_.id_at(number);
    return item;
}

// The plain result goes out through the decrypted signal together with the id, not through done,
// so a receiver can tell which entry it belongs to even if numbers have moved since.
void VaultSession::decrypt(const OpenVault& vault, EntryId id, const Done& done) {
    run_vault_task(
        vault, QStringLiteral("Decrypting text..."),
        [=] {
            const QString number = QString::number(number_now(id));
            emit log_line(
                QStringLiteral("Starting to decrypt password for index %1...").arg(number));
            emit status_line(QStringLiteral("Decrypting text..."));
            WorkerThread* worker = new_worker(QStringLiteral("decrypt_text"),
                                              {QVariant::fromValue(document_), number});
            connect(worker, &WorkerThread::error_signal, this, &VaultSession::task_error);
            // Nothing is shown once a lock has been asked for: it closes the vault next.
            connect(worker, &WorkerThread::decrypt_result_signal, this,
                    [this, id, vault](const DecryptResult& result) {
                        // Both are asked when the result arrives, not when the worker started,
                        // since either can change while it runs.
                        if (!lock_pending() && vault.is_open())
                            emit decrypted(result, id);
                    });
            // Decrypting changes nothing: the list stays as it is.
            connect(worker, &WorkerThread::finished_signal, this, [this] {
                emit status_line(QStringLiteral("Text decryption completed"));
                emit log_line(QStringLiteral("Text decryption completed"));
            });
            return worker;
        },
        done, id);
}

// Items arrive with numbers only; the ids are filled in here from entry_keys_. The list is taken
// by value because it is written to, while load_list's handler holds only a const one.
void VaultSession::emit_list(PasswordList list) {
    for (PasswordListItem& item : list)
        item.id = entry_keys_.id_at(item.number);
    emit list_ready(list);
}

// For a list the caller already has: it sends the same messages as load_list in the same order,
// but at once, with no worker and no place in the queue.
void VaultSession::show_list(PasswordList list) {
    emit log_line(QStringLiteral("Starting to load password list..."));
    emit status_line(QStringLiteral("Loading password list..."));
    emit_list(std::move(list));
    emit status_line(QStringLiteral("Password list loading completed"));
}

void VaultSession::load_list(const OpenVault& vault, const Done& done) {
    const QString unread = QStringLiteral("Please read the password file first");
    // No vault at all (not one that ended): the list is refused as before any read.
    if (!vault.state_) {
        // The refusal still goes through run_task, so it takes its turn and ends through done like
        // a real load; the null return means that no worker is started.
        run_task(
            QStringLiteral("Loading password list..."),
            [this, unread]() -> WorkerThread* {
                emit status_line(QStringLiteral("Error! %1").arg(unread));
                return nullptr;
            },
            done, false, unread);
        return;
    }
    run_vault_task(
        vault, QStringLiteral("Loading password list..."),
        [this]() -> WorkerThread* {
            // Tested again when the turn comes, because the test on the handle above says nothing
            // about document_ at this later moment.
            if (!document_) {
                emit status_line(QStringLiteral("Error! Please read the password file first"));
                return nullptr;
            }
            emit log_line(QStringLiteral("Starting to load password list..."));
            emit status_line(QStringLiteral("Loading password list..."));
            WorkerThread* worker =
                new_worker(QStringLiteral("load_password_list"), {QVariant::fromValue(document_)});
            connect(worker, &WorkerThread::error_signal, this, &VaultSession::task_error);
            connect(worker, &WorkerThread::password_list_signal, this,
                    [this](const PasswordList& list) { emit_list(list); });
            connect(worker, &WorkerThread::finished_signal, this, [this] {
                emit status_line(QStringLiteral("Password list loading completed"));
            });
            return worker;
        },
        done, std::nullopt, unread);
}

// ---- the detail dialog's edit --------------------------------------------------------------

QString VaultSession::edit_refusal(const OpenVault& vault) const {
    // An empty answer means the edit may go ahead. A running worker holds the document and may
    // deliver one that replaces document_, so a direct edit made meanwhile could collide with it
    // or be lost.
    if (busy())
        return QStringLiteral("another task is still running (%1)").arg(running_text_);
    if (!vault.is_open())
        return QStringLiteral("the password file is no longer open");
    return QString();
}

// Works at once and returns its outcome instead of calling back. A failed re-encryption gives an
// outcome that is not ok although the other fields were stored, which is why the row is refreshed
// before that error is looked at.
VaultSession::Outcome VaultSession::edit_entry(const OpenVault& vault, const EntryEdit& edit) {
    const QString prefix = QStringLiteral("Failed to update memory data: %1");
    if (const QString why = edit_refusal(vault); !why.isEmpty())
        return {false, prefix.arg(why)};
    Outcome outcome;
    try {
        const QString cipher_error = change_entry_in_place(edit);
        // The fields changed, even when the password could not be re-encrypted.
        if (const auto row = row_of(number_now(edit.id)))
            emit entry_changed(*row);
        if (!cipher_error.isEmpty())
            outcome = {false,
                       QStringLiteral("Password re-encryption failed: %1").arg(cipher_error)};
    } catch (const TaskError& e) {
        // change_entry_in_place words its own TaskErrors in full, so they pass unchanged; other
        // exceptions get the prefix below.
        outcome = {false, e.text()};
    } catch (const std::exception& e) {
        outcome = {false, prefix.arg(QString::fromStdString(e.what()))};
    }
    // Reached after success and after a caught failure, but not after the refusal above: a refused
    // edit stays staged, and a lock can still apply it.
    drop_staged_edit(edit.id);
    return outcome;
}

// Returns a reference into document_, so use it at once: it does not outlast a replaced document
// or a changed entry list. The callers see to it first that the vault is open and no task is
// running.
StoredEntry& VaultSession::entry_to_change(const EntryId& id) {
    if (!document_ || !document_->is_object())
        throw TaskError(QStringLiteral("no password file is open"));
    StoredEntry& entry = entry_codec::entries_to_change(*document_)[size_t(number_now(id) - 1)];
    if (!entry.is_object())
        throw TaskError(QStringLiteral("the entry is damaged"));
    return entry;
}

VaultSession::Outcome VaultSession::change_ssh_settings(const OpenVault& vault, EntryId id,
                                                        const Json& settings,
                                                        const std::optional<QString>& passphrase) {
    if (const QString why = edit_refusal(vault); !why.isEmpty())
        return {false, QStringLiteral("Not changed: %1").arg(why)};
    try {
        StoredEntry& entry = entry_to_change(id);
        // An absent passphrase stores the settings as given; a present one, even if empty, goes
        // through with_passphrase. That runs before set_ssh_settings is entered, so if it throws,
        // the settings are not stored and the vault is not marked modified.
        entry_codec::set_ssh_settings(
            entry, passphrase ? entry_ssh::with_passphrase(*document_, entry, settings, *passphrase)
                              : settings);
    } catch (const TaskError& e) {
        return {false, QStringLiteral("Not changed: %1").arg(e.text())};
    }
    set_modified(true);
    return {};
}

// Fails in two ways. It throws when the entry cannot be reached or changed, and it returns a text
// when only the password could not be encrypted, the other fields being stored all the same. An
// empty return means that everything asked for was done. edit_entry, apply_staged_edits and
// set_entry_member share it, and each checks beforehand that the vault is open.
QString VaultSession::change_entry_in_place(const EntryEdit& edit) {
    const QString prefix = QStringLiteral("Failed to update memory data: %1");
    if (!document_ || !document_->is_object())
        throw TaskError(prefix.arg(QStringLiteral("no password file is open")));
    Vault& doc = *document_;
    const int length = int(entry_codec::entry_count(doc));
    if (!edit.id.names_entry())
        throw TaskError(QStringLiteral("Invalid password index: %1, list length: %2")
                            .arg(edit.id.text())
                            .arg(length));
    const int index = number_now(edit.id);
    StoredEntry& entry = entry_codec::entries_to_change(doc)[size_t(index - 1)];
    if (!entry.is_object())
        throw TaskError(prefix.arg(QStringLiteral("the entry is damaged")));
    // The new ciphertext first: a refused key pair leaves the old one in place.
    std::optional<QString> ciphertext;
    QString cipher_error;
    // No password in the edit means that the stored one stays.
    if (edit.password) {
        try {
            // The halves of two pairs are never mixed: if the entry has a key but no iv, std::tie
            // replaces both with the document's global pair.
            auto [key, iv] = entry_codec::own_key_pair(entry);
            if (key.isEmpty() || iv.isEmpty())
                std::tie(key, iv) = entry_cipher::global_key_pair(doc);
            ciphertext = entry_cipher::encrypt(key, iv, *edit.password);
        } catch (const TaskError& e) {
            cipher_error = e.text();
        } catch (const std::exception& e) {
            cipher_error = QString::fromStdString(e.what());
        }
    }
    // Decoded before anything is written, so that the comparison below is with the stored texts.
    const entry_codec::Entry before = entry_codec::decode(entry);
    const bool texts_changed = edit.password || before.account != edit.account ||
                               before.purpose != edit.purpose || before.remark != edit.remark;
    // Ahead of the texts and the sealed password: if with_passphrase throws, neither of them has
    // been touched.
    if (edit.ssh_passphrase)
        entry_codec::set_ssh_settings(
            entry, entry_ssh::with_passphrase(doc, entry, entry_codec::ssh_settings(entry),
                                              *edit.ssh_passphrase));
    // set_texts also renews the time stamp. An edit that brings only an SSH passphrase skips it;
    // one with no passphrase gets a new stamp even if its texts equal the stored ones. A given
    // password counts as a change even when its encryption failed.
    if (texts_changed || !edit.ssh_passphrase)
        entry_codec::set_texts(entry, edit.account, edit.purpose, edit.remark, entry_time_stamp());
    if (ciphertext)
        entry_codec::set_sealed_password(entry, *ciphertext);
    set_modified(true);
    return cipher_error;
}

// Sets one member of an entry's JSON, or erases it when value is absent, once the session is idle.
// A given password is changed first, and if that fails the member is left alone.
void VaultSession::set_entry_member(const OpenVault& vault, EntryId id, const QString& name,
                                    std::optional<Json> value, std::optional<QString> password,
                                    const Done& done) {
    when_idle([this, vault, id, name, value = std::move(value), password, done]() mutable {
        Outcome outcome;
        if (!vault.is_open()) {
            outcome = {false, QStringLiteral("the password file was closed before this could be "
                                             "done")};
            outcome.closed = true;
        } else {
            try {
                // An EntryEdit carries all the texts, so the stored ones are read here and written
                // back with the new password.
                const entry_codec::Entry stored = entry_codec::decode(entry_to_change(id));
                if (password) {
                    const QString failed = change_entry_in_place(
                        {id, stored.account, stored.purpose, stored.remark, password});
                    if (!failed.isEmpty())
                        throw TaskError(
                            QStringLiteral("Password re-encryption failed: %1").arg(failed));
                }
                const std::string key = name.toStdString();
                entry_to_change(id).change([&](Json& entry) {
                    if (value)
                        entry[key] = std::move(*value);
                    else
                        entry.erase(key);
                });
                set_modified(true);
                if (const auto row = row_of(number_now(id)))
                    emit entry_changed(*row);
            } catch (const TaskError& e) {
                outcome = {false, e.text()};
            } catch (const std::exception& e) {
                outcome = {false, QString::fromStdString(e.what())};
            }
        }
        // After the try block, so that success, a caught failure and a closed vault all pass
        // through it, and then through end_operation.
        if (password)
            secrets::wipe(*password);
        end_operation(done, outcome);
    });
}
