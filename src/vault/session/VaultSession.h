#pragma once

#include "vault/crypto/KeyCache.h"
#include "vault/file/VaultFile.h"
#include "vault/model/Entry.h"
#include "vault/model/VaultDocument.h"
#include "vault/session/OpenVault.h"
#include "vault/session/WorkerThread.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VaultLock;
class QDateTime;
class VaultWatcher;
namespace merge {
struct Plan;
}

// The one owner of an open vault: the three paths, the passphrase, the document, whether it
// changed since it was read or written, what the file held when it was read, and the private
// key once imported. Runs the vault tasks one at a time on worker threads: an operation asked
// for while a task runs waits in a queue and starts when the tasks before it have ended, so
// the caller never waits. Progress, status and error texts come out as signals; a window shows
// them, a command line prints them.
class VaultSession : public QObject {
    Q_OBJECT
public:
    explicit VaultSession(QObject* parent = nullptr);
    // Lets a running task end first.
    ~VaultSession() override;

    // ---- paths and passphrase ----
    const QString& vault_path() const { return vault_path_; }
    const QString& private_key_path() const { return private_key_path_; }
    const QString& public_key_path() const { return public_key_path_; }
    // Changing the private key path forgets the imported key.
    void set_paths(const QString& vault, const QString& private_key, const QString& public_key);
    void set_vault_path(const QString& vault);
    const std::optional<QString>& passphrase() const { return passphrase_; }
    // A changed passphrase forgets the imported key.
    void set_passphrase(const std::optional<QString>& passphrase);

    // ---- the open vault ----
    // The handle of the vault in memory (an ended one when none is). A flow or a dialog keeps
    // the handle of the vault it started on and gives it to each operation; after a question,
    // a dialog or a task it waited for, the handle says whether that vault is still open.
    // Operations check the same when their turn comes and while they run (Outcome::closed).
    OpenVault current() const { return OpenVault(current_); }
    // The handle of the vault an operation asked for now works on: the one in memory, or while
    // none is, the one the last read (or new file) asked for takes in.
    OpenVault current_or_coming() const;
    // A vault is in memory.
    bool has_document() const { return document_ != nullptr; }
    // The id of entry `number` (1-based, as the list shows it now) of the vault in memory: where
    // the user or the command line names an entry by number, this turns it into the id the
    // operations take. An id that names no entry (the number is beyond the list) makes its
    // operation fail with "Password with sequence number ... does not exist".
    EntryId id_at(int number) const { return entry_keys_.id_at(number); }
    // Where the entry of `id` is in the vault in memory now (1-based); 0 when it is gone.
    int number_of(const EntryId& id) const { return entry_keys_.number_of(id).value_or(0); }
    // The document, to read on this thread now: null when none is open, and refused (null,
    // asserted in a debug build) while a worker holds it. Wait with when_idle, or look at
    // busy(), first. Only the session's operations change it.
    const Vault* idle_document() const;
    // The entry of `id` in the document of `vault`, to read on this thread now: null while a
    // worker holds the document (not asserted: a view asks this to know), once `vault` has
    // ended, or when the entry is gone or damaged.
    const StoredEntry* idle_entry(const OpenVault& vault, const EntryId& id) const;
    // A worker holds the document (it reads or changes it on its thread).
    bool leased() const { return leases_ > 0; }
    // A document read from a file (false after a write or for a new file not yet read).
    bool is_open() const { return open_; }
    // A document is open and there is a public key to write it with.
    bool can_write() const { return document_ != nullptr && !public_key_path_.isEmpty(); }
    bool modified() const { return modified_; }
    void set_modified(bool modified);
    // Forgets the document and what was read (Close, and after a save).
    void close_vault();
    // Forgets the imported private key (a lock); the next task that needs it imports it anew.
    void forget_key();
    // Forgets the paths and the document (the safe exit).
    void forget_everything();
    const KeyCache& keys() const { return *keys_; }
    // The private key's file is read once, then the kept key is used (see KeyCache).
    void read_key_file_once();

    // ---- tasks ----
    bool busy() const { return running_ != nullptr || steps_ > 0; }
    // What runs now; empty when idle.
    QString running_text() const { return running_text_; }
    // What runs now when it is a task that sends no status line of its own (the key check,
    // the key import), for a status line to show; empty otherwise.
    QString background_text() const { return running_background_ ? running_text_ : QString(); }
    // Whether a task that reads or changes the document runs or waits; the key check and the
    // key import do not count.
    bool document_work_pending() const;

