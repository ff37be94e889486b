// Earlier versions, merging a second copy, copies a sync tool left, and another program's
// write noticed while the vault is open.
#include "app/Settings.h"
#include "app/VaultFlows.h"
#include "prompts/Prompts.h"
#include "vault/base/TaskError.h"
#include "vault/exchange/Merge.h"
#include "views/EarlierVersionsDialog.h"

#include <QDialog>
#include <QFileInfo>
#include <QLocale>

namespace {

// Puts earlier versions of the vault file back and merges entries from other files into the open
// vault. A file picked by hand, a sync tool's copy and a vault file written by another program all
// enter at merge_file, which asks the session for a plan. When the source needs another key or
// passphrase, ask_merge_key adds it to the MergeSource and calls merge_file again; a finished plan
// goes to preview_merge, which applies it once the user agrees. The OpenVault taken at the start
// is handed through all these steps and tested after the waits. Restoring settles unsaved changes,
// waits until the session is idle, closes the vault and reads it again.
const QString merge_title = QStringLiteral("Merge From Another File");
constexpr int preview_most = 30;

} // namespace

// ---- earlier versions ------------------------------------------------------------------------

void VaultFlows::show_earlier_versions() {
    // Needs only a configured path, not an open vault. The copy is what the dialog and the restore
    // work with, even if the session's path changes while the list is read.
    const QString vault = session_.vault_path();
    if (vault.isEmpty()) {
        Prompts::warning(parent_, QStringLiteral("Error"),
                         QStringLiteral("Please configure file paths first"));
        return;
    }
    // Carries the result from the task to the callback. When listing throws, the list stays empty
    // and error says why.
    struct Found {
        std::vector<versions::Version> list;
        int kept = versions::default_kept;
        QString error;
    };
    auto found = std::make_shared<Found>();
    session_.run_off_thread(
        QStringLiteral("Reading the earlier versions..."),
        [vault, found] {
            found->kept = settings::versions_kept();
            try {
                found->list = versions::list(vault);
            } catch (const TaskError& e) {
                found->error = e.text();
            }
        },
        [this, vault, found](const VaultSession::Outcome&) {
            // An error ends the flow here, so the dialog never shows an empty list in place of a
            // failed one.
            if (!found->error.isEmpty()) {
                Prompts::warning(parent_, QStringLiteral("Earlier Versions"), found->error);
                return;
            }
            EarlierVersionsDialog dialog(vault, found->list, found->kept, parent_);
            const int code = Prompts::of(parent_).run_dialog(dialog);
            // Stands before the test of the dialog's result, so a changed number is saved even
            // when the dialog is cancelled. An unchanged number is not written.
            if (dialog.kept() != found->kept) {
                try {
                    settings::save_versions_kept(dialog.kept());
                    emit log(QStringLiteral("Earlier versions to keep: %1").arg(dialog.kept()));
                } catch (const TaskError& e) {
                    // Only logged: a number that could not be saved does not stop the restore
                    // chosen in the same dialog.
                    emit log(QStringLiteral("The number of versions to keep was not saved: %1")
                                 .arg(e.text()));
                }
            }
            if (code != QDialog::Accepted)
                return;
            // An accepted dialog without a chosen version restores nothing.
            if (const auto chosen = dialog.chosen())
                restore_version(vault, *chosen);
        });
}

