/*
 * Moves entries between a vault document and CSV rows in both directions. Reading decrypts the
 * whole document into rows, which serve both the export file and the search for duplicates. For an
 * import, new_rows picks the rows to add and returns pointers to them, then add_rows appends those
 * to the document and corrects their time and status by position. The caller's rows must therefore
 * stay alive and unmoved from the first call to the end of the second.
 */
#include "vault/exchange/CsvExchange.h"

#include "vault/crypto/EntryCipher.h"
#include "vault/model/EntryCodec.h"

#include "vault/base/Secrets.h"
#include "vault/storage/FileWriter.h"

#include <QCryptographicHash>
#include <QSet>

namespace csv_exchange {

namespace {

// Keeps decrypted entries as rows; passes the changed document on; drops the texts of the
// single steps.
class RowSink : public TaskSink {
public:
    explicit RowSink(std::vector<csv::Entry>* rows = nullptr, TaskSink* forward = nullptr)
        : rows_(rows), forward_(forward) {}
    void decrypt_result(const DecryptResult& r) override {
        if (!rows_)
            return;
        csv::Entry e;
        e.account = r.account;
        e.password = r.password;
        e.purpose = r.purpose;
        e.remark = r.remark;
        e.status = status_text(r.status);
        e.time = r.time;
        rows_->push_back(std::move(e));
    }
    void result(const QString&) override {}
    void memory_data(const VaultDocument& d) override {
        if (forward_)
            forward_->memory_data(d);
    }
    void file_status(bool) override {}
    void password_list(const PasswordList&) override {}

private:
    std::vector<csv::Entry>* rows_;
    TaskSink* forward_;
};

// A null document counts as empty, so rows_of and new_rows accept one; add_rows dereferences its
// document and needs a real one.
int entry_count(const Vault* document) {
    return document ? int(entry_codec::entry_count(*document)) : 0;
}

} // namespace

std::vector<csv::Entry> rows_of(const Vault* document) {
    std::vector<csv::Entry> rows;
    const int count = entry_count(document);
    if (count == 0)
        return rows;
    // One pass with the cipher objects made once (decrypt_text per entry made them anew each
    // time), with the texts and failures of decrypt_text.
    const auto* list = entry_codec::entries(*document);
    std::pair<QString, QString> global;
    bool global_read = false;
    entry_cipher::Decrypter decrypter;
    rows.reserve(size_t(count));
    for (const StoredEntry& stored_entry : *list) {
        const entry_codec::Entry stored = entry_codec::decode(stored_entry);
        QString key = stored.key;
        QString iv = stored.iv;
        // An entry lacking either its key or its iv takes both from the global pair, never a mix.
        // The pair is read at the first such entry and kept for the rest.
        if (key.isEmpty() || iv.isEmpty()) {
            if (!global_read) {
                global = entry_cipher::global_key_pair(*document);
                global_read = true;
            }
            std::tie(key, iv) = global;
        }
        csv::Entry e;
        try {
            e.password = decrypter.decrypt(iv, key, stored.sealed_password);
        } catch (const std::exception& error) {
            // One entry that fails to decrypt ends the whole call, so a caller never gets a
            // partial list.
            throw TaskError(
                QStringLiteral("Decryption failed: %1").arg(QString::fromStdString(error.what())));
        }
        e.account = stored.account;
        e.purpose = stored.purpose;
        e.remark = stored.remark;
        e.status = status_text(stored.status);
        e.time = stored.time;
        rows.push_back(std::move(e));
    }
    return rows;
}

QByteArray same_entry_digest(const QString& account, const QString& purpose,
                             const QString& password) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {account, purpose, password}) {
        QByteArray bytes = part.toUtf8();
        // The length before each part keeps the borders apart: "ab" and "c" go in as 2:ab1:c, "a"
        // and "bc" as 1:a2:bc.
        hash.addData(QByteArray::number(bytes.size()) + ':' + bytes);
        secrets::wipe(bytes);
    }
    return hash.result();
}

// The remark is not compared, so a row differing only there counts as a duplicate. With
// allow_duplicates the document is not decrypted at all and the count is 0.
std::vector<const csv::Entry*> new_rows(const Vault* document, const std::vector<csv::Entry>& rows,
                                        bool allow_duplicates, int* duplicates) {
    std::vector<const csv::Entry*> adding;
    int same = 0;
    QSet<QByteArray> held;
    if (!allow_duplicates)
        for (const csv::Entry& e : rows_of(document))
            held.insert(same_entry_digest(e.account, e.purpose, e.password));
    for (const csv::Entry& e : rows) {
        if (!allow_duplicates) {
            const QByteArray digest = same_entry_digest(e.account, e.purpose, e.password);
            if (held.contains(digest)) {
                ++same;
                continue;
            }
            // Catches repeats within the rows too: with A in the vault and rows A, B, B, one B is
            // added and two are counted.
            held.insert(digest);
        }
        adding.push_back(&e);
    }
    if (duplicates)
        *duplicates = same;
    return adding;
}

void add_rows(TaskSink& sink, const VaultDocument& document,
              const std::vector<const csv::Entry*>& rows) {
    // Swallows the reports of the single steps, so the caller's sink hears once, after all
    // changes.
    RowSink quiet(nullptr, nullptr);
    // Row k is found again at index before + k, which relies on each add appending one entry at
    // the end.
    const int before = entry_count(document.get());
    for (const csv::Entry* e : rows)
        vault_ops::add_password(quiet, document, e->account, e->password, e->purpose, e->remark);
    // A row's own time (the exporter's modification time) replaces the time of the import.
    auto& list = entry_codec::entries_to_change(*document);
    for (size_t k = 0; k < rows.size(); ++k)
        if (!rows[k]->time.isEmpty()) {
            StoredEntry& added = list[size_t(before) + k];
            const entry_codec::Entry stored = entry_codec::decode(added);
            // set_texts takes all four texts, so the other three are read back from the entry and
            // passed unchanged.
            entry_codec::set_texts(added, stored.account, stored.purpose, stored.remark,
                                   rows[k]->time);
        }
    // Entries are numbered from 1 here: with 5 held before, row 0 is list[5] above but "6" here.
    // Any status other than "False" leaves the entry as it was added.
    for (size_t k = 0; k < rows.size(); ++k)
        if (rows[k]->status == QLatin1String("False"))
            vault_ops::enable_password(quiet, document, QString::number(before + int(k) + 1),
                                       QStringLiteral("0"));
    sink.memory_data(document);
    sink.result(QStringLiteral("Imported %1 entries").arg(rows.size()));
}

int export_to(const VaultDocument& document, const QString& path, QString* warning) {
    const std::vector<csv::Entry> rows = rows_of(document.get());
    QByteArray text = csv::export_entries(rows);
    // Made before the write, so the clear text is wiped even when writing throws.
    const secrets::WipeOnExit<QByteArray> wipe_text(text);
    const file_writer::Written written =
        file_writer::write_file(path, text, {file_writer::Existing::Replace, true});
    if (warning)
        *warning = written.warning;
    return int(rows.size());
}

} // namespace csv_exchange