    // How an operation ended: ok, or what went wrong in words. changed_on_disk: a write found
    // the file changed by another program since it was read and wrote nothing. closed: the vault
    // the operation was asked for was closed (or locked) before it could start or while it ran.
    // wrong_passphrase: the private key would not open with the passphrase it was given.
    struct Outcome {
        bool ok = true;
        QString error;
        bool changed_on_disk = false;
        bool closed = false;
        bool wrong_passphrase = false;
        // The private key does not open the file (a copy sealed for another key pair).
        bool key_mismatch = false;
    };
    // Every operation ends through its `done`, called once with its outcome after the task's
    // own texts and signals, when the session no longer counts the task as running: what
    // `done` asks for starts after it.
    using Done = std::function<void(const Outcome&)>;

    // How a write treats a vault file that another program changed since it was read.
    enum class OnChange { Refuse, Overwrite };

    // The key check: key_info receives the "Private key path: ..." text.
    void verify_keys(const Done& done = {});
    // Imports the private key (and keeps it); a failure comes as task_error, except a wrong
    // passphrase, which only the outcome tells (the caller asks for another).
    void import_key(const Done& done = {});
    // Reads the configured vault, then reloads the list. The handle is of the vault it takes
    // in: operations given it wait for the read and end as closed when the read failed.
    OpenVault read(const Done& done = {});
    // Writes the document to the configured vault (the caller says what it logs first). The
    // document counts as not read afterwards (the window reads it back), unless `stays_read`:
    // a write in the background that leaves a read vault open as it is.
    void write(const OpenVault& vault, const Done& done = {}, OnChange on_change = OnChange::Refuse,
               bool stays_read = false);
    // Creates a new, empty vault file; the new document replaces the one in memory.
    OpenVault create(const QString& path, const Done& done = {});
    void add(const OpenVault& vault, const QString& account, const QString& password,
             const QString& purpose, const QString& remark, const Done& done = {});
    // A second copy to merge into the open vault, and the private key that opens it (empty:
    // the vault's own key and passphrase).
    struct MergeSource {
        QString path;
        QString private_key_path;
        std::optional<QString> passphrase;
        // The other key, imported beforehand (outside any lock); private_key_path names it.
        std::shared_ptr<const Botan::Private_Key> key = nullptr;
    };
    using PlanDone = std::function<void(const Outcome&, std::shared_ptr<const merge::Plan>)>;
    // Reads the copy and says what merging it would add and find present; changes nothing.
    // Outcome::key_mismatch when the key does not open it, wrong_passphrase as for a read.
    void plan_merge(const OpenVault& vault, const MergeSource& source, const PlanDone& done);
    // Adds what the plan found missing to the vault it was planned on (refused, closed, when
    // that is no longer the one in memory); the vault is then unsaved. Merging the vault's own
    // file (changed by another program) takes in what it holds: the next save replaces it
    // without the "changed" question.
    void apply_merge(const OpenVault& vault, std::shared_ptr<const merge::Plan> plan,
                     const Done& done);
    // Puts an earlier version of the configured vault back in its place (the state it
    // replaces becomes a version). The document in memory is left alone: close it first.
    void restore_version(const QString& version_path, const Done& done = {});
    // Operations on one entry find it by its id wherever it is when their turn comes; when it
    // was deleted meanwhile they fail (nothing done, task_error says so).
    // Enables or disables the entry; the list follows it (entry_changed).
    void set_enabled(const OpenVault& vault, EntryId id, bool enable, const Done& done = {});
    // Deletes the entry (it must be disabled); the list follows it (entry_removed).
    void remove(const OpenVault& vault, EntryId id, const Done& done = {});
    // Rows of an import that the vault already holds.
    enum class Duplicates { LeaveOut, Take };
    // Adds the rows of a file to the open document (marked modified, then the list reloads).
    void import_rows(const OpenVault& vault, std::vector<csv::Entry> rows, Duplicates duplicates,
                     const Done& done = {});
    // Writes every entry, passwords in the clear, to a file of its owner's only.
    void export_rows(const OpenVault& vault, const QString& path, const Done& done = {});
    // Decrypts one entry; decrypted receives it.
    void decrypt(const OpenVault& vault, EntryId id, const Done& done = {});
    void load_list(const OpenVault& vault, const Done& done = {});
    // Runs `step` on this thread when no task holds the document: at once when idle,
    // otherwise after the tasks before it.
    void when_idle(const std::function<void()>& step);

