// The flows of single entries (decrypt, add, enable or disable, delete) and of CSV files in
// and out of the open vault: File, "Import CSV..." and "Export CSV...". A file to import is read
// and parsed away from the interface thread, a preview says what will be imported, and the
// session adds the rows (unsaved until Save) or writes the export.
#include "app/VaultFlows.h"

#include "prompts/Prompts.h"
#include "vault/base/FileHelpers.h"
#include "vault/base/Secrets.h"
#include "vault/exchange/Csv.h"
#include "vault/exchange/CsvExchange.h"
#include "vault/storage/OutsideFile.h"

#include <QFile>
#include <memory>

// Runs the actions on single entries and the import and export of CSV files against the vault that
// session_ holds. Nearly all of them first ask for an open document, check what was typed, then
// start a session call whose callback reports the end. A flow that waits on a box or a task takes
// an OpenVault beforehand and tests it with still_open afterwards, so that an answer is not
// applied to another vault. ParsedCsv travels through the import in a shared pointer: the parse
// fills the rows or the error, the comparison fills held, and preview_import reads them and moves
// the rows into the session.
struct VaultFlows::ParsedCsv {
    csv::Import rows;
    int held = 0;  // rows the vault holds already (left out by the import)
    QString error; // why the file is refused
};

namespace {

// held must count rows out of this same list, because the subtraction is unsigned: 12 entries with
// 5 held show "Rows to import: 7", while a held above 12 would wrap round to a huge number.
QString preview_text(const QString& file, const csv::Import& rows, int held) {
    QString text = QStringLiteral("%1\n\nRows to import: %2\n")
                       .arg(file)
                       .arg(rows.entries.size() - size_t(held));
    if (held > 0)
        text += QStringLiteral("Rows the vault holds already: %1 (left out)\n").arg(held);
    text += QStringLiteral("Columns: %1\n").arg(rows.mapping.join(QStringLiteral(", ")));
    text += rows.left_out.isEmpty()
                ? QStringLiteral("Columns left out: none\n")
                : QStringLiteral("Columns left out: %1\n").arg(rows.left_out.join(", "));
    if (!rows.skipped.empty()) {
        // The count covers all the skipped rows, also those that the list below cuts off.
        text += QStringLiteral("Rows skipped: %1\n").arg(rows.skipped.size());
        int shown = 0;
        for (const csv::Skipped& s : rows.skipped) {
            // Ten skipped rows are listed. With 12 of them the eleventh pass raises shown to 11,
            // adds the dots and stops.
            if (++shown > 10) {
                text += QStringLiteral("  ...\n");
                break;
            }
            text += QStringLiteral("  line %1: %2\n").arg(s.line).arg(s.why);
        }
    }
    text += QStringLiteral("\nRows the vault already holds (same account, purpose and password) "
                           "are left out. The imported entries stay unsaved until you save.");
    return text;
}

} // namespace

// On false the user has been told already, by a box and in the status line, so a caller just
// returns.
bool VaultFlows::require_document() {
    if (session_.has_document())
        return true;
    Prompts::warning(parent_, QStringLiteral("Error"),
                     QStringLiteral("Please read the password file first"));
    emit status(QStringLiteral("Error! Please read the password file first"));
    return false;
}

// The typed list holds the account, the password and two optional texts, in this order. When there
// is no document or a required text is empty, the method returns without calling done; a caller
// can't count on done for its cleanup.
void VaultFlows::add_entry(const QStringList& typed, const QString& start_log,
                           const QString& start_status, const VaultSession::Done& done) {
    if (!require_document())
        return;
    // QStringList::value gives an empty string past the end of the list, so a list with the
    // account alone is refused below for its missing password instead of being read out of range.
    const QString account = typed.value(0);
    const QString password = typed.value(1);
    if (account.isEmpty() || password.isEmpty()) {
        Prompts::warning(parent_, QStringLiteral("Warning"),
                         QStringLiteral("Account and password cannot be empty"));
        return;
    }
    // Only the two optional texts go through this: a typed list of account and password alone is
    // added with "---" for both of the others.
    const auto or_dashes = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("---") : text;
    };
    // Sent only after the checks, so that refused input doesn't announce a start.
    emit log(start_log);
    emit status(start_status);
    session_.add(session_.current(), account, password, or_dashes(typed.value(2)),
                 or_dashes(typed.value(3)), done);
}

// ---- entries -------------------------------------------------------------------------------

namespace {

// The entry of a number as typed; a warning (the task's own words) when it names no entry at
// all.
std::optional<EntryId> typed_entry(QWidget* parent, const VaultSession& session,
                                   const QString& typed) {
    // Reading the number and looking it up share one try, so a TaskError from either ends in the
    // same warning and an empty result.
    try {
        return session.id_at(entry_number(typed));
    } catch (const TaskError& e) {
        Prompts::warning(parent, QStringLiteral("Warning"), e.text());
        return std::nullopt;
    }
}

} // namespace

