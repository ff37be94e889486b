/*
 * Owns the vault in memory and runs everything that touches it one job at a time. A job is either
 * a step run in place or a maker that builds a worker when its turn comes; enqueue adds it,
 * start_next checks and starts it, and finish_current clears the running state, reports the
 * outcome and calls start_next again. Handles given to callers share a State with the session, and
 * replace_document moves that State from Coming to Open to Ended. Workers change the document in
 * place, so a lease marks the time when this thread must not read it.
 */
#include "vault/session/VaultSession.h"

#include "vault/base/TimeText.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/model/EntryCodec.h"
#include "vault/session/OffThread.h"
#include "vault/storage/VaultLock.h"

#include <QThread>
#include <vector>

VaultSession::VaultSession(QObject* parent) : QObject(parent), keys_(std::make_shared<KeyCache>()) {
    register_vault_meta_types();
}

// The queue goes first so that no waiting job can start. The wait then keeps the members alive
// until the worker has ended; the worker, a child object, is deleted only after them. Outcomes
// still outstanding are never reported.
VaultSession::~VaultSession() {
    queue_.clear();
    if (running_)
        running_->wait();
}

// ---- paths and passphrase ----------------------------------------------------------------

void VaultSession::set_paths(const QString& vault, const QString& private_key,
                             const QString& public_key) {
    // The kept key belongs to the old private key path, so this comparison must come before the
    // assignment below. A change of the vault or public key path alone keeps the key.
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
    // The optionals are compared, so no passphrase and an empty one count as different: going from
    // one to the other also forgets the key.
    if (passphrase != passphrase_)
        keys_->forget();
    passphrase_ = passphrase;
}

// ---- the open vault ----------------------------------------------------------------------

void VaultSession::set_modified(bool modified) {
    // The signal goes out on a real change only, so callers may set the same value again freely.
    if (modified == modified_)
        return;
    modified_ = modified;
    emit modified_changed(modified);
}

void VaultSession::replace_document(VaultDocument document,
                                    std::shared_ptr<OpenVault::State> state) {
    // Copies of a handle share this State, so ending it here ends all of them at once, before the
    // next vault opens.
    if (current_)
        current_->stage = OpenVault::Stage::Ended;
    document_ = std::move(document);
    entry_keys_.reset(document_ ? entry_codec::entry_count(*document_) : 0);
    // A read or a new file passes the State its caller already holds, which turns that handle from
    // coming to open. A null document leaves no State at all.
    current_ =
        document_ ? (state ? std::move(state) : std::make_shared<OpenVault::State>()) : nullptr;
    if (current_)
        current_->stage = OpenVault::Stage::Open;
    // These belong to the previous document. A caller that has a path or a recovery file to record
    // must set it after this call, or it is lost here.
    staged_.clear();
    recovered_from_.clear();
    document_path_.clear();
}

// Drops the document but keeps paths, passphrase and key, so the file can be read again;
// forget_everything clears those too. The signals come after the document is gone, so listeners
// already see a closed vault.
void VaultSession::close_vault() {
    replace_document(nullptr);
    open_ = false;
    identity_.reset();
    set_modified(false);
    emit state_changed();
}

OpenVault VaultSession::current_or_coming() const {
    if (current_)
        return current();
    // Searched from the back, since the job queued last decides what will be in memory: with reads
    // A and B waiting, B's handle is returned. The running job comes last because it ends before
    // any queued one.
    for (auto job = queue_.rbegin(); job != queue_.rend(); ++job)
        if (job->takes_in)
            return OpenVault(job->takes_in);
    return OpenVault(running_takes_in_);
}

// Null while a task holds the document, even in builds where the assertion is compiled out.
// Callers must not keep the pointer across a task or a close.
const Vault* VaultSession::idle_document() const {
    Q_ASSERT(!leased());
    return leased() ? nullptr : document_.get();
}

