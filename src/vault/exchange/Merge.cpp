#include "vault/exchange/Merge.h"

#include "vault/base/Secrets.h"
#include "vault/base/SideBySide.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/exchange/CsvExchange.h"
#include "vault/model/EntryCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <botan/hash.h>
#include <initializer_list>

namespace merge {

namespace {

QString time_text(const QString& time) {
    return time.isEmpty() ? QStringLiteral("no time") : time;
}

// Digests that stand for an entry's texts in the sets of a plan, so that no set holds a
// password. Each part goes in with its length, so that texts split elsewhere differ. One per
// thread.
class Digests {
public:
    QByteArray of(std::initializer_list<const QString*> parts) {
        for (const QString* part : parts) {
            const quint32 length = quint32(part->size());
            hash_->update(reinterpret_cast<const uint8_t*>(&length), sizeof length);
            hash_->update(reinterpret_cast<const uint8_t*>(part->utf16()),
                          size_t(part->size()) * sizeof(ushort));
        }
        QByteArray digest(int(hash_->output_length()), Qt::Uninitialized);
        hash_->final(reinterpret_cast<uint8_t*>(digest.data()));
        return digest;
    }
    QByteArray entry(const QString& account, const QString& purpose, const QString& remark,
                     const QString& password) {
        return of({&account, &purpose, &remark, &password});
    }
    QByteArray pair(const QString& account, const QString& purpose) {
        return of({&account, &purpose});
    }

private:
    std::unique_ptr<Botan::HashFunction> hash_ = Botan::HashFunction::create_or_throw("SHA-256");
};

// An entry's identity as a merge marks it: its texts and password as they were in the copy
// it came from, and its time stamp, whatever that copy's file was called. An empty remark
// and "---" are one (the mark stands alone for both).
QByteArray mark_identity(Digests& digests, const QString& account, const QString& purpose,
                         const QString& remark, const QString& password, const QString& time) {
    const QString unmarked =
        remark.isEmpty() || remark == QLatin1String("---") ? QStringLiteral("---") : remark;
    const QString stamp = time_text(time);
    return digests.of({&account, &purpose, &unmarked, &password, &stamp});
}

// The identities an entry of the vault may carry from an earlier merge: one for each place in
// its remark where a mark "(from NAME, TIME)" with the entry's own time stamp may begin (a
// file's name may itself hold "(from "). None when the remark holds no such mark.
std::vector<QByteArray> marked_identities(Digests& digests, const csv::Entry& e) {
    std::vector<QByteArray> found;
    const QString ending = QStringLiteral(", %1)").arg(time_text(e.time));
    if (!e.remark.endsWith(ending))
        return found;
    const QString opening = QStringLiteral("(from ");
    for (int at = e.remark.indexOf(opening); at >= 0; at = e.remark.indexOf(opening, at + 1)) {
        if (at + opening.size() >= e.remark.size() - ending.size())
            break; // no name left between the opening and the ending
        QString before;
        if (at > 0) {
            if (e.remark.at(at - 1) != QLatin1Char(' '))
                continue;
            before = e.remark.left(at - 1);
        }
        found.push_back(mark_identity(digests, e.account, e.purpose, before, e.password, e.time));
    }
    return found;
}

// An entry of the other copy with what the plan compares: its digest as it is, its identity
// as an earlier merge would have marked it, and the digest of its account and purpose.
struct Incoming {
    csv::Entry entry; // without its password
    QByteArray as_is;
    QByteArray identity;
    QByteArray pair;
};

std::vector<Incoming> incoming_of(const Vault* other) {
    std::vector<csv::Entry> rows = csv_exchange::rows_of(other);
    std::vector<Incoming> incoming;
    incoming.reserve(rows.size());
    Digests digests;
    for (csv::Entry& e : rows) {
        Incoming in;
        in.as_is = digests.entry(e.account, e.purpose, e.remark, e.password);
        in.identity = mark_identity(digests, e.account, e.purpose, e.remark, e.password, e.time);
        in.pair = digests.pair(e.account, e.purpose);
        secrets::wipe(e.password); // the entry is taken from the copy still sealed
        in.entry = std::move(e);
        incoming.push_back(std::move(in));
    }
    return incoming;
}

// A document whose entries a merge can read: an object whose entry list, where there is one,
// is a list. Anything else is damaged, and is refused rather than taken for an empty vault.
void check_document(const Vault* document, const QString& which) {
    const QString damaged =
        QStringLiteral("%1 is damaged: it does not hold a vault's list of entries").arg(which);
    if (!document || !document->is_object())
        throw TaskError(damaged);
    try {
        entry_codec::entries(*document);
    } catch (const TaskError&) {
        throw TaskError(damaged);
    }
}

} // namespace

QString marked_remark(const QString& remark, const QString& source, const QString& time) {
    const QString mark = QStringLiteral("(from %1, %2)").arg(source, time_text(time));
    if (remark.isEmpty() || remark == QLatin1String("---"))
        return mark;
    return remark + QLatin1Char(' ') + mark;
}

Plan plan(const Vault* target, const VaultDocument& other, const QString& source) {
    check_document(other.get(), QStringLiteral("The copy to merge"));
    if (target) // none: an empty vault
        check_document(target, QStringLiteral("The vault"));
    Plan result;
    result.source = source;
    result.source_document = other;
    // Both copies are decrypted and digested at once, side by side.
    std::vector<Incoming> incoming;
    QSet<QByteArray> held;       // the entries as they are
    QSet<QByteArray> identities; // the entries an earlier merge added, as they came
    QSet<QByteArray> pairs;
    side_by_side(
        [&] {
            const std::vector<csv::Entry> mine = csv_exchange::rows_of(target);
            held.reserve(int(mine.size()));
            pairs.reserve(int(mine.size()));
            Digests digests;
            for (const csv::Entry& e : mine) {
                held.insert(digests.entry(e.account, e.purpose, e.remark, e.password));
                pairs.insert(digests.pair(e.account, e.purpose));
                for (QByteArray& identity : marked_identities(digests, e))
                    identities.insert(std::move(identity));
            }
        },
        [&] { incoming = incoming_of(other.get()); });
    for (size_t i = 0; i < incoming.size(); ++i) {
        Incoming& in = incoming[i];
        // Present as it is, or as an earlier merge of this copy (under any name) added it, or
        // added by this plan already (the copy holds it twice).
        if (held.contains(in.as_is) || identities.contains(in.identity)) {
            result.present.emplace_back(in.entry.account, in.entry.purpose);
            continue;
        }
        held.insert(in.as_is);
        identities.insert(in.identity);
        Row row;
        row.marked = pairs.contains(in.pair);
        if (row.marked)
            in.entry.remark = marked_remark(in.entry.remark, source, in.entry.time);
        row.entry = std::move(in.entry);
        row.source = i;
        result.adding.push_back(std::move(row));
    }
    return result;
}

void apply(TaskSink& sink, const VaultDocument& target, const Plan& plan) {
    const auto* list = plan.source_document ? entry_codec::entries(*plan.source_document) : nullptr;
    if (!plan.adding.empty() && !list)
        throw TaskError(QStringLiteral("The copy to merge holds no entries any more"));
    const auto global = plan.source_document ? entry_codec::global_key_pair(*plan.source_document)
                                             : std::pair<QString, QString>();
    for (const Row& row : plan.adding) {
        const csv::Entry& e = row.entry;
        const StoredEntry& stored = list->at(row.source);
        auto [key, iv] = entry_codec::own_key_pair(stored);
        QString sealed = entry_codec::decode(stored).sealed_password;
        if (key.isEmpty() || iv.isEmpty()) {
            // Sealed under the other copy's global pair, which this vault does not have.
            QString password = entry_cipher::decrypt(global.second, global.first, sealed);
            const secrets::WipeOnExit<QString> wipe_password(password);
            key = entry_cipher::random_key(32);
            iv = entry_cipher::random_key(16);
            sealed = entry_cipher::encrypt(key, iv, password);
        }
        vault_ops::append_entry(target,
                                entry_codec::encode({e.account, sealed, e.purpose, e.remark,
                                                     EntryStatus::Enabled, e.time, key, iv}),
                                e.status == QLatin1String("False"));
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

QStringList preview_lines(const Plan& plan, int most,
                          const std::function<QString(const QString&)>& shown) {
    const auto text = [&shown](const QString& t) { return shown ? shown(t) : t; };
    QStringList lines;
    lines << QStringLiteral("To add from %1: %2").arg(text(plan.source)).arg(plan.adding.size());
    int shown_lines = 0;
    for (const Row& row : plan.adding) {
        if (shown_lines++ == most) {
            lines << QStringLiteral("  ... and %1 more").arg(int(plan.adding.size()) - most);
            break;
        }
        lines << QStringLiteral("+ %1\t%2%3")
                     .arg(text(row.entry.account), text(row.entry.purpose),
                          row.marked ? QStringLiteral("\t(kept beside the entry with the same "
                                                      "account and purpose)")
                                     : QString());
    }
    lines << QStringLiteral("Already present: %1").arg(plan.present.size());
    shown_lines = 0;
    for (const auto& [account, purpose] : plan.present) {
        if (shown_lines++ == most) {
            lines << QStringLiteral("  ... and %1 more").arg(int(plan.present.size()) - most);
            break;
        }
        lines << QStringLiteral("= %1\t%2").arg(text(account), text(purpose));
    }
    return lines;
}

} // namespace merge