// The session gets the entry's id, not its number; the number is kept by the callback only for its
// message.
void VaultFlows::decrypt(int number) {
    if (!require_document())
        return;
    session_.decrypt(session_.current(), session_.id_at(number),
                     [this, number](const VaultSession::Outcome& outcome) {
                         ended_closed(outcome,
                                      QStringLiteral("Entry %1 was not opened").arg(number));
                     });
}

// used runs once the session has answered, whether the entry was added or not. It does not run
// when add_entry refuses the input or when ended_closed has dealt with the outcome.
void VaultFlows::add(const QStringList& typed, const std::function<void()>& used) {
    add_entry(typed, QStringLiteral("Starting to add new password..."),
              QStringLiteral("Adding password..."),
              [this, used](const VaultSession::Outcome& outcome) {
                  // Has to come first: when it returns true, neither the messages nor used may
                  // follow.
                  if (ended_closed(outcome, QStringLiteral("The password was not added")))
                      return;
                  if (outcome.ok) {
                      emit status(QStringLiteral("Password added, not saved yet"));
                      emit log(QStringLiteral("Password added, not saved yet: Save (Ctrl+S) "
                                              "writes it to the file"));
                  }
                  // Callers may pass no function, and calling an empty std::function throws.
                  if (used)
                      used();
              });
}

// An action of 0 means that nothing was selected. 1 enables the entry and any other value disables
// it.
void VaultFlows::set_enabled(const QString& index, int action, const std::function<void()>& used) {
    if (!require_document())
        return;
    if (index.isEmpty() || action == 0) {
        Prompts::warning(parent_, QStringLiteral("Warning"),
                         QStringLiteral("Please enter index and select action"));
        return;
    }
    // An empty id means the warning has been shown by typed_entry, so nothing more is said here.
    const auto id = typed_entry(parent_, session_, index);
    if (!id)
        return;
    session_.set_enabled(session_.current(), *id, action == 1,
                         [this, used](const VaultSession::Outcome& outcome) {
                             // Unlike in add(), used runs before ended_closed and whatever the
                             // outcome was, also when the vault was closed.
                             if (used)
                                 used();
                             ended_closed(outcome, QStringLiteral("The status was not changed"));
                         });
}

void VaultFlows::remove(const QString& index, const std::function<void()>& used) {
    if (!require_document())
        return;
    if (index.isEmpty()) {
        Prompts::warning(parent_, QStringLiteral("Warning"),
                         QStringLiteral("Please enter the password index to delete"));
        return;
    }
    // The number is turned into an id before the question, so a bad number never reaches the
    // confirmation, and what is deleted later is the entry the number stood for when the user was
    // asked.
    const auto id = typed_entry(parent_, session_, index);
    if (!id)
        return;
    // Taken before the question opens, to tell afterwards whether the vault the user answered for
    // is still the open one.
    const OpenVault opened = session_.current();
    if (!Prompts::of(parent_).confirm_deletion(parent_, index))
        return;
    // A lock can close the vault while the question waits. Without this test the deletion would be
    // sent for a vault that is gone.
    if (!still_open(opened, QStringLiteral("Nothing was deleted")))
        return;
    session_.remove(opened, *id, [this, used](const VaultSession::Outcome& outcome) {
        if (used)
            used();
        ended_closed(outcome, QStringLiteral("Nothing was deleted"));
    });
}

// Asks for no document first, so calling it with nothing open shows no warning from here.
void VaultFlows::reload_list() {
    session_.load_list(session_.current());
}

// ---- CSV files -----------------------------------------------------------------------------

void VaultFlows::import_csv() {
    if (!require_document())
        return;
    // This one value goes through the file dialog, the parse and the comparison; each step tests
    // it before going on.
    const OpenVault opened = session_.current();
    const QString file =
        Prompts::of(parent_).open_file(parent_, QStringLiteral("Import CSV"), desktop_folder(),
                                       QStringLiteral("CSV Files (*.csv *.txt);;All Files (*)"));
    // A cancelled dialog gives an empty name. It is tested first, so a plain cancel ends without
    // the still_open text.
    if (file.isEmpty() || !still_open(opened, QStringLiteral("Nothing was imported")))
        return;
    emit log(QStringLiteral("Reading %1 for the import...").arg(file));
    // This function returns while the task still runs. The copies of the pointer in the lambdas
    // keep the result alive until the last step has used it.
    auto parsed = std::make_shared<ParsedCsv>();
    session_.run_off_thread(
        QStringLiteral("Reading the file to import..."),
        [file, parsed] {
            // Declared before its guard on purpose: locals are destroyed in reverse order, so the
            // guard ends while the buffer still exists, on the error paths too.
            QByteArray bytes;
            const secrets::WipeOnExit<QByteArray> wipe_bytes(bytes);
            // A refused file is kept as text for the callback to show, since the warning box
            // belongs on the interface thread.
            try {
                bytes = outside_file::read(file);
                parsed->rows = csv::import_entries(bytes);
            } catch (const csv::FormatError& e) {
                parsed->error = e.text();
            } catch (const TaskError& e) {
                parsed->error = e.text();
            }
        },
        [this, file, parsed, opened](const VaultSession::Outcome& read) {
            // A failure of the task itself takes the place of any parse error.
            if (!read.ok)
                parsed->error = read.error;
            if (!still_open(opened, QStringLiteral("Nothing was imported")))
                return;
            if (!parsed->error.isEmpty()) {
                // With an error set, preview_import only shows the refusal, so the comparison is
                // skipped.
                preview_import(file, parsed);
                return;
            }
            // The rows the vault holds already are not counted as rows to import.
            session_.read_off_thread(
                opened, QStringLiteral("Comparing the rows with the vault..."),
                [parsed](const Vault& document) {
                    // Called for the count it writes to held; the returned value is not used. The
                    // rows already held stay in the list until import_rows leaves them out.
                    csv_exchange::new_rows(&document, parsed->rows.entries, false, &parsed->held);
                },
                [this, file, parsed, opened](const VaultSession::Outcome& compared) {
                    if (!compared.ok)
                        parsed->error = compared.error;
                    if (still_open(opened, QStringLiteral("Nothing was imported")))
                        preview_import(file, parsed);
                });
        });
}