// Gives null, never an error, for a busy session, an ended handle, a damaged list or an entry that
// is gone. An open handle is enough to mean document_, because replace_document ends the old State
// before it opens the new one.
const StoredEntry* VaultSession::idle_entry(const OpenVault& vault, const EntryId& id) const {
    if (leased() || !vault.is_open() || !document_)
        return nullptr;
    const std::vector<StoredEntry>* entries = nullptr;
    try {
        entries = entry_codec::entries(*document_);
    } catch (const TaskError&) {
        return nullptr; // a damaged entry list
    }
    const int number = number_of(id);
    // Numbers start at 1: with three entries, 3 reads index 2, while 0 and 4 give null. The
    // pointer goes into the vector, so it holds only until the list changes.
    if (!entries || number < 1 || size_t(number) > entries->size() ||
        !(*entries)[size_t(number - 1)].is_object())
        return nullptr;
    return &(*entries)[size_t(number - 1)];
}

void VaultSession::forget_key() {
    keys_->forget();
}

// The close comes last, so its state_changed reaches listeners when paths, passphrase and key are
// already gone.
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
    // A job queued from inside a done callback is not started here. The code that called the
    // callback goes on to start_next, or is already in its loop, and takes it up there.
    if (!busy() && !ending_)
        start_next();
}

// Asked when the job's turn comes, not when it is queued, because earlier jobs may have closed the
// vault or deleted the entry. The closed check goes first: an entry id means nothing once its
// vault has gone. Jobs without a vault or a handle to take in pass.
QString VaultSession::refusal(const Job& job, Refusal* kind) const {
    *kind = Refusal::Closed;
    if (job.vault && !job.vault->is_open())
        return QStringLiteral("the password file was closed before this could be done");
    if (job.takes_in && job.takes_in->stage == OpenVault::Stage::Ended)
        return QStringLiteral("the password file was closed before this could be done");
    *kind = Refusal::NoEntry;
    if (job.vault && job.entry) {
        try {
            number_now(*job.entry);
        } catch (const TaskError& e) {
            return e.text();
        }
    }
    *kind = Refusal::None;
    return QString();
}

// Turns an id into the entry's number at this moment, which may differ from the one it had when
// the job was queued. An id that never named an entry and one whose entry has been deleted get
// different texts.
int VaultSession::number_now(const EntryId& id) const {
    if (const std::optional<int> number = entry_keys_.number_of(id))
        return *number;
    if (!id.names_entry())
        throw TaskError(
            QStringLiteral("Password with sequence number %1 does not exist").arg(id.text()));
    throw TaskError(QStringLiteral("The entry that was number %1 was deleted before this could "
                                   "be done; nothing was done")
                        .arg(id.text()));
}

// A worker adds and removes entries in the document without telling entry_keys_. finish_current
// calls this once the lease is over and before the outcome is reported, so continuations find ids
// that match the list.
void VaultSession::fit_keys() {
    if (document_)
        entry_keys_.fit(entry_codec::entry_count(*document_));
}

void VaultSession::start_next() {
    // A step that waits (a question's event loop) holds the queue: what comes after it starts
    // when it has ended, from the loop that runs it.
    if (steps_ > 0)
        return;
    // Steps and refused jobs are handled in this loop one after another; the first worker started
    // ends it, and that worker's finish resumes it.
    while (!queue_.empty()) {
        // A lock may have started a task of its own while a step or an outcome ran.
        if (running_)
            return;
        // Taken out of the queue before it runs, since a step or a callback may add jobs and
        // change the queue underneath.
        Job job = std::move(queue_.front());
        queue_.pop_front();
        if (job.step) {
            ++steps_;
            job.step();
            --steps_;
            continue;
        }
        Refusal kind = Refusal::None;
        if (const QString why = refusal(job, &kind); !why.isEmpty()) {
            Outcome refused{false, why};
            refused.closed = kind == Refusal::Closed;
            // A closed vault is told through the outcome alone, while a missing entry is also
            // announced as an error.
            if (kind == Refusal::NoEntry)
                emit task_error(why);
            else if (!refused.closed)
                emit log_line(why.left(1).toUpper() + why.mid(1));
            end_operation(job.done, refused);
            continue;
        }
        // The maker runs only now, so it sees the paths, passphrase and document of this moment
        // rather than those of the time of queueing. A null worker means there is nothing to
        // start, and the job ends with its own refusal text.
        WorkerThread* worker = job.make();
        if (!worker) {
            end_operation(job.done, {false, job.refused});
            continue;
        }
        start_worker(worker, job.text, job.background, std::move(job.done), &job);
        return;
    }
    // finish_current clears the running task without a signal of its own; listeners learn of it
    // either from the next start or, with the queue empty, from here.
    if (!running_)
        emit activity_changed();
}

