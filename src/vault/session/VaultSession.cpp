#include "vault/session/VaultSession.h"

#include "vault/base/TimeText.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/model/EntryCodec.h"
#include "vault/storage/VaultLock.h"

#include <QThread>
#include <vector>

VaultSession::VaultSession(QObject* parent) : QObject(parent), keys_(std::make_shared<KeyCache>()) {
    register_vault_meta_types();
}

VaultSession::~VaultSession() {
    queue_.clear();
    if (running_)
        running_->wait();
    if (checker_)
        checker_->wait();
}

// ---- paths and passphrase ----------------------------------------------------------------

void VaultSession::set_paths(const QString& vault, const QString& private_key,
                             const QString& public_key) {
    if (private_key != private_key_path_)
        keys_->forget();
    vault_path_ = vault;
    private_key_path_ = private_key;
    public_key_path_ = public_key;
    emit state_changed();
}

void VaultSession::set_vault_path(const QString& vault) {
    set_paths(vault, private_key_path_, public_key_path_);
}

void VaultSession::set_passphrase(const std::optional<QString>& passphrase) {
    if (passphrase != passphrase_)
        keys_->forget();
    passphrase_ = passphrase;
}

// ---- the open vault ----------------------------------------------------------------------

void VaultSession::set_modified(bool modified) {
    if (modified == modified_)
        return;
    modified_ = modified;
    emit modified_changed(modified);
}

void VaultSession::replace_document(VaultDocument document) {
    document_ = std::move(document);
    ++generation_;
    staged_.clear();
    recovered_from_.clear();
    document_path_.clear();
}

void VaultSession::close_vault() {
    replace_document(nullptr);
    open_ = false;
    identity_.reset();
    set_modified(false);
    emit state_changed();
}

void VaultSession::forget_key() {
    keys_->forget();
}

void VaultSession::forget_everything() {
    vault_path_.clear();
    private_key_path_.clear();
    public_key_path_.clear();
    passphrase_.reset();
    keys_->forget();
    close_vault();
}

// ---- the queue ---------------------------------------------------------------------------

void VaultSession::enqueue(Job job) {
    queue_.push_back(std::move(job));
    if (!busy() && !ending_)
        start_next();
}

void VaultSession::start_next() {
    while (!queue_.empty()) {
        // A lock may have started a task of its own while a step or an outcome ran.
        if (running_)
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        if (job.step) {
            step_running_ = true;
            job.step();
            step_running_ = false;
            continue;
        }
        if (job.removals >= 0 && job.removals != removals_ && holds(job.ticket)) {
            const QString moved = QStringLiteral(
                "an entry was deleted before this could be done, so the entry numbers moved; "
                "nothing was done, look at the list and try again");
            emit log_line(moved.left(1).toUpper() + moved.mid(1));
            end_operation(job.done, {false, moved});
            continue;
        }
        if ((job.needs_vault && !holds(job.ticket)) ||
            (job.refused_by_lock && job.locks != locks_)) {
            Outcome closed;
            closed.ok = false;
            closed.closed = true;
            closed.error = QStringLiteral("the password file was closed before this could be done");
            end_operation(job.done, closed);
            continue;
        }
        WorkerThread* worker = job.make();
        if (!worker) {
            end_operation(job.done, {false, job.refused});
            continue;
        }
        start_worker(worker, job.text, job.background, std::move(job.done),
                     job.needs_vault ? std::optional<Ticket>(job.ticket) : std::nullopt);
        return;
    }
    if (!running_)
        emit activity_changed();
}

void VaultSession::start_worker(WorkerThread* worker, const QString& text, bool background,
                                Done done, std::optional<Ticket> ticket) {
    running_ = worker;
    running_done_ = std::move(done);
    running_ticket_ = ticket;
    running_text_ = text;
    running_background_ = background;
    // Connected last, so the operation's own finish handling runs before the next task.
    connect(worker, &WorkerThread::finished_signal, this, &VaultSession::finish_current);
    emit activity_changed();
    worker->start();
}

void VaultSession::finish_current() {
    auto* worker = qobject_cast<WorkerThread*>(sender());
    if (!worker || worker != running_)
        return;
    Outcome outcome{!worker->failed(), worker->error_text(), worker->changed_on_disk(), false,
                    worker->wrong_passphrase()};
    const Done done = std::move(running_done_);
    const std::optional<Ticket> ticket = running_ticket_;
    running_done_ = nullptr;
    running_ticket_.reset();
    running_ = nullptr;
    running_text_.clear();
    running_background_ = false;
    // A lock that waited for this worker goes first: the outcome's own continuation may ask a
    // question, and a lock never waits on one.
    if (lock_waits_for_worker_) {
        lock_waits_for_worker_ = false;
        run_lock();
    }
    if (ticket && *ticket != generation_)
        outcome.closed = true;
    end_operation(done, outcome);
    start_next();
}