// The nested callbacks capture the path and the version by value, because these references need
// not last until a save or a running task has ended.
void VaultFlows::restore_version(const QString& vault, const versions::Version& version) {
    const auto answer = Prompts::question(
        parent_, QStringLiteral("Restore Earlier Version"),
        QStringLiteral("Put the version replaced on %1 (%2) back in place of\n%3?\n\nWhat the "
                       "file holds now is kept as an earlier version, so this can be undone. An "
                       "open vault is closed first.")
            .arg(versions::replaced_text(version), QLocale().formattedDataSize(version.size),
                 vault),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Unsaved changes are saved or left first (the usual question), and the vault closed.
    settle_unsaved(QStringLiteral("Restore Earlier Version"), [this, vault, version] {
        session_.when_idle([this, vault, version] {
            // The session is given only the version's path, so it must still point at the file
            // this version came from. Otherwise the version could replace a different vault.
            if (session_.vault_path() != vault) {
                emit log(QStringLiteral("Nothing was restored: the password file changed "
                                        "meanwhile"));
                return;
            }
            // Noted before the vault is closed, since it decides afterwards whether the restored
            // file is read again.
            const bool was_open = session_.has_document();
            if (was_open)
                close_now();
            emit log(QStringLiteral("Restoring the version replaced on %1...")
                         .arg(versions::replaced_text(version)));
            session_.restore_version(version.path,
                                     [this, was_open](const VaultSession::Outcome& restored) {
                                         if (!restored.ok)
                                             return; // the error box has said why
                                         emit status(QStringLiteral("Earlier version restored"));
                                         // Queue skips the box that read() shows for a busy
                                         // session when called with Ask.
                                         if (was_open)
                                             read(WhenBusy::Queue);
                                     });
        });
    });
}

// ---- merging -----------------------------------------------------------------------------------

void VaultFlows::merge_from_file() {
    if (!require_document())
        return;
    const OpenVault opened = session_.current();
    const QString file =
        Prompts::of(parent_).open_file(parent_, QStringLiteral("Select Password File to Merge"),
                                       QFileInfo(session_.vault_path()).absolutePath(),
                                       QStringLiteral("Tessarin Files (*.tsp);;All Files (*.*)"));
    if (file.isEmpty() || !still_open(opened, QStringLiteral("Nothing was merged")))
        return;
    // The first try names neither a key nor a passphrase, so it is made with the vault's own
    // private key.
    merge_file(file, opened, {file, {}, std::nullopt});
}

// One attempt at a plan. It may run several times for the same file, each time with a fuller
// source but with the same opened, so a lock during any of the questions ends the merge.
void VaultFlows::merge_file(const QString& file, const OpenVault& opened,
                            const VaultSession::MergeSource& source) {
    emit log(QStringLiteral("Reading %1 to merge...").arg(file));
    session_.plan_merge(
        opened, source,
        [this, file, opened, source](const VaultSession::Outcome& read,
                                     std::shared_ptr<const merge::Plan> plan) {
            if (!still_open(opened, QStringLiteral("Nothing was merged")))
                return;
            // Tested before the general failure below, which would end the merge: these two can be
            // put right by the user. The flag passed on tells ask_merge_key which of them it was.
            if (read.key_mismatch || read.wrong_passphrase) {
                ask_merge_key(file, opened, source, read.wrong_passphrase);
                return;
            }
            // A missing plan counts as a failure even when the outcome is ok, as preview_merge
            // reads the plan without testing it.
            if (!read.ok || !plan) {
                Prompts::warning(
                    parent_, merge_title,
                    then_sentence(QStringLiteral("%1 cannot be merged: %2").arg(file, read.error),
                                  QStringLiteral("Nothing was changed.")));
                return;
            }
            preview_merge(opened, plan);
        });
}

// The source is a copy, so the key and passphrase filled in here reach only the next attempt.
void VaultFlows::ask_merge_key(const QString& file, const OpenVault& opened,
                               VaultSession::MergeSource source, bool wrong_passphrase) {
    // Decides whether a key file has to be chosen. First mismatch: no path yet, so the explanation
    // and then the file dialog. A chosen key that does not fit either: the file dialog alone. A
    // chosen key with a wrong passphrase: the block is skipped and only the passphrase is asked
    // for.
    if (!wrong_passphrase || source.private_key_path.isEmpty()) {
        if (source.private_key_path.isEmpty()) {
            const int choice = Prompts::of(parent_).choose(
                parent_, Prompts::Icon::Question, merge_title,
                QStringLiteral("%1 was sealed for another key pair: the vault's private key does "
                               "not open it. Choose the private key that does.")
                    .arg(file),
                {{QStringLiteral("Choose Key..."), QMessageBox::AcceptRole},
                 {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                0, 1);
            if (choice != 0 || !still_open(opened, QStringLiteral("Nothing was merged")))
                return;
        }
        source.private_key_path = Prompts::of(parent_).open_file(
            parent_, QStringLiteral("Select Private Key of the Other File"),
            QFileInfo(file).absolutePath(),
            QStringLiteral("Private Key Files (*.tskey);;All Files (*.*)"));
        if (source.private_key_path.isEmpty() ||
            !still_open(opened, QStringLiteral("Nothing was merged")))
            return;
    }
    // Gives an empty optional when cancelled and an empty string when the field is left blank;
    // these are different answers.
    const auto passphrase = Prompts::of(parent_).ask_secret(
        parent_, QStringLiteral("Key Passphrase"),
        QStringLiteral("%1Passphrase of the private key\n%2\n(empty for the default):")
            .arg(wrong_passphrase ? QStringLiteral("The passphrase did not open the private key "
                                                   "(or the key file is damaged).\n\n")
                                  : QString(),
                 source.private_key_path));
    // Tests the optional, not the text: a blank answer goes on and stands for the default
    // passphrase.
    if (!passphrase || !still_open(opened, QStringLiteral("Nothing was merged")))
        return;
    source.passphrase = *passphrase;
    // Closes the loop with merge_file. It goes round again only after a new answer from the user,
    // and ends on a cancel, a closed vault, another error or a finished plan.
    merge_file(file, opened, source);
}

void VaultFlows::preview_merge(const OpenVault& opened,
                               const std::shared_ptr<const merge::Plan>& plan) {
    // Built once for both boxes below, the one with nothing to add and the one that asks.
    const QString lines = merge::preview_lines(*plan, preview_most).join(QLatin1Char('\n'));
    // Ends without calling the session, so a merge that adds nothing does not leave the vault
    // unsaved.
    if (plan->adding.empty()) {
        emit log(QStringLiteral("Nothing to merge from %1: the vault holds all %2 of its entries")
                     .arg(plan->source)
                     .arg(plan->present.size()));
        Prompts::information(parent_, merge_title,
                             QStringLiteral("The vault already holds every entry of %1; nothing "
                                            "was changed.\n\n%2")
                                 .arg(plan->source, lines));
        return;
    }
    const int choice = Prompts::of(parent_).choose(
        parent_, Prompts::Icon::Question, merge_title,
        QStringLiteral("Merging adds the entries below to the open vault; nothing is removed or "
                       "changed. The vault is then unsaved until you save it.\n\n%1")
            .arg(lines),
        {{QStringLiteral("Merge"), QMessageBox::AcceptRole},
         {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
        1, 1);
    if (choice != 0 || !still_open(opened, QStringLiteral("Nothing was merged")))
        return;
    // The callback holds the plan for its count, and the session gets the same read-only plan that
    // was previewed, so what is added is what the user saw.
    session_.apply_merge(opened, plan, [this, plan](const VaultSession::Outcome& merged) {
        if (ended_closed(merged, QStringLiteral("Nothing was merged")))
            return;
        if (merged.ok)
            emit status(
                QStringLiteral("Merged %1 entries; save to keep them").arg(plan->adding.size()));
    });
}

// ---- copies left by sync tools, and another program's write --------------------------------

void VaultFlows::offer_conflict_copies() {
    const QStringList copies = merge::conflict_copies(session_.vault_path());
    // With nothing open there is no vault to merge into, so the copies are not even logged.
    if (copies.isEmpty() || !session_.has_document())
        return;
    const OpenVault opened = session_.current();
    emit log(QStringLiteral("Copies of the password file left by a sync tool were found: %1")
                 .arg(copies.join(QStringLiteral(", "))));
    const int choice = Prompts::of(parent_).choose(
        parent_, Prompts::Icon::Question, QStringLiteral("Copies Beside the Password File"),
        QStringLiteral("A sync tool left these copies of the password file beside it:\n%1\n\n"
                       "Merge adds the entries they hold that the open vault lacks, after a "
                       "preview; nothing is removed. The copies themselves stay where they "
                       "are.")
            .arg(copies.join(QLatin1Char('\n'))),
        {{QStringLiteral("Merge"), QMessageBox::AcceptRole},
         {QStringLiteral("Not Now"), QMessageBox::RejectRole}},
        0, 1);
    if (choice != 0 || !still_open(opened, QStringLiteral("Nothing was merged")))
        return;
    // Each copy takes its own way through merge_file, with its own preview. A key chosen for one
    // is not carried over to the next, and cancelling one leaves the others to go on.
    for (const QString& copy : copies)
        merge_file(copy, opened, {copy, {}, std::nullopt});
}

void VaultFlows::changed_outside(const QString& path) {
    const QString line =
        QStringLiteral("The password file was changed by another program: %1").arg(path);
    // Told even when no vault is open; only the question below needs one.
    emit log(line);
    emit info(line);
    if (!session_.has_document())
        return;
    const OpenVault opened = session_.current();
    const int choice = Prompts::of(parent_).choose(
        parent_, Prompts::Icon::Warning, QStringLiteral("Password File Changed Outside"),
        QStringLiteral("Another program has written\n%1\nsince it was read here. Saving now "
                       "would ask before it replaces that change.\n\n"
                       "Merge Their Entries: add what the file holds now and the open vault "
                       "lacks (after a preview), then save\n"
                       "Read Again: show what the file holds now%2\n"
                       "Later: leave both as they are")
            .arg(path, session_.modified()
                           ? QStringLiteral(" (the unsaved changes here are asked about first)")
                           : QString()),
        {{QStringLiteral("Merge Their Entries"), QMessageBox::AcceptRole},
         {QStringLiteral("Read Again"), QMessageBox::ActionRole},
         {QStringLiteral("Later"), QMessageBox::RejectRole}},
        0, 2);
    // "Later" is index 2 and leaves at the first test, without the still_open text. Only 0 and 1
    // go on to ask whether the vault is still there.
    if ((choice != 0 && choice != 1) ||
        !still_open(opened, QStringLiteral("The other program's change was left as it is")))
        return;
    if (choice == 0) {
        // The source is the vault's own file: its present content is compared with the entries in
        // memory, which have not seen the other program's write.
        merge_file(path, opened, {path, {}, std::nullopt});
        return;
    }
    settle_unsaved(QStringLiteral("Read Again"), [this, opened] {
        session_.when_idle([this, opened] {
            // Tested a second time, because settling the changes and waiting for the session leave
            // time for a lock or another vault.
            if (!still_open(opened, QStringLiteral("The file was not read again")))
                return;
            // Has to come before the read: where a passphrase must be typed first, read() gives up
            // if a document is still in memory.
            close_now();
            read(WhenBusy::Queue);
        });
    });
}
