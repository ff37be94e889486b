#include "cli/Exchange.h"

#include "cli/CliVault.h"
#include "cli/Csv.h"
#include "vault/Secrets.h"
#include "vault/VaultDocument.h"
#include "vault/FileWriter.h"
#include "vault/VaultLock.h"

#include <QFile>

namespace cli {

int run_import(const Args& a, SecretReader& reader) {
    const QString file = need(a, "--csv");
    need(a, "--vault");
    need(a, "--private-key");
    need(a, "--public-key");
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw TaskError(QStringLiteral("Cannot read %1: %2").arg(file, f.errorString()));
    QByteArray data = f.readAll();
    const secrets::WipeOnExit<QByteArray> wipe_data(data);
    csv::Import rows;
    try {
        rows = csv::import_entries(data);
    } catch (const csv::FormatError& e) {
        throw TaskError(QStringLiteral("%1: %2; nothing was written").arg(file, e.text()));
    }

    CliVault v(a, passphrase_of(reader));
    v.session.import_key();
    v.settle();
    // Read, change and write under one lock: no other writer's entry is lost.
    v.session.hold_lock(VaultLock::default_wait_ms);
    v.open();
    const int before = v.list.size();
    for (const csv::Entry& e : rows.entries)
        v.session.add(e.account, e.password, e.purpose, e.remark, {});
    v.settle();
    for (size_t k = 0; k < rows.entries.size(); ++k)
        if (rows.entries[k].status == QLatin1String("False"))
            v.session.set_enabled(QString::number(before + int(k) + 1), false);
    v.settle();
    if (!rows.entries.empty())
        v.write();

    out(QStringLiteral("Rows added: %1\nRows skipped: %2")
            .arg(rows.entries.size())
            .arg(rows.skipped.size()));
    for (const csv::Skipped& s : rows.skipped)
        out(QStringLiteral("  line %1: %2").arg(s.line).arg(s.why));
    return 0;
}

// Keeps each decrypted entry as a row of the file.
class ExportSink : public TaskSink {
public:
    explicit ExportSink(std::vector<csv::Entry>& entries) : entries_(entries) {}
    void decrypt_result(const DecryptResult& r) override {
        csv::Entry e;
        e.account = r.value(QStringLiteral("account"));
        e.password = r.value(QStringLiteral("password"));
        e.purpose = r.value(QStringLiteral("purpose"));
        e.remark = r.value(QStringLiteral("remark"));
        e.status = r.value(QStringLiteral("enabled"));
        e.time = r.value(QStringLiteral("time"));
        entries_.push_back(std::move(e));
    }
    void result(const QString&) override {}
    void memory_data(const VaultDocument&) override {}
    void file_status(bool) override {}
    void password_list(const PasswordList&) override {}

private:
    std::vector<csv::Entry>& entries_;
};

int run_export(const Args& a, SecretReader& reader) {
    const QString file = need(a, "--csv");
    need(a, "--vault");
    need(a, "--private-key");
    refuse_existing(a, file); // before asking for the passphrase
    CliVault v(a, passphrase_of(reader));
    v.open();
    // The session is idle and nothing else holds its document: the entries are decrypted
    // here, one after the other, rather than one task (and one list reload) per entry.
    std::vector<csv::Entry> entries;
    ExportSink sink(entries);
    const int count = v.list.size();
    for (int i = 1; i <= count; ++i)
        vault_ops::decrypt_text(sink, v.session.document(), QString::number(i));
    QByteArray text = csv::export_entries(entries);
    const secrets::WipeOnExit<QByteArray> wipe_text(text);
    // The passwords are in the clear: the file is the owner's alone, and without --force nothing
    // that is there (a file or a link) is replaced.
    const QFileInfo existing(file);
    if (!a.has("--force") && (existing.exists() || existing.isSymLink()))
        throw TaskError(QStringLiteral("%1 already exists; use --force to replace it").arg(file));
    file_writer::write_file(
        file, text,
        {a.has("--force") ? file_writer::Existing::Replace : file_writer::Existing::Refuse, true});
    err(QStringLiteral("Warning: %1 holds every password in the clear; keep it safe and delete "
                       "it when done.")
            .arg(file));
    out(QStringLiteral("Exported %1 entries to %2").arg(entries.size()).arg(file));
    return 0;
}

} // namespace cli