void VaultSession::end_operation(const Done& done, const Outcome& outcome) {
    if (!done)
        return;
    const bool nested = ending_;
    ending_ = true;
    done(outcome);
    ending_ = nested;
}

WorkerThread* VaultSession::new_worker(const QString& task, const QVariantList& args) {
    auto* worker = new WorkerThread(task, args, this);
    worker->context.keys = keys_;
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    return worker;
}

void VaultSession::forward_texts(WorkerThread& worker) {
    connect(&worker, &WorkerThread::result_signal, this, &VaultSession::log_line);
    connect(&worker, &WorkerThread::error_signal, this, &VaultSession::task_error);
}

bool VaultSession::document_work_pending() const {
    if (step_running_ || (running_ && !running_background_) || lock_pending())
        return true;
    for (const Job& job : queue_)
        if (!job.background)
            return true;
    return false;
}

void VaultSession::run_task(const QString& text, std::function<WorkerThread*()> make,
                            const Done& done, bool background, const QString& refused) {
    Job job;
    job.text = text;
    job.make = std::move(make);
    job.background = background;
    job.done = done;
    job.refused = refused;
    enqueue(std::move(job));
}

void VaultSession::run_vault_task(const QString& text, std::function<WorkerThread*()> make,
                                  const Done& done, bool numbered) {
    Job job;
    if (numbered)
        job.removals = removals_;
    job.text = text;
    job.make = std::move(make);
    job.done = done;
    job.needs_vault = true;
    job.ticket = queued_ticket();
    enqueue(std::move(job));
}

void VaultSession::run_off_thread(const QString& text, std::function<void()> work,
                                  const Done& done) {
    run_task(
        text,
        [this, work = std::move(work)] {
            WorkerThread* worker = new_worker(QStringLiteral("run_function"), {});
            worker->context.work = work;
            return worker;
        },
        done, true);
}

void VaultSession::when_idle(const std::function<void()>& step) {
    Job job;
    job.step = step;
    enqueue(std::move(job));
}

// ---- operations --------------------------------------------------------------------------

void VaultSession::verify_keys(const Done& done) {
    run_task(
        QStringLiteral("Checking the key files..."),
        [this] {
            WorkerThread* worker =
                new_worker(QStringLiteral("verify_keys"),
                           {private_key_path_, public_key_path_, passphrase_.value_or(QString())});
            connect(worker, &WorkerThread::result_signal, this, &VaultSession::key_info);
            return worker;
        },
        done, true);
}

void VaultSession::import_key(const Done& done) {
    run_task(
        QStringLiteral("Opening the private key..."),
        [this] {
            WorkerThread* worker = new_worker(QStringLiteral("import_private_key"),
                                              {private_key_path_, passphrase_.value_or(QString())});
            connect(worker, &WorkerThread::error_signal, this, [this, worker](const QString& text) {
                if (!worker->wrong_passphrase())
                    emit task_error(text);
            });
            return worker;
        },
        done, true);
}

void VaultSession::read(const Done& done) {
    read_file(vault_path_, false, done);
}

void VaultSession::take_recovery(const QString& file, const Done& done) {
    read_file(file, true, done);
}