void VaultSession::start_worker(WorkerThread* worker, const QString& text, bool background,
                                Done done, const Job* job) {
    running_ = worker;
    running_done_ = std::move(done);
    running_vault_ = job ? job->vault : std::nullopt;
    running_takes_in_ = job ? job->takes_in : nullptr;
    // Only a task on a vault takes the lease. It lasts until finish_current, and idle_document and
    // idle_entry give nothing meanwhile.
    if (running_vault_)
        running_lease_ = std::make_unique<DocumentLease>(leases_);
    running_text_ = text;
    running_background_ = background;
    emit activity_changed();
    // Connected last, so the operation's own finish handling runs before the next task.
    off_thread::start(worker, this, [this, worker] { finish_current(worker); });
}

void VaultSession::finish_current(WorkerThread* worker) {
    if (!worker || worker != running_)
        return;
    Outcome outcome{!worker->failed(), worker->error_text(), worker->changed_on_disk(), false,
                    worker->wrong_passphrase()};
    // Everything about the finished task is moved out or cleared before any callback runs, because
    // the lock or the callback may start another task that fills the same fields.
    const Done done = std::move(running_done_);
    const std::optional<OpenVault> vault = std::move(running_vault_);
    running_done_ = nullptr;
    running_vault_.reset();
    running_lease_.reset();
    // A read that failed took nothing in: its handle ends.
    if (running_takes_in_ && running_takes_in_->stage == OpenVault::Stage::Coming)
        running_takes_in_->stage = OpenVault::Stage::Ended;
    running_takes_in_.reset();
    running_ = nullptr;
    running_text_.clear();
    running_background_ = false;
    if (vault)
        fit_keys();
    // A lock that waited for this worker goes first: the outcome's own continuation may ask a
    // question, and a lock never waits on one.
    if (lock_waits_for_worker_) {
        lock_waits_for_worker_ = false;
        run_lock();
    }
    // Checked after the lock has run: a task may have succeeded and still be reported as closed,
    // because the lock took its vault away.
    if (vault && !vault->is_open())
        outcome.closed = true;
    end_operation(done, outcome);
    start_next();
}

void VaultSession::end_operation(const Done& done, const Outcome& outcome) {
    if (!done)
        return;
    // The former value is put back, so an operation that ends inside another's callback does not
    // lift the outer one's hold on the queue.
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

// Background work does not count: a running key check alone gives false. A step in progress or a
// pending lock does count.
bool VaultSession::document_work_pending() const {
    if (steps_ > 0 || (running_ && !running_background_) || lock_pending())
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

// Unlike run_task, this ties the job to a vault, so it is refused if that vault has ended by its
// turn, and it holds the lease while it runs.
void VaultSession::run_vault_task(const OpenVault& vault, const QString& text,
                                  std::function<WorkerThread*()> make, const Done& done,
                                  std::optional<EntryId> entry, const QString& refused) {
    Job job;
    job.vault = vault;
    job.entry = entry;
    job.text = text;
    job.make = std::move(make);
    job.done = done;
    job.refused = refused;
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

// With nothing running or waiting, the step runs before this call returns. It has no outcome and
// is not checked against any vault.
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
            // A wrong passphrase is kept out of task_error and reaches the caller only through the
            // outcome's flag.
            connect(worker, &WorkerThread::error_signal, this, [this, worker](const QString& text) {
                if (!worker->wrong_passphrase())
                    emit task_error(text);
            });
            return worker;
        },
        done, true);
}

OpenVault VaultSession::read(const Done& done) {
    return read_file(vault_path_, Source::Vault, done);
}

OpenVault VaultSession::take_recovery(const QString& file, const Done& done) {
    return read_file(file, Source::Recovery, done);
}