    // Runs `work` on a worker thread (reading and parsing an outside file, say), then `done`
    // on this thread. It touches no document and waits for no queue.
    void run_off_thread(const QString& text, std::function<void()> work, const Done& done);
    // Runs `work` with the open document on a worker thread, in turn with the vault's tasks
    // (nothing changes the document meanwhile), then `done` on this thread. `work` only reads.
    void read_off_thread(const OpenVault& vault, const QString& text,
                         std::function<void(const Vault& document)> work, const Done& done);

    // Sets the member `name` of one entry to `value` (an object other readers of the vault pass
    // over and every write keeps), or removes it when there is no value; with `password`, the
    // entry's password is sealed anew under its key pair too. Waits in the queue like every
    // change and fails when its entry was deleted meanwhile; marks the vault modified, and the
    // list follows it (entry_changed).
    void set_entry_member(const OpenVault& vault, EntryId id, const QString& name,
                          std::optional<Json> value, std::optional<QString> password,
                          const Done& done = {});

    // Changes one entry in place (the detail dialog's edit): account, purpose, remark and the
    // time stamp, and the password re-encrypted under the entry's key pair when it changed.
    // Marks the vault modified; the list follows it (entry_changed). Fails while a task holds
    // the document, when `vault` has ended, or when the entry is gone (nothing changed); a
    // failed re-encryption keeps the old password and fails after the other fields changed.
    Outcome edit_entry(const OpenVault& vault, const EntryEdit& edit);
    // Changes only the entry's SSH settings (see entry_codec::ssh_settings), and the passphrase
    // kept sealed in them when one is given (empty: forgotten). The time stamp stays, and so
    // does a staged edit of the entry. Refused as edit_entry is.
    Outcome change_ssh_settings(const OpenVault& vault, EntryId id, const Json& settings,
                                const std::optional<QString>& passphrase = std::nullopt);
    // A finished edit of an open detail dialog that was not saved yet: a lock applies it (as
    // the dialog's own save would) before it writes and closes, unless the entry was deleted
    // meanwhile. A later stage of the same entry replaces it; the dialog drops it when the
    // user closes the dialog or saves.
    void stage_edit(const OpenVault& vault, const EntryEdit& edit);
    void drop_staged_edit(EntryId id);
    bool has_staged_edits() const { return !staged_.empty(); }

    // ---- the lock ----
    struct LockResult {
        bool locked = true;
        // Staged dialog edits applied to the document before it was written.
        int edits_applied = 0;
        enum class Saved { Nothing, Written, Recovered } saved = Saved::Nothing;
        // Why the vault file itself could not be written (Recovered), or why nothing could be
        // kept (not locked).
        QString why;
        QString recovery_file;
    };
    using LockDone = std::function<void(const LockResult&)>;
    // Locks the open vault without asking anything: once no worker holds the document (at
    // once when none runs, ahead of what is queued and of any open question), staged edits are
    // applied and the vault is closed; unsaved changes are written when the file is as it was
    // read, and otherwise kept in the recovery file beside it, sealed like the vault. The
    // private key and the passphrase are forgotten. Only when the changes can be neither
    // written nor kept does the vault stay open (locked false, why says it).
    void lock(const LockDone& done);
    bool lock_pending() const { return lock_done_ != nullptr; }
    // How many locks have run: a flow that waited compares it to know whether one came.
    int locks() const { return locks_; }
    // The file beside a vault where a lock keeps changes it could not write, named with the
    // UTC time they were kept ("passwords.tsp.recovered-20261217-093015-042Z.tsp").
    static QString recovery_path(const QString& vault, const QDateTime& kept);
    // The files of changes kept for a vault, oldest first by when they were kept (the time in
    // their names), those of earlier releases included.
    static QStringList recovery_files(const QString& vault);
    // Reads a recovery file with the vault's key in place of the open document: it comes in
    // unsaved, and the next write asks before it replaces the vault file. The recovery file is
    // removed once a write of the vault has succeeded.
    OpenVault take_recovery(const QString& file, const Done& done = {});
    // Removes a recovery file (the user's "Delete"); the log says when that failed.
    void discard_recovery(const QString& file, const Done& done = {});