void VaultSession::read_file(const QString& path, bool recovered, const Done& done) {
    Job job;
    job.text = QStringLiteral("Reading password file...");
    job.refused_by_lock = true;
    job.locks = locks_;
    job.done = done;
    job.make = [this, path, recovered] {
        emit log_line(QStringLiteral("Starting to read password file..."));
        emit status_line(QStringLiteral("Reading password file..."));
        WorkerThread* worker =
            new_worker(QStringLiteral("read_password"),
                       {path, private_key_path_, passphrase_.value_or(QString())});
        forward_texts(*worker);
        // The list comes from the read's own pass over the document.
        worker->context.list_with_read = true;
        auto list = std::make_shared<std::optional<PasswordList>>();
        connect(worker, &WorkerThread::password_list_signal, this,
                [list](const PasswordList& items) { *list = items; });
        auto identity = std::make_shared<std::optional<FileIdentity>>();
        connect(worker, &WorkerThread::file_identity_signal, this,
                [identity](const FileIdentity& id) { *identity = id; });
        connect(worker, &WorkerThread::memory_data_signal, this,
                [this, identity, recovered, path](const VaultDocument& document) {
                    replace_document(document);
                    document_path_ = recovered ? vault_path_ : path;
                    if (recovered) {
                        // Changes kept by a lock, made on an older state of the file: the
                        // next write asks before it replaces whatever the file holds now.
                        identity_ = FileIdentity{true, -1, 0, {}};
                        recovered_from_ = path;
                        modified_ = false;
                        set_modified(true);
                    } else {
                        identity_ = *identity;
                        set_modified(false);
                    }
                });
        connect(worker, &WorkerThread::file_status_signal, this, [this](bool open) {
            open_ = open;
            emit state_changed();
        });
        connect(worker, &WorkerThread::finished_signal, this, [this, list] {
            emit status_line(QStringLiteral("Password file reading completed"));
            emit log_line(QStringLiteral("Password file reading completed"));
            if (*list && document_)
                show_list(**list);
            else
                load_list();
            emit state_changed();
        });
        return worker;
    };
    enqueue(std::move(job));
}

void VaultSession::write(const Done& done, OnChange on_change) {
    run_vault_task(
        QStringLiteral("Saving password file..."),
        [this, on_change] {
            WorkerThread* worker =
                new_worker(QStringLiteral("write_password"),
                           {QVariant::fromValue(document_), vault_path_, public_key_path_});
            vault_file::WriteGuard& guard = worker->context.guard;
            if (on_change == OnChange::Refuse)
                guard.expected = identity_;
            guard.lock_held = held_lock_ != nullptr;
            guard.keep_versions = true;
            if (policy_.require_matching_public_key) {
                guard.reader_key = keys_->kept();
                guard.reader_key_path = private_key_path_;
            }
            forward_texts(*worker);
            connect(worker, &WorkerThread::file_identity_signal, this,
                    [this](const FileIdentity& id) {
                        identity_ = id;
                        set_modified(false);
                    });
            connect(worker, &WorkerThread::file_status_signal, this, [this](bool open) {
                open_ = open;
                emit state_changed();
            });
            connect(worker, &WorkerThread::finished_signal, this, [this, worker] {
                // Recovered changes are in the vault now: their file has served.
                if (!recovered_from_.isEmpty() && !worker->failed()) {
                    remove_file(recovered_from_, {});
                    recovered_from_.clear();
                }
            });
            return worker;
        },
        done);
}

void VaultSession::create(const QString& path, const Done& done) {
    run_task(
        QStringLiteral("Creating new password file..."),
        [this, path] {
            WorkerThread* worker =
                new_worker(QStringLiteral("create_new_password_file"), {path, public_key_path_});
            worker->context.guard.refuse_existing = policy_.refuse_existing;
            worker->context.guard.lock_held = held_lock_ != nullptr;
            worker->context.guard.keep_versions = true;
            forward_texts(*worker);
            auto identity = std::make_shared<std::optional<FileIdentity>>();
            connect(worker, &WorkerThread::file_identity_signal, this,
                    [identity](const FileIdentity& id) { *identity = id; });
            connect(worker, &WorkerThread::file_status_signal, this, [this](bool open) {
                open_ = open;
                emit state_changed();
            });
            connect(worker, &WorkerThread::memory_data_signal, this,
                    [this, identity, path](const VaultDocument& document) {
                        replace_document(document);
                        document_path_ = path;
                        identity_ = *identity;
                        set_modified(false);
                        emit state_changed();
                    });
            return worker;
        },
        done);
}

void VaultSession::add(const QString& account, const QString& password, const QString& purpose,
                       const QString& remark, const Done& done) {
    run_vault_task(
        QStringLiteral("Adding password..."),
        [=] {
            WorkerThread* worker =
                new_worker(QStringLiteral("add_password"),
                           {QVariant::fromValue(document_), account, password, purpose, remark});
            forward_texts(*worker);
            connect(worker, &WorkerThread::memory_data_signal, this,
                    [this](const VaultDocument& document) {
                        document_ = document;
                        set_modified(true);
                        // The new entry is the last one.
                        if (const auto row = row_of(int(entry_codec::entry_count(*document_))))
                            emit entry_added(*row);
                    });
            return worker;
        },
        done);
}

