// CSV files in and out of the open vault from the window: File, "Import CSV..." and
// "Export CSV...". The file is read and parsed away from the interface thread, a preview says
// what will be imported, and the session adds the rows (unsaved until Save) or writes the file.
#include "app/MainUI.h"

#include "prompts/Prompts.h"
#include "vault/Csv.h"
#include "vault/FileHelpers.h"
#include "vault/Secrets.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <memory>

namespace {

// Carries CSV rows between a file and the open vault. import_csv asks for a file and lets a reader
// thread fill one shared Parsed, with either error set or rows filled. Once the thread has
// finished, preview_import shows the text built by preview_text and, if the user agrees, moves the
// rows into the session. export_csv warns, asks for a file name and leaves the writing to the
// session. Both directions need an open document and learn the outcome through a callback that
// sets the status label.
struct Parsed {
    csv::Import rows;
    QString error; // why the file is refused
};

QString preview_text(const QString& file, const csv::Import& rows) {
    QString text = QStringLiteral("%1\n\nRows to import: %2\nColumns: %3\n")
                       .arg(file)
                       .arg(rows.entries.size())
                       .arg(rows.mapping.join(QStringLiteral(", ")));
    text += rows.left_out.isEmpty()
                ? QStringLiteral("Columns left out: none\n")
                : QStringLiteral("Columns left out: %1\n").arg(rows.left_out.join(", "));
    if (!rows.skipped.empty()) {
        text += QStringLiteral("Rows skipped: %1\n").arg(rows.skipped.size());
        int shown = 0;
        for (const csv::Skipped& s : rows.skipped) {
            // At most ten rows are listed. With 12 skipped rows the eleventh pass prints the dots
            // and leaves the loop, while the count above still says 12.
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

void MainUI::import_csv() {
    if (!require_document())
        return;
    const QString file =
        Prompts::of(this).open_file(this, QStringLiteral("Import CSV"), desktop_folder(),
                                    QStringLiteral("CSV Files (*.csv *.txt);;All Files (*)"));
    if (file.isEmpty())
        return;
    log_message(QStringLiteral("Reading %1 for the import...").arg(file));
    // Shared by the thread and the finished handler, so it lives until both have let go of it. The
    // thread writes it before finished is sent and the window reads it only afterwards, so no lock
    // is needed.
    auto parsed = std::make_shared<Parsed>();
    QThread* reader = QThread::create([file, parsed] {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            parsed->error = f.errorString();
            return;
        }
        QByteArray bytes = f.readAll();
        try {
            parsed->rows = csv::import_entries(bytes);
        } catch (const csv::FormatError& e) {
            parsed->error = e.text();
        }
        // Reached after a good parse and after a FormatError alike, because the catch does not
        // return. The raw bytes hold the passwords in the clear.
        secrets::wipe(bytes);
    });
    reader->setParent(this);
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    // With the window as context the lambda runs on the interface thread, where dialogs are
    // allowed, and not on the reader that emits finished.
    connect(reader, &QThread::finished, this,
            [this, file, parsed] { preview_import(file, parsed); });
    reader->start();
}

void MainUI::preview_import(const QString& file, const std::shared_ptr<void>& result) {
    // Parsed is local to this file, so the result travels as shared_ptr<void>. The cast must name
    // the very type import_csv created.
    auto parsed = std::static_pointer_cast<Parsed>(result);
    if (!parsed->error.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Import CSV"),
                         QStringLiteral("%1 cannot be imported: %2. Nothing was changed.")
                             .arg(file, parsed->error));
        return;
    }
    const int choice =
        Prompts::of(this).choose(this, Prompts::Icon::Question, QStringLiteral("Import CSV"),
                                 preview_text(file, parsed->rows),
                                 {{QStringLiteral("Import"), QMessageBox::AcceptRole},
                                  {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                                 1, 1);
    // Import is button 0. A file without a single usable row also ends here, even when Import was
    // pressed.
    if (choice != 0 || parsed->rows.entries.empty()) {
        log_message(QStringLiteral("Import cancelled, nothing was changed"));
        return;
    }
    // Asked a second time because the document may have been closed while the file was read or the
    // preview was open.
    if (!require_document())
        return;
    // Logged before the std::move below gives the entries away, so the count is still the full
    // one.
    log_message(
        QStringLiteral("Importing %1 rows from %2...").arg(parsed->rows.entries.size()).arg(file));
    session->import_rows(std::move(parsed->rows.entries), false, [this](bool ok) {
        status_label->setText(ok ? QStringLiteral("Import completed, not saved yet")
                                 : QStringLiteral("Import failed"));
        update_window_title();
    });
}

void MainUI::export_csv() {
    if (!require_document())
        return;
    const auto answer = Prompts::question(
        this, QStringLiteral("Export CSV"),
        QStringLiteral("The exported file holds every password in the clear: anyone who can "
                       "read it can read them all. Keep it safe and delete it when done.\n\n"
                       "Export now?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    QString file = Prompts::of(this).save_file(this, QStringLiteral("Export CSV"),
                                               desktop_folder() + QStringLiteral("/passwords.csv"),
                                               QStringLiteral("CSV Files (*.csv)"));
    if (file.isEmpty())
        return;
    if (!file.endsWith(QLatin1String(".csv")))
        file += QStringLiteral(".csv");
    log_message(QStringLiteral("Exporting the passwords to %1...").arg(file));
    session->export_rows(file, [this](bool ok) {
        status_label->setText(ok ? QStringLiteral("Export completed")
                                 : QStringLiteral("Export failed"));
    });
}
