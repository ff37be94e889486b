/*
 * Merges another copy of a vault into a target document in two steps: plan compares the two by
 * SHA-256 digests and sorts the copy's entries into those to add and those already present, and
 * apply then carries the plan out. The preview lines are built from the same plan. apply silences
 * the sink for the single steps and reports the changed document and one summary at the end.
 * Conflict copies are looked up separately, by file name alone.
 */
#include "vault/Merge.h"

#include "vault/CsvExchange.h"
#include "vault/EntryCodec.h"
#include "vault/Secrets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace merge {

namespace {

// Drops the texts of the single steps; keeps the changed document for the end.
class QuietSink : public TaskSink {
public:
    void result(const QString&) override {}
    void memory_data(const VaultDocument&) override {}
    void file_status(bool) override {}
    void password_list(const PasswordList&) override {}
    void decrypt_result(const DecryptResult&) override {}
};

// Each part goes in behind its UTF-8 byte length, so "ab", "c" (2:ab1:c) and "a", "bc" (1:a2:bc)
// differ. Time and status stay out: entries that differ only in those count as the same.
QByteArray digest_of(const QString& account, const QString& purpose, const QString& remark,
                     const QString& password) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {account, purpose, remark, password}) {
        QByteArray bytes = part.toUtf8();
        hash.addData(QByteArray::number(bytes.size()) + ':' + bytes);
        secrets::wipe(bytes);
    }
    return hash.result();
}

QByteArray pair_of(const QString& account, const QString& purpose) {
    return digest_of(account, purpose, QString(), QString());
}

} // namespace

QString marked_remark(const QString& remark, const QString& source, const QString& time) {
    // Both texts go in with one arg call, so a "%2" inside a source name stays literal. With
    // source "b.tsp" and no time, "---" becomes "(from b.tsp, no time)" and "work" becomes "work
    // (from b.tsp, no time)".
    const QString mark = QStringLiteral("(from %1, %2)")
                             .arg(source, time.isEmpty() ? QStringLiteral("no time") : time);
    if (remark.isEmpty() || remark == QLatin1String("---"))
        return mark;
    return remark + QLatin1Char(' ') + mark;
}

Plan plan(const Json* target, const Json* other, const QString& source) {
    Plan result;
    result.source = source;
    QSet<QByteArray> held;
    QSet<QByteArray> pairs;
    for (const csv::Entry& e : csv_exchange::rows_of(target)) {
        held.insert(digest_of(e.account, e.purpose, e.remark, e.password));
        pairs.insert(pair_of(e.account, e.purpose));
    }
    for (csv::Entry& e : csv_exchange::rows_of(other)) {
        // If the target holds the same account and purpose with another password, the entry is
        // added with this marked remark. On a repeat merge the plain digest still misses but the
        // marked one hits, so it is not added twice. That needs the same source and time, as both
        // are in the mark.
        const QString marked = marked_remark(e.remark, source, e.time);
        // Present as it is, or as an earlier merge of this copy added it (marked).
        if (held.contains(digest_of(e.account, e.purpose, e.remark, e.password)) ||
            held.contains(digest_of(e.account, e.purpose, marked, e.password))) {
            result.present.emplace_back(e.account, e.purpose);
            continue;
        }
        Row row;
        row.marked = pairs.contains(pair_of(e.account, e.purpose));
        if (row.marked)
            e.remark = marked;
        row.entry = std::move(e);
        result.adding.push_back(std::move(row));
    }
    return result;
}

void apply(TaskSink& sink, const VaultDocument& target, const Plan& plan) {
    QuietSink quiet;
    for (const Row& row : plan.adding) {
        const csv::Entry& e = row.entry;
        vault_ops::add_password(quiet, target, e.account, e.password, e.purpose, e.remark);
        // Relies on add_password putting the new entry last: back() picks it here, and the entry
        // count serves as its number below. The copy's own time replaces the entry's unless it is
        // empty.
        Json& added = entry_codec::entries_to_change(*target).back();
        if (!e.time.isEmpty())
            entry_codec::set_texts(added, e.account, e.purpose, e.remark, e.time);
        if (e.status == QLatin1String("False"))
            vault_ops::enable_password(quiet, target,
                                       QString::number(entry_codec::entry_count(*target)),
                                       QStringLiteral("0"));
    }
    sink.memory_data(target);
    sink.result(QStringLiteral("Merged %1 entries from %2; %3 were already present")
                    .arg(plan.adding.size())
                    .arg(plan.source)
                    .arg(plan.present.size()));
}

QStringList conflict_copies(const QString& vault_path) {
    QStringList found;
    if (vault_path.isEmpty())
        return found;
    const QFileInfo vault(vault_path);
    const QString stem = vault.completeBaseName();
    // An empty stem would be a prefix of every name. For "home.tsp" the stem is "home", which
    // finds "home (conflicted copy).tsp"; the result runs from oldest to newest.
    if (stem.isEmpty())
        return found;
    for (const QFileInfo& file : vault.absoluteDir().entryInfoList(
             QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time | QDir::Reversed)) {
        const QString name = file.fileName();
        if (name == vault.fileName() || !name.startsWith(stem) ||
            !name.contains(QLatin1String("conflict"), Qt::CaseInsensitive) ||
            name.endsWith(QLatin1String(".lock")))
            continue;
        found << file.absoluteFilePath();
    }
    return found;
}

QStringList preview_lines(const Plan& plan, int most) {
    QStringList lines;
    lines << QStringLiteral("To add from %1: %2").arg(plan.source).arg(plan.adding.size());
    int shown = 0;
    for (const Row& row : plan.adding) {
        // With most at 2 and five entries, two are printed and the third pass writes "... and 3
        // more"; exactly two entries give no such line.
        if (shown++ == most) {
            lines << QStringLiteral("  ... and %1 more").arg(int(plan.adding.size()) - most);
            break;
        }
        lines << QStringLiteral("+ %1\t%2%3")
                     .arg(row.entry.account, row.entry.purpose,
                          row.marked ? QStringLiteral("\t(kept beside the entry with the same "
                                                      "account and purpose)")
                                     : QString());
    }
    lines << QStringLiteral("Already present: %1").arg(plan.present.size());
    shown = 0;
    for (const auto& [account, purpose] : plan.present) {
        if (shown++ == most) {
            lines << QStringLiteral("  ... and %1 more").arg(int(plan.present.size()) - most);
            break;
        }
        lines << QStringLiteral("= %1\t%2").arg(account, purpose);
    }
    return lines;
}

} // namespace merge