    // ---- another program's write ----
    // Watches the open vault's file while it is open (the window does; the command line does
    // not): when another program changes it, changed_outside says so once per change. Writes
    // of this session never count.
    void set_watching(bool on);
    // What the file held when the document in memory was read or last written (none for
    // recovered changes or a new file not yet written).
    const std::optional<FileIdentity>& file_identity() const { return identity_; }
    // The file the document in memory belongs to.
    QString document_path() const {
        return document_path_.isEmpty() ? vault_path_ : document_path_;
    }

    // ---- the command line ----
    // Holds the vault's lock until release_lock (a whole read, change and write). Throws.
    void hold_lock(int wait_ms);
    void release_lock();
    // The command line's rules for writes, in one place (the window keeps the defaults).
    struct WritePolicy {
        // Writes refuse a public key that does not belong to the private key the vault was
        // read with.
        bool require_matching_public_key = false;
        // Creation refuses to replace an existing file.
        bool refuse_existing = false;
    };
    void set_write_policy(const WritePolicy& policy) { policy_ = policy; }

signals:
    // Busy or idle, and what runs (running_text).
    void activity_changed();
    // The document, the open state or the paths changed.
    void state_changed();
    void modified_changed(bool modified);
    void log_line(const QString& text);
    void status_line(const QString& text);
    // A task failed with this text (the window shows it in its error box).
    void task_error(const QString& text);
    void key_info(const QString& text);
    void list_ready(const PasswordList& list);
    // One entry changed, was added at the end, or was removed (later entries move up by one):
    // the list follows it without being made anew.
    void entry_changed(const PasswordListItem& item);
    void entry_added(const PasswordListItem& item);
    void entry_removed(int number);
    void decrypted(const DecryptResult& result, EntryId id);
    // Another program changed the open vault's file since it was read or written.
    void changed_outside(const QString& path);

private:
    struct Job {
        QString text;
        // A job on the document of this vault: refused (Outcome::closed) when the vault has
        // ended by its turn, and closed when it ends while the job runs.
        std::optional<OpenVault> vault;
        // The entry the job works on: it fails (nothing done) when the entry is gone by its turn.
        std::optional<EntryId> entry;
        // A job that takes a vault in (a read): the vault it makes; refused when a lock ended
        // it before its turn.
        std::shared_ptr<OpenVault::State> takes_in;
        // Makes the task's worker; null: a step on this thread. A worker's maker may return
        // null when there is nothing to do: the operation then fails with `refused`.
        std::function<WorkerThread*()> make;
        std::function<void()> step;
        bool background = false; // touches no document and sends no status line
        Done done;
        QString refused;
    };
    void enqueue(Job job);
    // A task on a worker thread: `make` builds its worker when the task's turn comes.
    void run_task(const QString& text, std::function<WorkerThread*()> make, const Done& done,
                  bool background = false, const QString& refused = {});
    // The same for a task on the document of `vault` (see Job::vault).
    void run_vault_task(const OpenVault& vault, const QString& text,
                        std::function<WorkerThread*()> make, const Done& done,
                        std::optional<EntryId> entry = std::nullopt, const QString& refused = {});
    void start_next();
    // Why a job cannot start now (empty: it can), and whether that is its vault's end or its
    // entry's (told as a task error).
    enum class Refusal { None, Closed, NoEntry, Other };
    QString refusal(const Job& job, Refusal* kind) const;
    // Keys for entries a task appended (an add, an import, a merge).
    void fit_keys();
    // Where the entry of `id` is now, or why it cannot be found (a TaskError's text).
    int number_now(const EntryId& id) const;
    // The entry `id` names in the document in memory, to change on this thread; throws
    // TaskError when there is none (no vault, a deleted entry, a damaged one).
    StoredEntry& entry_to_change(const EntryId& id);
    void start_worker(WorkerThread* worker, const QString& text, bool background, Done done,
                      const Job* job = nullptr);
    WorkerThread* new_worker(const QString& task, const QVariantList& args);
    void finish_current(WorkerThread* worker);
    // Where every operation ends: its done with the outcome. What done enqueues waits for the
    // queue to go on instead of starting inside it.
    void end_operation(const Done& done, const Outcome& outcome);
    void forward_texts(WorkerThread& worker);
    // Texts of a task that changes one entry: while it runs, first log line, task, at the end.
    struct EntryChange {
        QString running;
        QString start_log;
        QString task;
        QString completed;
    };
    void change_entry(const OpenVault& vault, const EntryChange& change, EntryId id,
                      const QVariantList& args, const Done& done);
    // edit_entry's work, also a lock's for staged edits; throws TaskError when nothing was
    // changed. Returns why the password could not be re-encrypted (the other fields changed).
    QString change_entry_in_place(const EntryEdit& edit);
    // The list row of entry `number` as the document holds it now, with its id.
    std::optional<PasswordListItem> row_of(int number) const;
    // Why an edit on this thread cannot be made now (empty: it can).
    QString edit_refusal(const OpenVault& vault) const;
    // A new document in memory, or none: the handle of the old one ends (state: the new one's,
    // made when its read was asked for), and staged edits of the old one are gone.
    void replace_document(VaultDocument document,
                          std::shared_ptr<OpenVault::State> state = nullptr);
    // Where a read takes its document from.
    enum class Source { Vault, Recovery };
    OpenVault read_file(const QString& path, Source source, const Done& done);
    // Removes a file on a worker; a failure goes to the log.
    void remove_file(const QString& path, const Done& done);
    // The lock's steps (VaultSession_lock.cpp).
    void run_lock();
    // What a lock took out of memory, to write, keep or put back.
    struct Locked {
        VaultDocument document;
        std::optional<FileIdentity> read;
        QString path;           // the file the document came from
        QString recovered_from; // the recovery file it was taken from, if any
    };
    void write_for_lock(const Locked& locked, LockResult result);
    void keep_for_lock(const Locked& locked, LockResult result);
    void end_lock(const LockResult& result);
    int apply_staged_edits();
    // A list already made: the same texts and signal as load_list, without a task.
    void show_list(PasswordList list);
    // The list as a task made it, with the ids of its entries.
    void emit_list(PasswordList list);