void VaultSession::import_rows(std::vector<csv::Entry> rows, bool allow_duplicates,
                               const Done& done) {
    auto shared = std::make_shared<const std::vector<csv::Entry>>(std::move(rows));
    run_vault_task(
        QStringLiteral("Importing passwords..."),
        [=] {
            emit status_line(QStringLiteral("Importing passwords..."));
            WorkerThread* worker =
                new_worker(QStringLiteral("import_rows"), {QVariant::fromValue(document_)});
            worker->context.rows = shared;
            worker->context.allow_duplicates = allow_duplicates;
            forward_texts(*worker);
            // An import that adds nothing leaves the vault as it was: not modified.
            const auto count = [this] { return entry_codec::entry_count(*document_); };
            const size_t before = count();
            auto added = std::make_shared<bool>(false);
            connect(worker, &WorkerThread::memory_data_signal, this,
                    [this, before, count, added](const VaultDocument& document) {
                        document_ = document;
                        *added = count() > before;
                        if (*added)
                            set_modified(true);
                    });
            connect(worker, &WorkerThread::finished_signal, this, [this, added] {
                // A lock that waited for the import closes the vault next: no list to show.
                if (*added && !lock_pending())
                    load_list();
            });
            return worker;
        },
        done);
}

void VaultSession::export_rows(const QString& path, const Done& done) {
    run_vault_task(
        QStringLiteral("Exporting passwords..."),
        [=] {
            emit status_line(QStringLiteral("Exporting passwords..."));
            WorkerThread* worker =
                new_worker(QStringLiteral("export_csv"), {QVariant::fromValue(document_), path});
            forward_texts(*worker);
            return worker;
        },
        done);
}

void VaultSession::set_enabled(EntryId id, bool enable, const Done& done) {
    change_entry({QStringLiteral("Managing password..."),
                  QStringLiteral("Starting to manage password index %1 ...").arg(id.text()),
                  QStringLiteral("enable_password"),
                  QStringLiteral("Password management completed")},
                 id, {enable ? QStringLiteral("1") : QStringLiteral("0")}, done);
}

void VaultSession::remove(EntryId id, const Done& done) {
    change_entry({QStringLiteral("Deleting password..."),
                  QStringLiteral("Starting to delete password with index %1...").arg(id.text()),
                  QStringLiteral("delete_password"), QStringLiteral("Password deletion completed")},
                 id, {}, done);
}

void VaultSession::change_entry(const EntryChange& change, EntryId id, const QVariantList& args,
                                const Done& done) {
    run_vault_task(
        change.running,
        [=] {
            emit log_line(change.start_log);
            emit status_line(change.running);
            // The document as it is when the task starts, after the tasks queued before.
            WorkerThread* worker = new_worker(
                change.task, QVariantList{QVariant::fromValue(document_), id.text()} + args);
            forward_texts(*worker);
            connect(worker, &WorkerThread::memory_data_signal, this,
                    [this](const VaultDocument& document) {
                        document_ = document;
                        set_modified(true);
                    });
            connect(worker, &WorkerThread::finished_signal, this, [this, change, id, worker] {
                emit status_line(change.completed);
                emit log_line(change.completed);
                // The list follows the one entry that changed.
                if (worker->failed() || !document_)
                    return;
                if (change.task == QLatin1String("delete_password")) {
                    ++removals_;
                    emit entry_removed(id.number);
                } else if (const auto row = row_of(id.number))
                    emit entry_changed(*row);
            });
            return worker;
        },
        done, true);
}

std::optional<PasswordListItem> VaultSession::row_of(int number) const {
    if (!document_ || number < 1 || size_t(number) > entry_codec::entry_count(*document_))
        return std::nullopt;
    const Json& list = *entry_codec::entries(*document_);
    const Json& entry = list[size_t(number - 1)];
    if (!entry.is_object())
        return std::nullopt;
    return vault_ops::list_item(number, entry);
}

void VaultSession::decrypt(EntryId id, const Done& done) {
    run_vault_task(
        QStringLiteral("Decrypting text..."),
        [=] {
            emit log_line(
                QStringLiteral("Starting to decrypt password for index %1...").arg(id.text()));
            emit status_line(QStringLiteral("Decrypting text..."));
            WorkerThread* worker = new_worker(QStringLiteral("decrypt_text"),
                                              {QVariant::fromValue(document_), id.text()});
            connect(worker, &WorkerThread::error_signal, this, &VaultSession::task_error);
            // Nothing is shown once a lock has been asked for: it closes the vault next.
            connect(worker, &WorkerThread::decrypt_result_signal, this,
                    [this, id, ticket = generation_](const DecryptResult& result) {
                        if (!lock_pending() && holds(ticket))
                            emit decrypted(result, id.number);
                    });
            // Decrypting changes nothing: the list stays as it is.
            connect(worker, &WorkerThread::finished_signal, this, [this] {
                emit status_line(QStringLiteral("Text decryption completed"));
                emit log_line(QStringLiteral("Text decryption completed"));
            });
            return worker;
        },
        done, true);
}