// The path is fixed at the call, the private key and passphrase at the job's turn. The vault
// already open stays until the new document arrives, so a failed read leaves it in place and only
// ends the returned handle.
OpenVault VaultSession::read_file(const QString& path, Source source, const Done& done) {
    const bool recovered = source == Source::Recovery;
    auto state = std::make_shared<OpenVault::State>();
    Job job;
    job.text = QStringLiteral("Reading password file...");
    job.takes_in = state;
    job.done = done;
    job.make = [this, path, recovered, state] {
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
        // Kept aside until the document arrives, because identity_ must keep describing the old
        // vault until replace_document has run.
        auto identity = std::make_shared<std::optional<FileIdentity>>();
        connect(worker, &WorkerThread::file_identity_signal, this,
                [identity](const FileIdentity& id) { *identity = id; });
        connect(worker, &WorkerThread::memory_data_signal, this,
                [this, identity, recovered, path, state](const VaultDocument& document) {
                    replace_document(document, state);
                    // Recovered changes belong to the vault's own path, not to the file they were
                    // read from; write saves them there and then removes that file.
                    document_path_ = recovered ? vault_path_ : path;
                    if (recovered) {
                        // Changes kept by a lock, made on an older state of the file: the
                        // next write asks before it replaces whatever the file holds now.
                        identity_ = FileIdentity{true, -1, 0, {}};
                        recovered_from_ = path;
                        // Set directly so that the next call counts as a change and emits, even if
                        // the vault replaced was modified too.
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
            // The list made during the read is used when there is one; without it, as with a
            // damaged entry list, load_list is asked instead.
            if (*list && document_)
                show_list(std::move(**list));
            else
                load_list(current());
            emit state_changed();
        });
        return worker;
    };
    enqueue(std::move(job));
    return OpenVault(state);
}

void VaultSession::write(const OpenVault& vault, const Done& done, OnChange on_change,
                         bool stays_read) {
    run_vault_task(
        vault, QStringLiteral("Saving password file..."),
        [this, on_change, stays_read] {
            WorkerThread* worker =
                new_worker(QStringLiteral("write_password"),
                           {QVariant::fromValue(document_), vault_path_, public_key_path_});
            vault_file::WriteGuard& guard = worker->context.guard;
            // With Refuse, the write is given the file state last read or written to compare with;
            // otherwise no expectation is set.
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
            connect(worker, &WorkerThread::file_status_signal, this, [this, stays_read](bool open) {
                // With stays_read, a worker's false leaves an already open state open, but does
                // not open one that was closed.
                open_ = open || (stays_read && open_);
                emit state_changed();
            });
            connect(worker, &WorkerThread::finished_signal, this, [this, worker] {
                // Recovered changes are in the vault now: their file has served.
                if (!recovered_from_.isEmpty() && !worker->failed()) {
                    // Only after a write that did not fail: until then the recovery file may be
                    // the sole stored copy of these changes.
                    remove_file(recovered_from_, {});
                    recovered_from_.clear();
                }
            });
            return worker;
        },
        done);
}

// The handle is coming until the worker delivers the document. If creation fails first, the handle
// ends and the vault in memory stays.
OpenVault VaultSession::create(const QString& path, const Done& done) {
    auto state = std::make_shared<OpenVault::State>();
    Job job;
    job.text = QStringLiteral("Creating new password file...");
    job.takes_in = state;
    job.done = done;
    job.make = [this, path, state] {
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
                [this, identity, path, state](const VaultDocument& document) {
                    replace_document(document, state);
                    document_path_ = path;
                    identity_ = *identity;
                    set_modified(false);
                    emit state_changed();
                });
        return worker;
    };
    enqueue(std::move(job));
    return OpenVault(state);
}

// ---- the command line ----------------------------------------------------------------------

void VaultSession::hold_lock(int wait_ms) {
    // The lock is for the vault path of this moment; a later path change does not move it. While
    // it is held, write and create tell their guard so.
    held_lock_ = std::make_unique<VaultLock>(vault_path_, wait_ms);
}

void VaultSession::release_lock() {
    held_lock_.reset();
}
