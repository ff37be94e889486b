#pragma once

#include "vault/session/VaultSession.h"
#include "vault/storage/Versions.h"
#include "views/SshKeyRow.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The window's vault flows: the paths, reading, a new vault, the single-entry actions, CSV
// files, writing with the question about a file another program changed, saving before
// leaving, the unsaved-data question, Add and Write, the lock, and closing the window once a
// running task has ended. It owns no widgets: it works on the session, takes what the user
// typed as values, asks through the prompt seam of `dialog_parent` (dialogs run there) and
// tells the window what to show through its signals. VaultFlows.cpp holds the writes and the
// ways out, VaultFlows_open.cpp the paths, the read and a new vault, VaultFlows_entries.cpp the
// entry actions and CSV files.
//
// A flow keeps the session's opened of the vault it started on. After every question, dialog
// or task it waited for it checks that opened before it acts: a lock or a Close may have taken
// the vault meanwhile, and then the flow ends with words in the log instead of acting on
// whatever is in memory now.
class SshAgentKeys;

class VaultFlows : public QObject {
    Q_OBJECT
public:
    VaultFlows(VaultSession& session, QWidget* dialog_parent);

    static QString unsaved_data_question();
    // The detail dialog's "Add to SSH Agent": the key of entry `id` of `vault` joins the
    // window's keys in the agent (see SshAgentKeys); `answer` takes what became of it.
    void add_ssh_key(const OpenVault& vault, EntryId id, const QString& passphrase,
                     const SshAnswer& answer);

    // ---- paths, read, new vault ----
    // The path dialog of the start-up: it opens whatever runs (it touches no document, and a
    // key check it starts waits for the one running).
    void show_paths_at_start_up();
    // File, "Configure Paths": also while a task runs (it touches no document); an open vault
    // keeps its file.
    void configure_paths();
    // Read: the tests of "Read", the private key opened (asking for its passphrase while it is
    // not known or was wrong), then the read, queued behind a running task. With
    // WhenBusy::Ask, a running task is first announced with the "Thread Running" question.
    // Changes a lock kept in the recovery file are offered once the vault is read.
    enum class WhenBusy { Queue, Ask };
    void read(WhenBusy when_busy);
    // A read was asked for and has not ended yet (its key may still be opening).
    bool reading() const { return reading_; }
    // New Password File: the unsaved-data question, the file, missing keys, the confirmation.
    // While a task runs it starts when the task has ended, and says so.
    // `created` runs once the new file has been written.
    void create_new_file(const std::function<void()>& created = {});
    // A key pair was just generated: the next path dialog starts with it, and the next new
    // vault uses it without asking (both ask for nothing more than what they showed before),
    // with the passphrase typed for it (empty: the default one).
    void carry_generated_keys(const QString& private_key, const QString& public_key,
                              const QString& passphrase = QString());
    // The start-up with a vault and keys configured: asks for the passphrase of a key known to
    // need one of its own, and otherwise reads at once.
    void unlock_at_start();

    // ---- the passphrase question ----
    // Every passphrase a read needs is asked for by passphrase_wanted and answered here (the
    // window's own field): the passphrase, or nothing when the user declined.
    void answer_passphrase(const std::optional<QString>& passphrase);
    bool waiting_for_passphrase() const { return bool(on_passphrase_); }

    // ---- entries (the four inputs: account, password, purpose, remark) ----
    void decrypt(int number);
    // `used` runs when the inputs were taken (the window clears them).
    void add(const QStringList& inputs, const std::function<void()>& used);
    // Add and Write: the entry added, the vault written, then read back; after a failed write
    // it stays open, unsaved. `used` as for add.
    void add_and_write(const QStringList& inputs, const std::function<void()>& used);
    // action: 0 none chosen, 1 enable, 2 disable.
    void set_enabled(const QString& index, int action, const std::function<void()>& used);
    void remove(const QString& index, const std::function<void()>& used);
    void reload_list();
    void import_csv();
    void export_csv();

    // ---- earlier versions and second copies ----
    // File, "Earlier Versions...": the versions of the configured vault, how many are kept,
    // and one restored after a question (an open vault saved or left, then closed, and read
    // again after the restore).
    void show_earlier_versions();
    // File, "Merge From Another File...": the copy chosen, opened (asking for its key when
    // another key pair sealed it), previewed, and merged into the open vault.
    void merge_from_file();
    // Another program changed the open vault's file: said in the log and the information
    // panel, then Merge Their Entries, Read Again or Later.
    void changed_outside(const QString& path);

    // ---- writing ----
    // Writes the open vault. When another program changed the file since it was read, asks
    // whether to overwrite it, save to another file or write nothing. done(outcome): ok when
    // written; closed when the vault was closed or locked before the write could be done.
    using WriteDone = std::function<void(const VaultSession::Outcome&)>;
    void write(const WriteDone& done,
               VaultSession::OnChange on_change = VaultSession::OnChange::Refuse);
    // Writes, then runs `then` only after a successful write; after a failed one the data
    // stays open (the error box has said why).
    void save_before_leaving(const std::function<void()>& then);
    // The unsaved-data question of the safe exit and the update: Yes writes first and goes on
    // only after a successful write, No goes on at once, Cancel stops.
    void settle_unsaved(const QString& title, const std::function<void()>& then);

    // Save: writes the vault, then closes it (vault_closed()); after a failed write it stays
    // open with every change. done(written), when given, runs after that.
    void save(const std::function<void(bool written)>& done = {});
    // Close: asks first, then closes the vault once no task holds the document.
    void close();