void VaultSession::show_list(const PasswordList& list) {
    emit log_line(QStringLiteral("Starting to load password list..."));
    emit status_line(QStringLiteral("Loading password list..."));
    emit list_ready(list);
    emit status_line(QStringLiteral("Password list loading completed"));
}

void VaultSession::load_list(const Done& done) {
    run_task(
        QStringLiteral("Loading password list..."),
        [this]() -> WorkerThread* {
            if (!document_) {
                emit status_line(QStringLiteral("Error! Please read the password file first"));
                return nullptr;
            }
            emit log_line(QStringLiteral("Starting to load password list..."));
            emit status_line(QStringLiteral("Loading password list..."));
            WorkerThread* worker =
                new_worker(QStringLiteral("load_password_list"), {QVariant::fromValue(document_)});
            connect(worker, &WorkerThread::error_signal, this, &VaultSession::task_error);
            connect(worker, &WorkerThread::password_list_signal, this, &VaultSession::list_ready);
            connect(worker, &WorkerThread::finished_signal, this, [this] {
                emit status_line(QStringLiteral("Password list loading completed"));
            });
            return worker;
        },
        done, false, QStringLiteral("Please read the password file first"));
}

// ---- the detail dialog's edit --------------------------------------------------------------

VaultSession::Outcome VaultSession::edit_entry(Ticket ticket, const EntryEdit& edit) {
    const QString prefix = QStringLiteral("Failed to update memory data: %1");
    if (busy())
        return {
            false,
            prefix.arg(QStringLiteral("another task is still running (%1)").arg(running_text_))};
    if (!holds(ticket))
        return {false, prefix.arg(QStringLiteral("the password file is no longer open"))};
    Outcome outcome;
    try {
        const QString cipher_error = change_entry_in_place(edit);
        // The fields changed, even when the password could not be re-encrypted.
        if (const auto row = row_of(edit.id.number))
            emit entry_changed(*row);
        if (!cipher_error.isEmpty())
            outcome = {false,
                       QStringLiteral("Password re-encryption failed: %1").arg(cipher_error)};
    } catch (const TaskError& e) {
        outcome = {false, e.text()};
    } catch (const std::exception& e) {
        outcome = {false, prefix.arg(QString::fromStdString(e.what()))};
    }
    drop_staged_edit(edit.id);
    return outcome;
}

QString VaultSession::change_entry_in_place(const EntryEdit& edit) {
    const QString prefix = QStringLiteral("Failed to update memory data: %1");
    if (!document_ || !document_->is_object())
        throw TaskError(prefix.arg(QStringLiteral("no password file is open")));
    Json& doc = *document_;
    const int length = int(entry_codec::entry_count(doc));
    const int index = edit.id.number;
    if (index < 1 || index > length)
        throw TaskError(
            QStringLiteral("Invalid password index: %1, list length: %2").arg(index).arg(length));
    Json& entry = entry_codec::entries_to_change(doc)[size_t(index - 1)];
    if (!entry.is_object())
        throw TaskError(prefix.arg(QStringLiteral("the entry is damaged")));
    // The new ciphertext first: a refused key pair leaves the old one in place.
    std::optional<QString> ciphertext;
    QString cipher_error;
    if (edit.password) {
        try {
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
    const entry_codec::Entry before = entry_codec::decode(entry);
    const bool texts_changed = edit.password || before.account != edit.account ||
                               before.purpose != edit.purpose || before.remark != edit.remark;
    if (texts_changed || !edit.ssh)
        entry_codec::set_texts(entry, edit.account, edit.purpose, edit.remark, entry_time_stamp());
    if (edit.ssh)
        entry_codec::set_ssh_settings(entry, *edit.ssh);
    if (ciphertext)
        entry_codec::set_sealed_password(entry, *ciphertext);
    set_modified(true);
    return cipher_error;
}

// ---- the command line ----------------------------------------------------------------------

void VaultSession::hold_lock(int wait_ms) {
    held_lock_ = std::make_unique<VaultLock>(vault_path_, wait_ms);
}

void VaultSession::release_lock() {
    held_lock_.reset();
}