    QString vault_path_;
    QString private_key_path_;
    QString public_key_path_;
    std::optional<QString> passphrase_;
    VaultDocument document_;
    // The ids of the document's entries, in its order; changed with it on this thread.
    EntryKeys entry_keys_;
    bool open_ = false;
    bool modified_ = false;
    std::optional<FileIdentity> identity_;
    std::shared_ptr<KeyCache> keys_;
    std::unique_ptr<VaultLock> held_lock_;
    WritePolicy policy_;

    // The handle state of the document in memory; null when none is.
    std::shared_ptr<OpenVault::State> current_;
    std::vector<std::pair<OpenVault, EntryEdit>> staged_;
    LockDone lock_done_;
    int locks_ = 0;
    bool lock_waits_for_worker_ = false;
    // The file the document in memory came from (a read, a new file, recovered changes: the
    // vault they belong to).
    QString document_path_;
    // The document in memory came from this recovery file: it is removed after the next
    // successful write.
    QString recovered_from_;

    QPointer<VaultWatcher> watcher_;

    // Held by a worker while it reads or changes the document.
    class DocumentLease {
    public:
        explicit DocumentLease(int& count) : count_(count) { ++count_; }
        ~DocumentLease() { --count_; }
        DocumentLease(const DocumentLease&) = delete;
        DocumentLease& operator=(const DocumentLease&) = delete;

    private:
        int& count_;
    };

    std::deque<Job> queue_;
    QPointer<WorkerThread> running_;
    Done running_done_;
    // The vault the running job works on, or the one it takes in.
    std::optional<OpenVault> running_vault_;
    std::shared_ptr<OpenVault::State> running_takes_in_;
    std::unique_ptr<DocumentLease> running_lease_;
    int leases_ = 0;
    // Steps running on this thread: one may wait in an event loop (a question) while another
    // is asked for, so they are counted, not flagged.
    int steps_ = 0;
    bool ending_ = false;
    QString running_text_;
    bool running_background_ = false;
};
