/*
 * Decrypts a vault's passwords entry by entry, marks what is wrong with each and gathers the marks
 * into one sorted report. analyze() splits the entry list into one or two shares, and
 * check_share() fills each with findings, keyed digests and failures. The shares are merged in
 * entry order before find_reuse() compares the digests, since equal passwords may lie in different
 * shares. Counting, dropping the findings without a kind and sorting by severity() come last,
 * because they need the Reused mark that find_reuse() sets.
 */
#include "tools/PasswordHealth.h"

#include "tools/BreachList.h"
#include "tools/PasswordStrengthChecker.h"
#include "vault/base/Secrets.h"
#include "vault/base/SecureRandom.h"
#include "vault/base/SideBySide.h"
#include "vault/base/TimeText.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/model/EntryCodec.h"

#include <QDate>
#include <QLocale>
#include <algorithm>
#include <array>
#include <atomic>
#include <botan/hash.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>
#include <botan/rng.h>
#include <exception>
#include <iterator>
#include <thread>

namespace health {

const std::vector<Kind>& all_kinds() {
    static const std::vector<Kind> kinds = {Breached, Weak, Reused, Old};
    return kinds;
}

QString kind_name(Kind kind) {
    switch (kind) {
    case Breached:
        return QStringLiteral("breached");
    case Weak:
        return QStringLiteral("weak");
    case Reused:
        return QStringLiteral("reused");
    case Old:
        return QStringLiteral("old");
    }
    return QString();
}

// Meant for a kind that has() confirms, as reasons() does: with reuse_count still 0 the Reused
// text would speak of -1 other entries.
QString Finding::reason(Kind kind) const {
    // The C locale keeps the numbers the same whatever locale the user runs.
    const QLocale c = QLocale::c();
    switch (kind) {
    case Breached:
        return QStringLiteral("seen %1 times in the breach list").arg(c.toString(breach_count));
    case Weak:
        return weak_listed
                   ? QStringLiteral("in the weak-password list (strength %1/100)").arg(score)
                   : QStringLiteral("weak (strength %1/100)").arg(score);
    case Reused:
        // reuse_count includes this entry, so a group of 2 reads "1 other entry" and a group of 3
        // "2 other entries".
        return QStringLiteral("same password as %1 other %2 (group %3)")
            .arg(reuse_count - 1)
            .arg(reuse_count == 2 ? QStringLiteral("entry") : QStringLiteral("entries"))
            .arg(reuse_group);
    case Old:
        return QStringLiteral("not changed for %1 days").arg(c.toString(age_days));
    }
    return QString();
}

QStringList Finding::reasons() const {
    QStringList texts;
    for (const Kind kind : all_kinds())
        if (has(kind))
            texts << reason(kind);
    return texts;
}

// The weights are powers of two, so a kind outweighs all the lesser ones together: Breached alone
// is 8, while weak, reused and old add up to 7. Each combination has its own value.
int Finding::severity() const {
    return (has(Breached) ? 8 : 0) + (has(Weak) ? 4 : 0) + (has(Reused) ? 2 : 0) +
           (has(Old) ? 1 : 0);
}

QString Report::summary() const {
    QString text = QStringLiteral("Checked %1 %2: %3 weak, %4 reused (in %5 %6), %7 old")
                       .arg(checked)
                       .arg(checked == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                       .arg(weak)
                       .arg(reused)
                       .arg(reuse_groups)
                       .arg(reuse_groups == 1 ? QStringLiteral("group") : QStringLiteral("groups"))
                       .arg(old);
    // Shown only when a list was used, so that "0 breached" is not read as the result of a lookup
    // that never took place.
    if (breach_list_used)
        text += QStringLiteral(", %1 breached").arg(breached);
    if (disabled_left_out > 0)
        text += QStringLiteral("; %1 disabled left out").arg(disabled_left_out);
    if (!failures.isEmpty())
        text += QStringLiteral("; %1 could not be decrypted").arg(failures.size());
    return text;
}

int age_in_days(const QString& stamp, qint64 now) {
    // "GMT+0800 2024-03-05 14:07:09": read by position, as thousands are read in one report.
    if (stamp.size() < 28 || !stamp.startsWith(QLatin1String("GMT")))
        return -1;
    // Reads a fixed run of ASCII digits; one other character gives -1. The size check above keeps
    // each position in range, the last being 27.
    const auto number = [&stamp](int at, int digits) {
        int value = 0;
        for (int i = at; i < at + digits; ++i) {
            const QChar c = stamp.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    };
    const int sign = stamp.at(3) == QLatin1Char('-') ? -1 : 1;
    const int offset_h = number(4, 2), offset_m = number(6, 2);
    const int year = number(9, 4), month = number(14, 2), day = number(17, 2);
    const int hour = number(20, 2), minute = number(23, 2), second = number(26, 2);
    const QDate date(year, month, day);
    if (offset_h < 0 || offset_m < 0 || hour < 0 || minute < 0 || second < 0 || !date.isValid())
        return -1;
    constexpr qint64 julian_1970 = 2440588;
    // Days since 1970 times 86400 plus the time of day, still in the stamp's own zone.
    const qint64 local =
        (date.toJulianDay() - julian_1970) * 86400 + hour * 3600 + minute * 60 + second;
    // A zone east of Greenwich is ahead of UTC, so its offset is taken off: 14:07:09 at +0800 is
    // 06:07:09 UTC.
    const qint64 utc = local - sign * (offset_h * 3600 + offset_m * 60);
    // A stamp later than `now` counts as new instead of giving a negative age, which would look
    // like the -1 for an unreadable stamp. Part days are dropped: 47 hours make 1 day.
    return now < utc ? 0 : int((now - utc) / 86400);
}

namespace {

using Digest = std::array<uint8_t, 32>;

// Equal passwords by keyed digest: the key is new for every report, so a digest says nothing
// outside it. Scrubbed when the report is made.
struct Digests {
    // Reserve the full size before filling: the destructor scrubs only the final buffer, so a
    // vector that grew would leave digests behind in the buffers it gave up.
    std::vector<std::pair<Digest, size_t>> of; // digest, finding
    ~Digests() {
        if (!of.empty())
            Botan::secure_scrub_memory(of.data(), of.size() * sizeof(of.front()));
    }
};

// Sorting puts equal digests side by side, so each run longer than one is a group. The stored
// indexes must point into `findings` as it is passed here, with nothing filtered out yet. For
// digests B A B A C the runs are A {1, 3} and B {0, 2}; B becomes group 1 because it holds finding
// 0. That gives 4 reused entries in 2 groups.
void find_reuse(Digests& digests, std::vector<Finding>& findings, Report& report) {
    std::sort(digests.of.begin(), digests.of.end());
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < digests.of.size();) {
        size_t j = i + 1;
        while (j < digests.of.size() && digests.of[j].first == digests.of[i].first)
            ++j;
        if (j - i > 1) {
            std::vector<size_t> members;
            for (size_t k = i; k < j; ++k)
                members.push_back(digests.of[k].second);
            std::sort(members.begin(), members.end());
            groups.push_back(std::move(members));
        }
        i = j;
    }
    // Groups numbered by their first entry.
    std::sort(groups.begin(), groups.end());
    // An index is in one group only, so the first member alone decides the order of the groups.
    for (size_t g = 0; g < groups.size(); ++g)
        for (const size_t member : groups[g]) {
            Finding& f = findings[member];
            f.kinds |= Reused;
            f.reuse_group = int(g + 1);
            f.reuse_count = int(groups[g].size());
            ++report.reused;
        }
    report.reuse_groups = int(groups.size());
}

} // namespace

namespace {

// What one thread found in its share of the entries.
struct Share {
    std::vector<Finding> findings; // in entry order
    Digests digests;               // the finding's index within this share
    QStringList failures;
    int checked = 0;
    int disabled_left_out = 0;
};

// Checks the entries [first, last) of the list: its own cipher, checker and digests, so that
// shares run side by side. `stop` is asked now and then.
void check_share(const std::vector<StoredEntry>& list, size_t first, size_t last,
                 const Options& options, qint64 now, const std::pair<QString, QString>& global_pair,
                 const Botan::secure_vector<uint8_t>& run_key, const std::function<bool()>& stop,
                 Share& share) {
    const auto& [global_key, global_iv] = global_pair;
    const PasswordStrengthChecker checker(6, 128);
    entry_cipher::Decrypter decrypter;
    share.findings.reserve(last - first);
    share.digests.of.reserve(last - first);
    // The MAC and hash objects carry state between update() and final(), so each share makes its
    // own. The key must be the same in both shares, or equal passwords would get different
    // digests.
    const auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
    mac->set_key(run_key);
    const auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");

    for (size_t at = first; at < last; ++at) {
        // Counted from the start of the whole list, not of the share, so the split does not change
        // entry numbers.
        const int number = int(at + 1);
        // Asked before the 1024th entry of the share and every 1024 after it, disabled entries
        // included; a shorter share never asks.
        if ((at - first) % 1024 == 1023 && stop())
            throw TaskError(QStringLiteral("The health check was stopped"));
        const entry_codec::Entry stored = entry_codec::decode(list[at]);
        if (stored.status != EntryStatus::Enabled && !options.include_disabled) {
            ++share.disabled_left_out;
            continue;
        }
        // Key and IV are taken as a pair: an entry with only one of them uses the global pair for
        // both.
        const bool own_pair = !stored.key.isEmpty() && !stored.iv.isEmpty();
        QString password;
        // Stands before the decryption, so its scope also covers the `continue` after a failure.
        const secrets::WipeOnExit<QString> wipe_password(password);
        try {
            password =
                decrypter.decrypt(own_pair ? stored.iv : global_iv,
                                  own_pair ? stored.key : global_key, stored.sealed_password);
        } catch (const std::exception& e) {
            // One entry that fails to decrypt is noted and skipped; it is not counted as checked,
            // and the others still get their findings.
            share.failures
                << QStringLiteral("Entry %1: %2").arg(number).arg(QString::fromStdString(e.what()));
            continue;
        }
        ++share.checked;
        Finding f;
        f.number = number;
        f.account = stored.account;
        f.purpose = stored.purpose;
        f.score = checker.validate(password).score;
        f.weak_listed = checker.is_common(password);
        // Being in the list is enough by itself: a listed password that scores 65 is still weak.
        if (f.score < weak_below || f.weak_listed)
            f.kinds |= Weak;
        f.age_days = age_in_days(stored.time, now);
        // An unreadable stamp has age -1, which is not above a limit of 0 or more, so it does not
        // count as old. With a limit of 365, day 365 is not old yet and day 366 is.
        if (f.age_days > options.old_days)
            f.kinds |= Old;

        QByteArray bytes = password.toUtf8();
        const secrets::WipeOnExit<QByteArray> wipe_bytes(bytes);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
        std::pair<Digest, size_t> keyed;
        mac->update(data, size_t(bytes.size()));
        mac->final(keyed.first.data());
        // The index this finding will get when it is pushed below. It is not the entry number, as
        // skipped entries leave no finding.
        keyed.second = share.findings.size();
        share.digests.of.push_back(keyed);
        // The vector holds its own copy by now, so the one on the stack can go.
        Botan::secure_scrub_memory(keyed.first.data(), keyed.first.size());
        if (options.breaches) {
            uint8_t hash[20];
            sha1->update(data, size_t(bytes.size()));
            sha1->final(hash);
            f.breach_count = options.breaches->count(hash);
            Botan::secure_scrub_memory(hash, sizeof hash);
            if (f.breach_count > 0)
                f.kinds |= Breached;
        }
        share.findings.push_back(std::move(f));
    }
    secrets::wipe_unused_stack();
}

} // namespace

Report analyze(const Vault& document, const Options& options,
               const std::function<bool()>& cancelled) {
    Report report;
    // Set before the early return, so that even an empty report tells whether a list was given.
    report.breach_list_used = options.breaches != nullptr;
    // Read once, so that all entries are aged against the same moment.
    const qint64 now = options.now != 0 ? options.now : now_seconds();
    const auto* list = entry_codec::entries(document);
    if (!list)
        return report;
    const auto global_pair = entry_cipher::global_key_pair(document);
    const Botan::secure_vector<uint8_t> run_key = secure_rng().random_vec(32);

    // Two shares side by side when the vault is large enough to gain from it. Only this thread
    // asks `cancelled`; the other share stops when this one has seen it.
    const size_t count = list->size();
    // hardware_concurrency() may return 0 when it does not know; that also means one thread.
    const size_t threads = count >= 2048 && std::thread::hardware_concurrency() > 1 ? 2 : 1;
    // The first share takes the odd entry: 2049 entries split into 1025 and 1024.
    const size_t split = threads == 2 ? count - count / 2 : count;
    std::array<Share, 2> shares;
    std::atomic<bool> stopped{false};
    const auto stop_here = [&] {
        if (cancelled && cancelled())
            stopped = true;
        return stopped.load();
    };
    const auto first_share = [&] {
        try {
            check_share(*list, 0, split, options, now, global_pair, run_key, stop_here, shares[0]);
        } catch (...) {
            // Without this the second share would run to its end although the report is already
            // lost.
            stopped = true;
            throw;
        }
    };
    if (threads == 2)
        side_by_side(first_share, [&] {
            check_share(
                *list, split, count, options, now, global_pair, run_key,
                [&] { return stopped.load(); }, shares[1]);
        });
    else
        first_share();

    // Findings without a kind are kept for now, since a password with no other mark may still turn
    // out to be reused.
    std::vector<Finding> findings; // every checked entry, in order
    findings.reserve(shares[0].findings.size() + shares[1].findings.size());
    Digests digests;
    digests.of.reserve(shares[0].digests.of.size() + shares[1].digests.of.size());
    for (Share& share : shares) {
        // Indexes within a share become indexes into the merged list. This must come before the
        // move below, while findings.size() is still the share's offset: after 1000 findings from
        // the first share, index 5 of the second becomes 1005.
        for (const auto& [digest, index] : share.digests.of)
            digests.of.emplace_back(digest, findings.size() + index);
        std::move(share.findings.begin(), share.findings.end(), std::back_inserter(findings));
        report.failures += share.failures;
        report.checked += share.checked;
        report.disabled_left_out += share.disabled_left_out;
    }
    find_reuse(digests, findings, report);

    // An entry with several kinds adds to several counts, so their sum can exceed the number of
    // listed findings. The reused count was already made by find_reuse().
    for (Finding& f : findings) {
        report.weak += f.has(Weak) ? 1 : 0;
        report.old += f.has(Old) ? 1 : 0;
        report.breached += f.has(Breached) ? 1 : 0;
        if (f.kinds != 0)
            report.findings.push_back(std::move(f));
    }
    // The sort must be stable: findings of equal severity stay in entry order.
    std::stable_sort(
        report.findings.begin(), report.findings.end(),
        [](const Finding& a, const Finding& b) { return a.severity() > b.severity(); });
    return report;
}

} // namespace health
