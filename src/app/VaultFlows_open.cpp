// The flows that choose and open a vault: the paths, the read and a new vault.
#include "app/VaultFlows.h"

#include "keys/PathConfigDialog.h"
#include "prompts/Prompts.h"
#include "vault/base/FileHelpers.h"
#include "vault/base/Secrets.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// Chooses the paths and keys, opens a vault and creates new ones. read() checks the paths, asks
// for a passphrase known to be needed, and lets open_key_then import the key, asking again after
// each wrong passphrase; then the session reads the file, and recovered changes and copies left by
// sync tools are offered. reading_ is set meanwhile, and the ways out of the key step go through
// end_reading to clear it. A lock count taken in read() is compared after the waits, so a lock
// cancels the read. generated_keys_ keeps a new key pair until take_generated_keys hands it over,
// once.
QString unsaved_before_new_file_question() {
    return QStringLiteral(
        "Data has been modified but not saved to file. Save now?\n\nSelect \"Yes\" to "
        "save, then create the new file\nSelect \"No\" to create the new file without "
        "saving\nSelect \"Cancel\" to return to the program");
}

} // namespace

// Keeps one key pair at a time: a second pair replaces the first, even if that one was never used.
void VaultFlows::carry_generated_keys(const QString& private_key, const QString& public_key,
                                      const QString& passphrase) {
    // The earlier passphrase is wiped before the assignment below, which would otherwise just let
    // go of its text.
    if (generated_keys_)
        secrets::wipe(generated_keys_->passphrase);
    generated_keys_ = GeneratedKeys{private_key, public_key, passphrase};
    // The flag is false for a pair made without a passphrase.
    emit key_passphrase_known(private_key, !passphrase.isEmpty());
    emit log(QStringLiteral("The new key pair is offered for the next password file"));
}

// generated_keys_ must hold a pair, as it is read without a test; both callers look first. The
// member is emptied, so a pair is offered only once. The passphrase goes to the session, and
// callers use only the two paths of the result.
VaultFlows::GeneratedKeys VaultFlows::take_generated_keys() {
    GeneratedKeys keys = *std::exchange(generated_keys_, std::nullopt);
    // The passphrase typed twice for the new key is not asked for again.
    session_.set_passphrase(keys.passphrase.isEmpty() ? std::nullopt
                                                      : std::optional<QString>(keys.passphrase));
    // Done before returning, so the result is of use for its paths only.
    secrets::wipe(keys.passphrase);
    return keys;
}

