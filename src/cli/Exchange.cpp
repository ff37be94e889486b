#include "cli/Exchange.h"

#include "cli/CliVault.h"
#include "vault/base/Secrets.h"
#include "vault/exchange/Csv.h"
#include "vault/exchange/CsvExchange.h"
#include "vault/model/VaultDocument.h"
#include "vault/storage/FileWriter.h"
#include "vault/storage/OutsideFile.h"
#include "vault/storage/VaultLock.h"

#include <QFile>
#include <cstdio>

namespace cli {

int run_import(const Args& a, SecretReader& reader, VaultSlot& slot) {
    const QString file = need(a, "--csv");
    need(a, "--vault");
    need(a, "--private-key");
    need(a, "--public-key");
    QByteArray data = outside_file::read(file);
    const secrets::WipeOnExit<QByteArray> wipe_data(data);
    csv::Import rows;
    try {
        rows = csv::import_entries(data);
    } catch (const csv::FormatError& e) {
        throw TaskError(QStringLiteral("%1: %2; nothing was written").arg(file, e.text()));
    }

    CliVault& v = slot.emplace(a, passphrase_of(reader));
    v.import_key();
    // Read, change and write under one lock: no other writer's entry is lost.
    v.session.hold_lock(VaultLock::default_wait_ms);
    v.open();
    const int before = v.list.size();
    // Every row in one task, as the window imports: one pass over the document, disabled rows
    // included, and one list at the end. Rows the vault (or an earlier row) already holds are
    // left out, unless asked otherwise: what the list did not grow by.
    const int offered = int(rows.entries.size());
    v.session.import_rows(v.opened, std::move(rows.entries),
                          a.has("--allow-duplicates") ? VaultSession::Duplicates::Take
                                                      : VaultSession::Duplicates::LeaveOut);
    v.settle();
    const int added = v.list.size() - before;
    const int duplicates = offered - added;
    if (added > 0)
        v.write();

    out(QStringLiteral("Rows added: %1\nRows skipped: %2").arg(added).arg(rows.skipped.size()));
    if (duplicates > 0)
        out(QStringLiteral("Rows already in the vault, left out: %1 (--allow-duplicates imports "
                           "them)")
                .arg(duplicates));
    // A reason may name a column of the file, and the columns are the file's own texts.
    for (const csv::Skipped& s : rows.skipped)
        out(QStringLiteral("  line %1: %2").arg(s.line).arg(for_terminal(s.why)));
    if (!rows.left_out.isEmpty())
        out(QStringLiteral("Columns left out: %1")
                .arg(for_terminal(rows.left_out.join(QStringLiteral(", ")))));
    return 0;
}

int run_export(const Args& a, SecretReader& reader, VaultSlot& slot) {
    const QString file = need(a, "--csv");
    need(a, "--vault");
    need(a, "--private-key");
    const bool to_stdout = file == QLatin1String("-");
    if (!to_stdout)
        refuse_existing(a, file); // before asking for the passphrase
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    v.open();
    // The session is idle and nothing else holds its document: the entries are decrypted
    // here, one after the other, rather than one task (and one list reload) per entry.
    const std::vector<csv::Entry> entries = csv_exchange::rows_of(v.session.idle_document());
    QByteArray text = csv::export_entries(entries);
    const secrets::WipeOnExit<QByteArray> wipe_text(text);
    if (to_stdout) {
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        if (std::fflush(stdout) != 0)
            throw TaskError(QStringLiteral("Could not write the entries to standard output"));
        err(QStringLiteral("Warning: the output holds every password in the clear."));
        return 0;
    }
    // The passwords are in the clear: the file is the owner's alone, and without --force nothing
    // that is there (a file or a link, made while the entries were decrypted) is replaced.
    refuse_existing(a, file);
    const file_writer::Written written = file_writer::write_file(
        file, text,
        {a.has("--force") ? file_writer::Existing::Replace : file_writer::Existing::Refuse, true});
    v.changed(file);
    if (!written.warning.isEmpty())
        err(QStringLiteral("Warning: ") + written.warning);
    err(QStringLiteral("Warning: %1 holds every password in the clear; keep it safe and delete "
                       "it when done.")
            .arg(file));
    out(QStringLiteral("Exported %1 entries to %2").arg(entries.size()).arg(file));
    return 0;
}

} // namespace cli