    // ---- lock ----
    // Runs `hide` at once (the window closes what shows the vault or a copy of it), then locks
    // through the session without a question: unsaved changes written, or kept in the recovery
    // file when the file cannot take them. Once locked, forgets a custom passphrase (the next read
    // asks for it) and runs `locked`. When the changes can be neither written nor kept, the vault
    // stays open and the log says why.
    void lock(const std::function<void()>& hide, const std::function<void()>& locked);

    // Whether the window may close now. When not, it asks (or waits for the running task) and
    // sends close_window() once the window may close.
    bool may_close();
    // The session has gone idle.
    void on_idle();

signals:
    // A read waits for the private key, trying it without a passphrase of its own: what is typed
    // meanwhile belongs to the passphrase question.
    void key_opening();
    // The private key needs its passphrase: `why` in words. Answered by answer_passphrase.
    void passphrase_wanted(const QString& why);
    // The private key opened (own: with a passphrase of its own), or keys were generated with
    // (or without) one: the settings remember which keys need one, never the passphrase.
    void key_passphrase_known(const QString& private_key, bool own);
    // A read ended with the vault open.
    void vault_read();
    void log(const QString& line);
    void status(const QString& text);
    // A text for the window's information panel (paths and keys).
    void info(const QString& text);
    // The paths changed: the settings keep them.
    void paths_changed();
    // The vault was closed: nothing of it may stay on screen.
    void vault_closed();
    // Buttons and titles may change (a failed write, new paths, a new vault).
    void state_changed();
    void close_window();

private:
    // Add and Write has ended: the entry was added and written, or not.
    void add_and_write_written(bool succeeded);
    // Whether the vault can be written; when not, says so (the data stays open).
    bool writable_or_say();
    // An unsaved-data question (Yes, No, Cancel). TakenByLock: a lock took the vault while it
    // was open and has its changes, so the flow goes on as if nothing were unsaved.
    enum class Unsaved { Cancel, Save, Leave, TakenByLock };
    Unsaved ask_unsaved(const QString& title, const QString& text);
    // Runs `then` once a lock that took the vault has ended, when it kept the changes.
    void after_lock(const std::function<void()>& then);
    // Whether the vault a flow started on is still the open one; when not, logs that `what`
    // was not done because it was closed or locked meanwhile.
    bool still_open(const OpenVault& opened, const QString& what);
    // A vault-bound operation found its vault closed: says so; true then.
    bool ended_closed(const VaultSession::Outcome& outcome, const QString& what);
    // The private key opened, asking for its passphrase while it is wrong, then `then`.
    void open_key_then(int locks, const std::function<void()>& then);
    // After a read: changes a lock kept are offered back.
    void offer_recovery();
    // After a read: copies of the vault a sync tool left beside it are offered for merge.
    void offer_conflict_copies();
    void restore_version(const QString& vault, const versions::Version& version);
    void merge_file(const QString& file, const OpenVault& opened,
                    const VaultSession::MergeSource& source);
    // The other file's key (chosen when it is not known yet) and its passphrase, then the
    // merge again.
    void ask_merge_key(const QString& file, const OpenVault& opened,
                       VaultSession::MergeSource source, bool wrong_passphrase);
    void preview_merge(const OpenVault& opened, const std::shared_ptr<const merge::Plan>& plan);
    void end_reading();
    // A lock came since the read was asked for (`locks` then): the read ends, and says so.
    bool locked_since(int locks);
    void close_now();
    // Says why nothing can be written, or that the write starts; true when it may.
    bool start_saving();
    // Says so when no document is open.
    bool require_document();
    // Adds the typed entry (purpose and remark "---" when empty) after saying what starts;
    // without an open vault, an account or a password it warns and starts nothing.
    void add_entry(const QStringList& typed, const QString& start_log, const QString& start_status,
                   const VaultSession::Done& done);
    // The path dialog, opened on `vault` and the session's keys. Once accepted, its passphrase
    // is the session's (empty: the default) and the three paths it shows come back.
    struct ChosenPaths {
        QString vault;
        QString private_key;
        QString public_key;
    };
    std::optional<ChosenPaths> ask_paths(const QString& vault);
    // Asks through passphrase_wanted; `then` receives the answer.
    void ask_passphrase(const QString& why,
                        const std::function<void(const std::optional<QString>&)>& then);
    // Whether Read must ask for the passphrase before it tries the key: a lock dropped it, or
    // the key is known to need one of its own.
    bool passphrase_needed_first() const;
    void start_new_file();
    // vault_was_open: a vault was open when the flow started (the configured file stays).
    void choose_new_file(bool vault_was_open);
    // A CSV file as its reader thread left it: the rows, or why it is refused.
    struct ParsedCsv;
    void preview_import(const QString& file, const std::shared_ptr<ParsedCsv>& parsed);

    VaultSession& session_;
    QWidget* parent_;
    SshAgentKeys* ssh_keys_ = nullptr;
    bool closing_after_write_ = false;
    bool close_when_idle_ = false;
    bool reading_ = false;
    // A read was asked for since the start (the start-up read is then not needed).
    bool read_asked_ = false;
    // A lock dropped the passphrase the key needs: "Read" asks for it.
    bool ask_passphrase_to_read_ = false;
    // Keys generated in this run that no path dialog or new vault has taken yet.
    struct GeneratedKeys {
        QString private_key;
        QString public_key;
        QString passphrase;
    };
    std::optional<GeneratedKeys> generated_keys_;
    // Takes the generated keys: the session gets their passphrase.
    GeneratedKeys take_generated_keys();
    std::function<void(const std::optional<QString>&)> on_passphrase_;
    std::function<void()> on_created_;
};