// The last step of the import. It shows the refusal, or asks and then hands the rows to the
// session.
void VaultFlows::preview_import(const QString& file, const std::shared_ptr<ParsedCsv>& parsed) {
    if (!parsed->error.isEmpty()) {
        Prompts::warning(
            parent_, QStringLiteral("Import CSV"),
            then_sentence(QStringLiteral("%1 cannot be imported: %2").arg(file, parsed->error),
                          QStringLiteral("Nothing was changed.")));
        return;
    }
    const OpenVault opened = session_.current();
    const int choice =
        Prompts::of(parent_).choose(parent_, Prompts::Icon::Question, QStringLiteral("Import CSV"),
                                    preview_text(file, parsed->rows, parsed->held),
                                    {{QStringLiteral("Import"), QMessageBox::AcceptRole},
                                     {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                                    1, 1);
    // Only the first button, index 0, goes on. A file without entries ends here too, whichever
    // button was pressed.
    if (choice != 0 || parsed->rows.entries.empty()) {
        emit log(QStringLiteral("Import cancelled, nothing was changed"));
        return;
    }
    // Every parsed row is held already, for example 5 of 5, so no import is started.
    if (parsed->rows.entries.size() == size_t(parsed->held)) {
        emit log(QStringLiteral("Nothing to import: the vault holds every row already"));
        emit status(QStringLiteral("Nothing to import"));
        return;
    }
    if (!still_open(opened, QStringLiteral("Nothing was imported")))
        return;
    // The size must be read before the entries are moved out below; after that it can't be relied
    // on.
    emit log(
        QStringLiteral("Importing %1 rows from %2...").arg(parsed->rows.entries.size()).arg(file));
    session_.import_rows(
        opened, std::move(parsed->rows.entries), VaultSession::Duplicates::LeaveOut,
        [this](const VaultSession::Outcome& outcome) {
            if (ended_closed(outcome, QStringLiteral("Nothing was imported")))
                return;
            // Reached when ended_closed returned false although the vault is closed: the rows went
            // in first and the lock followed, so "not saved yet" would be the wrong thing to say.
            if (outcome.closed) {
                emit log(QStringLiteral("The rows were imported before the lock came; the lock "
                                        "took them with the rest"));
                return;
            }
            emit status(outcome.ok ? QStringLiteral("Import completed, not saved yet")
                                   : QStringLiteral("Import failed"));
        });
}

void VaultFlows::export_csv() {
    if (!require_document())
        return;
    // Both the question and the file dialog can outlast the open vault, so each is followed by a
    // test of this value.
    const OpenVault opened = session_.current();
    const auto answer = Prompts::question(
        parent_, QStringLiteral("Export CSV"),
        QStringLiteral("The exported file holds every password in the clear: anyone who can "
                       "read it can read them all. Keep it safe and delete it when done.\n\n"
                       "Export now?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes || !still_open(opened, QStringLiteral("Nothing was exported")))
        return;
    const QString chosen = Prompts::of(parent_).save_file(
        parent_, QStringLiteral("Export CSV"), desktop_folder() + QStringLiteral("/passwords.csv"),
        QStringLiteral("CSV Files (*.csv)"));
    if (chosen.isEmpty() || !still_open(opened, QStringLiteral("Nothing was exported")))
        return;
    // The log and the export both use this name, not the one typed in the dialog.
    const QString file = with_extension(chosen, QStringLiteral(".csv"));
    emit log(QStringLiteral("Exporting the passwords to %1...").arg(file));
    session_.export_rows(opened, file, [this](const VaultSession::Outcome& outcome) {
        if (ended_closed(outcome, QStringLiteral("Nothing was exported")))
            return;
        emit status(outcome.ok ? QStringLiteral("Export completed")
                               : QStringLiteral("Export failed"));
    });
}