// Cancelling returns nothing and leaves the session and the generated keys as they were. On
// acceptance the passphrase is already set in the session, but the paths are only returned: the
// caller decides which of them to set.
std::optional<VaultFlows::ChosenPaths> VaultFlows::ask_paths(const QString& vault) {
    QString shown_private = session_.private_key_path();
    QString shown_public = session_.public_key_path();
    // Keys just generated are shown instead of browsing for them; an open vault keeps the keys
    // it was read with unless it has none.
    const bool offer_generated =
        generated_keys_ &&
        (!session_.is_open() || shown_private.isEmpty() || shown_public.isEmpty());
    if (offer_generated) {
        shown_private = generated_keys_->private_key;
        shown_public = generated_keys_->public_key;
    }
    // The paths handed in are only what the dialog shows at first; what counts is read back from
    // it below.
    PathConfigDialog dialog(vault, shown_private, shown_public, parent_, session_.is_open());
    if (Prompts::of(parent_).run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    QString passphrase = dialog.get_passphrase();
    const auto [chosen_vault, private_key, public_key] = dialog.get_paths();
    if (generated_keys_) {
        // Must be worked out before the next call, which empties generated_keys_.
        const bool same_key = generated_keys_->private_key == private_key;
        // Called for its effects: the pair is used up, even if another key was picked, and its
        // passphrase is set. With the same key and nothing typed, that passphrase stays. With the
        // same key and a typed one, the typed one replaces it. With another key and nothing typed,
        // it is cleared, as it belongs to a key no longer in use.
        take_generated_keys();
        // The generated key's own passphrase stays unless another one was typed.
        if (!same_key || !passphrase.isEmpty())
            session_.set_passphrase(passphrase.isEmpty() ? std::nullopt
                                                         : std::optional<QString>(passphrase));
    } else {
        // An empty field means that no passphrase is known, which is not the same as an empty
        // passphrase.
        session_.set_passphrase(passphrase.isEmpty() ? std::nullopt
                                                     : std::optional<QString>(passphrase));
    }
    // The local copy has done its work once the session has been given the passphrase.
    secrets::wipe(passphrase);
    return ChosenPaths{chosen_vault, private_key, public_key};
}

void VaultFlows::unlock_at_start() {
    // Only at a start where nothing has happened yet: a read asked for meanwhile, a vault in
    // memory or a lock under way keep their course.
    if (read_asked_ || session_.has_document() || session_.lock_pending() ||
        session_.vault_path().isEmpty() || session_.private_key_path().isEmpty() ||
        !QFileInfo::exists(session_.vault_path()))
        return;
    // Reached only when the file exists and both paths are set, so a start without them stays
    // quiet, where read() would show a warning.
    read(WhenBusy::Queue);
}

// ---- paths -------------------------------------------------------------------------------

void VaultFlows::show_paths_at_start_up() {
    // Sets all three paths as chosen, the vault's included, while configure_paths leaves the file
    // of an open vault alone.
    const auto chosen = ask_paths(session_.vault_path());
    if (!chosen)
        return;
    const auto& [keys2, pris, pubs] = *chosen;
    // The session's state_changed shows the new paths in buttons and titles.
    session_.set_paths(keys2, pris, pubs);
    emit paths_changed();
    emit info(QStringLiteral("Configuration updated successfully:\nEncrypted file: %1\nPrivate key "
                             "path: %2\nPublic key path: %3\n")
                  .arg(keys2, pris, pubs));
    emit log(QStringLiteral("Configuration updated successfully"));
    // Checking a pair needs both halves; with one path empty the check is left out.
    if (!pris.isEmpty() && !pubs.isEmpty())
        session_.verify_keys();
}

void VaultFlows::configure_paths() {
    const auto chosen = ask_paths(session_.vault_path());
    if (!chosen)
        return;
    const auto& [keys2, pris, pubs] = *chosen;
    // While a vault is open its file stays the configured one, and the vault path chosen in the
    // dialog is not used: only the keys change. The message names only the keys for the same
    // reason.
    if (session_.is_open()) {
        session_.set_paths(session_.vault_path(), pris, pubs);
        emit info(
            QStringLiteral("Configuration updated:\nPrivate key path: %1\nPublic key path: %2")
                .arg(pris, pubs));
    } else {
        session_.set_paths(keys2, pris, pubs);
        emit info(QStringLiteral("Configuration updated:\nEncrypted file: %1\nPrivate key path: "
                                 "%2\nPublic key path: %3")
                      .arg(keys2, pris, pubs));
    }
    emit log(QStringLiteral("Configuration updated"));
    emit paths_changed();
    if (!pris.isEmpty() && !pubs.isEmpty())
        session_.verify_keys();
}

// ---- read --------------------------------------------------------------------------------

void VaultFlows::read(WhenBusy when_busy) {
    // Set before the checks, so that even a read refused for missing paths keeps unlock_at_start
    // from starting another.
    read_asked_ = true;
    if (session_.vault_path().isEmpty() || session_.private_key_path().isEmpty()) {
        Prompts::warning(parent_, QStringLiteral("Error"),
                         QStringLiteral("Please configure file paths first"));
        return;
    }
    if (!QFileInfo::exists(session_.vault_path())) {
        Prompts::warning(parent_, QStringLiteral("Error"),
                         QStringLiteral("Password file does not exist"));
        return;
    }
    // A passphrase the key is known to need is asked for first: no try without it.
    if (passphrase_needed_first()) {
        // The answer comes in the callback, so this call returns after asking. The flag only picks
        // the wording, for a vault that was locked or for a key with a passphrase of its own.
        ask_passphrase(
            ask_passphrase_to_read_
                ? QStringLiteral("The vault was locked. Type the passphrase of the private key "
                                 "and press Enter to read it again.")
                : QStringLiteral("The private key has a passphrase of its own. Type it and "
                                 "press Enter to read the password file."),
            [this, when_busy](const std::optional<QString>& passphrase) {
                // reading_ is not set yet at this point, so there is nothing to end, only to
                // report.
                if (!passphrase) {
                    emit log(QStringLiteral("Reading cancelled: no passphrase was given"));
                    emit status(QStringLiteral("Password file not read"));
                    return;
                }
                // A vault opened while the question waited (a new one) is not read over.
                if (session_.has_document()) {
                    emit log(QStringLiteral("Reading cancelled: a password file was opened "
                                            "meanwhile"));
                    return;
                }
                session_.set_passphrase(*passphrase);
                ask_passphrase_to_read_ = false;
                // Starts again from the top, now with the passphrase set: the paths and the file
                // are checked anew, since they may have changed while the question waited.
                read(when_busy);
            });
        return;
    }
    // A lock that comes while the read waits (a question, the key, a task) cancels it.
    const int locks = session_.locks();
    // The box has a single button and changes nothing; it only tells the user that the read will
    // wait. With Queue it is left out.
    if (when_busy == WhenBusy::Ask && session_.busy()) {
        Prompts::question(parent_, QStringLiteral("Thread Running"),
                          QStringLiteral("Initial operation is in progress, passwords will be read "
                                         "automatically after completion"),
                          QMessageBox::Yes, QMessageBox::Yes);
        // A lock can come while the box stands open.
        if (locked_since(locks))
            return;
    }
    // Queued behind a running task; the window goes on at once, "Read" disabled meanwhile.
    reading_ = true;
    if (!session_.passphrase())
        emit key_opening();
    // The lambda runs only once the key is open, perhaps after several passphrases. A cancel, a
    // lock or another failure ends the reading without calling it.
    open_key_then(locks, [this] {
        session_.read([this](const VaultSession::Outcome& outcome) {
            if (outcome.closed)
                emit log(QStringLiteral("Reading cancelled: the vault was locked meanwhile"));
            // Comes before the offers below, whose boxes can wait for long: the window should not
            // count as reading all that time.
            end_reading();
            // An ok outcome is not enough, as the offers need a vault that is still open.
            if (outcome.ok && session_.is_open()) {
                emit vault_read();
                offer_recovery();
                // Asked again, because the vault can be locked while the recovery box waits. A
                // vault with unsaved changes, such as recovered ones, gets no offer to merge
                // copies.
                if (session_.is_open() && !session_.modified())
                    offer_conflict_copies();
            }
        });
    });
    // Announces the reading_ set above; end_reading sends the same signal when it is over.
    emit state_changed();
}

// Also called through locked_since when a lock came during the busy box, before reading_ was set.
// Then the flag stays false and only the signal goes out.
void VaultFlows::end_reading() {
    reading_ = false;
    emit state_changed();
}

// More than a test: on a lock it also logs the cancel and ends the reading, so the caller must
// simply return. Comparing counts notices a lock even if a vault has been opened again since:
// taken at 3 and found at 4, the read is dropped.
bool VaultFlows::locked_since(int locks) {
    if (session_.locks() == locks)
        return false;
    emit log(QStringLiteral("Reading cancelled: the vault was locked meanwhile"));
    end_reading();
    return true;
}

// Calls itself again for each new passphrase until the key opens or the user gives up. locks is
// passed on unchanged, so a lock during any of the rounds is noticed, not just one in the last.
void VaultFlows::open_key_then(int locks, const std::function<void()>& then) {
    session_.import_key([this, locks, then](const VaultSession::Outcome& opened) {
        if (locked_since(locks))
            return;
        if (opened.ok) {
            // The key has just opened, so whether a passphrase was set at this moment tells
            // whether it is known to need one.
            emit key_passphrase_known(session_.private_key_path(),
                                      session_.passphrase().has_value());
            then();
            return;
        }
        // Any other failure was shown in the error box.
        if (!opened.wrong_passphrase) {
            // Without this the window would go on showing a read that is no longer under way.
            end_reading();
            return;
        }
        // The key needs a passphrase that is not known, or the one given was wrong: ask for
        // it, and again after every wrong one. It is kept in memory only.
        emit log(QStringLiteral("The private key needs its passphrase"));
        // Noted before asking, because the answer sets a passphrase and the test after the
        // question could then give another result.
        const bool tried_without = !session_.passphrase();
        ask_passphrase(
            session_.passphrase() ? QStringLiteral("The passphrase did not open the private key "
                                                   "(or the key file is damaged). Type it again "
                                                   "and press Enter.")
                                  : QStringLiteral("The private key has a passphrase of its own. "
                                                   "Type it and press Enter."),
            [this, locks, then](const std::optional<QString>& passphrase) {
                if (locked_since(locks))
                    return;
                if (!passphrase) {
                    // The wrong passphrase is forgotten on a cancel, so that the next read does
                    // not try it again.
                    session_.set_passphrase(std::nullopt);
                    emit log(QStringLiteral("Reading cancelled: no passphrase was given"));
                    emit status(QStringLiteral("Password file not read"));
                    end_reading();
                    return;
                }
                session_.set_passphrase(*passphrase);
                ask_passphrase_to_read_ = false;
                // Tries the new passphrase; if it is wrong too, the import's callback asks once
                // more, this time with the wording for a wrong one.
                open_key_then(locks, then);
            });
        // The next read asks at once instead of trying without a passphrase again.
        if (tried_without)
            emit key_passphrase_known(session_.private_key_path(), true);
    });
}

// Only the first kept file is handled in each call, and one left for later stays on disk to be
// found again by a later read.
void VaultFlows::offer_recovery() {
    const QStringList kept_files = VaultSession::recovery_files(session_.vault_path());
    if (kept_files.isEmpty())
        return;
    // The oldest first; the next Read offers the next one.
    const QString kept = kept_files.first();
    // Taken before the box, so that changes kept for one vault are not opened over another that
    // came meanwhile.
    const OpenVault opened = session_.current();
    emit log(QStringLiteral("Changes kept by an earlier lock were found: %1").arg(kept));
    const int choice = Prompts::of(parent_).choose(
        parent_, Prompts::Icon::Question, QStringLiteral("Recovered Changes"),
        QStringLiteral("When the vault was last locked, its unsaved changes could not be written "
                       "to the password file. They were kept, sealed like the vault, in\n%1\n\n"
                       "Open Them: show those changes in place of what the file holds now; they "
                       "stay unsaved, and Save asks before it replaces the file\n"
                       "Keep for Later: leave them where they are\n"
                       "Delete: remove them for good")
            .arg(kept),
        {{QStringLiteral("Open Them"), QMessageBox::AcceptRole},
         {QStringLiteral("Keep for Later"), QMessageBox::RejectRole},
         {QStringLiteral("Delete"), QMessageBox::DestructiveRole}},
        1, 1);
    // Only "Open Them" (0) and "Delete" (2) act; any other result leaves the file where it is.
    if (choice != 0 && choice != 2)
        return;
    if (!still_open(opened, QStringLiteral("The recovered changes were left as they are")))
        return;
    if (choice == 2) {
        // Here and for opening the changes below, only success is logged.
        session_.discard_recovery(kept, [this, kept](const VaultSession::Outcome& removed) {
            if (removed.ok)
                emit log(QStringLiteral("Recovered changes removed: %1").arg(kept));
        });
        return;
    }
    session_.take_recovery(kept, [this](const VaultSession::Outcome& taken) {
        if (taken.ok)
            emit log(QStringLiteral("The recovered changes are open, not saved yet"));
    });
}

// ---- new vault ---------------------------------------------------------------------------

void VaultFlows::create_new_file(const std::function<void()>& created) {
    // Kept in a member because the way to the finished file runs through several boxes and
    // callbacks. A second call before the file is made replaces the first one's function.
    on_created_ = created;
    if (!session_.busy()) {
        start_new_file();
        return;
    }
    emit log(QStringLiteral("New Password File opens when the running task has ended"));
    // A save or another task still running is let finish first, so start_new_file looks at the
    // modified state it leaves behind.
    session_.when_idle([this] { start_new_file(); });
}

void VaultFlows::start_new_file() {
    // A vault open now keeps its configured file, even when the save below closes it.
    const bool vault_was_open = session_.is_open();
    if (session_.modified()) {
        const Unsaved answer =
            ask_unsaved(QStringLiteral("Unsaved Data"), unsaved_before_new_file_question());
        // Nothing has been changed up to here, so a cancel just leaves.
        if (answer == Unsaved::Cancel)
            return;
        // The lock has taken over the question of the unsaved changes, so the file dialog must
        // wait until the lock has done its work.
        if (answer == Unsaved::TakenByLock) {
            after_lock([this, vault_was_open] { choose_new_file(vault_was_open); });
            return;
        }
        if (answer == Unsaved::Save) {
            // Tested before saving is begun; writable_or_say tells the user itself.
            if (!writable_or_say())
                return;
            // The file dialog opens only after a save that succeeded. After a failed one the flow
            // stops, so the unsaved changes are not left behind for a new file.
            save([this, vault_was_open](bool written) {
                if (written)
                    choose_new_file(vault_was_open);
            });
            return;
        }
    }
    // Reached with nothing unsaved, or when the user chose to go on without saving.
    choose_new_file(vault_was_open);
}

// Picks the name, makes sure there are keys, asks before replacing a file, then creates it.
// vault_was_open is the state before any save or lock: it keeps a vault that has just been closed
// from losing its configured path to the new file.
void VaultFlows::choose_new_file(bool vault_was_open) {
    // Precise to the minute, so two files begun within the same minute are offered the same name.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    QString file = Prompts::of(parent_).save_file(
        parent_, QStringLiteral("Create New Password File"),
        desktop_folder() + QStringLiteral("/New-Password-File-%1.tsp").arg(stamp),
        QStringLiteral("Tessarin Files (*.tsp)"));
    if (file.isEmpty())
        return;
    // Done before the check for an existing file, so that the check looks at the name that will be
    // written.
    file = with_extension(file, QStringLiteral(".tsp"));

    // Either path missing counts: a vault needs the public key to be sealed and the private one to
    // be read.
    const bool keys_missing =
        session_.private_key_path().isEmpty() || session_.public_key_path().isEmpty();
    // An open vault keeps the keys it was read with unless it has none.
    if (generated_keys_ && (!vault_was_open || keys_missing)) {
        // The keys just generated seal the new vault: nothing to browse for again.
        const GeneratedKeys keys = take_generated_keys();
        const QString& pris = keys.private_key;
        const QString& pubs = keys.public_key;
        // Only the keys are set here. The session keeps its vault path for now, since the user can
        // still refuse to replace an existing file.
        session_.set_paths(session_.vault_path(), pris, pubs);
        emit paths_changed();
        emit info(QStringLiteral("Configuration updated:\nEncrypted file: %1\nPrivate key path: "
                                 "%2\nPublic key path: %3")
                      .arg(file, pris, pubs));
        emit log(QStringLiteral("Configuration updated: the new password file uses the key pair "
                                "just generated"));
        session_.verify_keys();
    } else if (keys_missing) {
        // The dialog is shown with the new file's path, not the session's.
        const auto chosen = ask_paths(file);
        // Without keys nothing can be sealed, so a cancel ends the whole creation, not just the
        // dialog.
        if (!chosen) {
            Prompts::warning(
                parent_, QStringLiteral("Error"),
                QStringLiteral("Missing key file paths, unable to create password file"));
            return;
        }
        const auto& [chosen_vault, pris, pubs] = *chosen;
        // The vault file picked in the dialog is the one to create.
        if (!chosen_vault.isEmpty())
            file = with_extension(chosen_vault, QStringLiteral(".tsp"));
        // As above, only the keys are set; the name picked for the new file stays in the local
        // variable.
        session_.set_paths(session_.vault_path(), pris, pubs);
        emit paths_changed();
        emit info(QStringLiteral("Configuration updated:\nEncrypted file: %1\nPrivate key path: "
                                 "%2\nPublic key path: %3")
                      .arg(file, pris, pubs));
        emit log(QStringLiteral("Configuration updated"));
        session_.verify_keys();
    }

    // Only a file that is there already can be lost: a new name needs no second question.
    if (QFileInfo::exists(file)) {
        const QString confirm =
            QStringLiteral("Are you sure you want to create a new password file?\nFile path: "
                           "%1\nThis will overwrite existing file if it exists.\n\nA file "
                           "already exists at this path. If it is a password file, it will be "
                           "replaced by a new, empty one and every password in it will be lost.")
                .arg(file);
        const auto answer = Prompts::question(parent_, QStringLiteral("Confirm Creation"), confirm,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Only the creation is dropped. Keys set above stay configured.
        if (answer != QMessageBox::Yes)
            return;
    }
    emit log(QStringLiteral("Starting to create new password file: %1").arg(file));
    emit status(QStringLiteral("Creating new password file..."));
    // Both tests are needed: the first is the state at the start, the second notices a vault
    // opened while the boxes waited. In either case the configured path belongs to that vault and
    // is left alone.
    if (!vault_was_open && !session_.is_open()) {
        session_.set_vault_path(file);
        emit paths_changed();
    }
    // Compared in the callback with the session's path, so the new file is opened only if no other
    // vault has been configured while it was being made.
    const QString created_path = file;
    session_.create(
        file, [this, vault_was_open, created_path](const VaultSession::Outcome& created) {
            emit status(QStringLiteral("New password file creation completed"));
            emit log(QStringLiteral("New password file creation completed"));
            // The exchange empties the member, so the function runs at most once. After a failed
            // creation it is dropped without being called.
            if (const auto then = std::exchange(on_created_, nullptr); then && created.ok)
                then();
            session_.load_list(session_.current());
            emit state_changed();
            // A vault made while none was open is opened at once: its first entry can
            // be typed without a Read first.
            if (created.ok && !vault_was_open && !session_.is_open() &&
                session_.vault_path() == created_path)
                read(WhenBusy::Queue);
        });
}
