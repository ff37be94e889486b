// The password health check and the breach list, on real documents and generated lists.
#include "common/TestSupport.h"
#include "tools/BreachList.h"
#include "tools/PasswordHealth.h"
#include "vault/model/EntryCodec.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>
#include <map>

namespace {

// Neither of these two may count as weak. The tests use them so that a finding on such an entry
// can come only from its age, from reuse or from the breach list.
const QString strong = QStringLiteral("vX9#qL2$wR7!tB4%zN");
const QString also_strong = QStringLiteral("Kp3&Hs8^Jd5*Lf2@Qm");
// Passed to the check as its current time, so ages do not depend on the day the tests run.
const qint64 now = 1700000000; // 2023-11-14 22:13:20 UTC

// "GMT+0000 ..." for a moment `days` before now.
QString stamp_days_ago(int days) {
    // The extra minute puts the stamp just past the full day, so that counting whole days gives
    // exactly `days`. For 1 day the result is "GMT+0000 2023-11-13 22:12:20". The offset is
    // written as zero, so the time must be formatted in UTC.
    return "GMT+0000 " + QDateTime::fromSecsSinceEpoch(now - qint64(days) * 86400 - 60, Qt::UTC)
                             .toString("yyyy-MM-dd HH:mm:ss");
}

struct Row {
    QString account;
    QString password;
    int age_days;
    bool enabled;
};

// Builds a vault in which row number n becomes entry n, counted from 1; the tests name entries by
// these numbers. Adding goes through the vault's own operations, and only the time stamp has to be
// replaced afterwards.
VaultDocument document_of(const QList<Row>& rows) {
    VaultDocument doc = vault_ops::new_document();
    RecordingSink sink;
    int n = 0;
    for (const Row& r : rows) {
        vault_ops::add_password(sink, doc, r.account, r.password, "site-" + r.account, "---");
        ++n;
        // Fetched anew in each round and not kept, as adding the next entry may move the stored
        // ones. The new entry is taken to be the last.
        StoredEntry& entry = entry_codec::entries_to_change(*doc).back();
        entry_codec::set_texts(entry, r.account, "site-" + r.account, "---",
                               stamp_days_ago(r.age_days));
        if (!r.enabled)
            vault_ops::enable_password(sink, doc, QString::number(n), "0");
    }
    return doc;
}

// Forty capital hex digits, the form in which the tests hold and compare hashes. With equal
// lengths, sorting these strings gives the same order as sorting the raw hashes.
QByteArray sha1_hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper();
}

} // namespace

class TestPasswordHealth : public QObject {
    Q_OBJECT
private slots:
    void kinds_of_findings_data();
    void kinds_of_findings();
    void reuse_is_grouped_and_worst_comes_first();
    void disabled_entries_only_when_asked();
    void a_large_vault_is_checked_as_one();
    void nothing_of_a_password_is_in_the_report();
    void time_stamps_data();
    void time_stamps();
    void breach_list_search_data();
    void breach_list_search();
    void breach_list_refuses_other_files_data();
    void breach_list_refuses_other_files();
    void breached_passwords_in_the_report();

private:
    // Shared by all slots and table rows, since Qt Test uses one object for the whole run, and
    // deleted with it. Each test therefore picks its own file name, and "missing.txt" must never
    // be written.
    QTemporaryDir dir;
};

// The kinds in a row must stand in the order of health::all_kinds(), because the test collects
// them by walking that list: "weak" before "old".
void TestPasswordHealth::kinds_of_findings_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("age_days");
    QTest::addColumn<QStringList>("kinds");
    QTest::newRow("strong and new") << strong << 10 << QStringList{};
    QTest::newRow("weak-list entry") << "password" << 10 << QStringList{"weak"};
    QTest::newRow("weak-list entry in capitals") << "PASSWORD" << 10 << QStringList{"weak"};
    QTest::newRow("short") << "aB3$" << 10 << QStringList{"weak"};
    // Scores 59 and 61 on the checker: around the limit of 60.
    QTest::newRow("just below 60") << "plmokni1" << 10 << QStringList{"weak"};
    QTest::newRow("just above 60") << "plmokni!" << 10 << QStringList{};
    QTest::newRow("old") << strong << 400 << QStringList{"old"};
    // The stamp is 365 days and a minute old, which still counts as 365 whole days. An entry is
    // old only beyond that.
    QTest::newRow("a year exactly is not old") << strong << 365 << QStringList{};
    QTest::newRow("weak and old") << "123456" << 800 << QStringList{"weak", "old"};
}

void TestPasswordHealth::kinds_of_findings() {
    QFETCH(QString, password);
    QFETCH(int, age_days);
    QFETCH(QStringList, kinds);
    const VaultDocument doc = document_of({{"alice", password, age_days, true}});
    health::Options options;
    options.now = now;
    const health::Report report = health::analyze(*doc, options);
    QCOMPARE(report.checked, 1);
    QStringList found;
    for (const health::Finding& f : report.findings)
        for (const health::Kind kind : health::all_kinds())
            if (f.has(kind))
                found << health::kind_name(kind);
    QCOMPARE(found, kinds);
    QCOMPARE(report.weak, kinds.contains("weak") ? 1 : 0);
    QCOMPARE(report.old, kinds.contains("old") ? 1 : 0);
}

// Entries 1, 3 and 7 form group 1, entries 2 and 5 group 2, entries 4 and 6 group 3; entry 8 is
// alone and gets no finding. That makes 3 + 2 + 2 = 7 reused entries.
void TestPasswordHealth::reuse_is_grouped_and_worst_comes_first() {
    const VaultDocument doc = document_of({{"a", strong, 1, true},
                                           {"b", also_strong, 1, true},
                                           {"c", strong, 1, true},
                                           {"d", "qwerty", 1, true},
                                           {"e", also_strong, 500, true},
                                           {"f", "qwerty", 1, true},
                                           {"g", strong, 1, true},
                                           {"h", "Zr5%Yt8#Wq1!Uv4&Xs", 1, true}});
    health::Options options;
    options.now = now;
    const health::Report report = health::analyze(*doc, options);
    QCOMPARE(report.checked, 8);
    QCOMPARE(report.reused, 7);
    QCOMPARE(report.reuse_groups, 3);
    QCOMPARE(report.weak, 2);
    QCOMPARE(report.old, 1);
    // Each item is "entry:group". An entry with several problems has a single finding, so entry 5,
    // reused and old, appears once. Among equally bad findings the entry number decides, not the
    // group, hence 1, 2, 3, 7.
    QStringList order;
    for (const health::Finding& f : report.findings)
        order << QStringLiteral("%1:%2").arg(f.number).arg(f.reuse_group);
    // Weak and reused first, then reused and old, then reused; groups numbered by first entry.
    QCOMPARE(order, QStringList({"4:3", "6:3", "5:2", "1:1", "2:2", "3:1", "7:1"}));
    // The reason counts the other entries, so a group of two says 1 and a group of three says 2.
    QCOMPARE(report.findings[0].reason(health::Reused),
             QStringLiteral("same password as 1 other entry (group 3)"));
    QCOMPARE(report.findings[3].reason(health::Reused),
             QStringLiteral("same password as 2 other entries (group 1)"));
    QCOMPARE(report.summary(),
             QStringLiteral("Checked 8 entries: 2 weak, 7 reused (in 3 groups), 1 old"));
}

void TestPasswordHealth::disabled_entries_only_when_asked() {
    const VaultDocument doc =
        document_of({{"a", "password", 1, false}, {"b", strong, 1, true}, {"c", strong, 1, false}});
    health::Options options;
    options.now = now;
    health::Report report = health::analyze(*doc, options);
    QCOMPARE(report.checked, 1);
    QCOMPARE(report.disabled_left_out, 2);
    // Entry 2 has the same password as the disabled entry 3, but an entry that is left out does
    // not count as a partner either, so nothing is reported.
    QVERIFY(report.findings.empty());
    QVERIFY(report.summary().endsWith("; 2 disabled left out"));
    options.include_disabled = true;
    report = health::analyze(*doc, options);
    QCOMPARE(report.checked, 3);
    // The cast is needed because QCOMPARE wants both sides to have the same type, and this
    // container's size is a size_t.
    QCOMPARE(report.findings.size(), size_t(3));
    QCOMPARE(report.findings[0].number, 1); // weak outweighs reused
    QCOMPARE(report.reused, 2);
}

// A vault large enough to be checked in shares side by side: passwords reused across the
// shares are found as one group, entry numbers, failures and counts as for one pass.
void TestPasswordHealth::a_large_vault_is_checked_as_one() {
    // The suffix (k - 1) % 2500 gives entries k and k + 2500 the same password: entries 1 and 2501
    // both end in "-0". The partners thus lie half the vault apart.
    QList<Row> rows;
    for (int k = 1; k <= 5000; ++k)
        rows.append({QString::number(k), strong + "-" + QString::number((k - 1) % 2500), 1, true});
    // Both entries leave their old pairs, so 2510 and 2490 are left alone, and the two now form a
    // pair of their own.
    rows[9].password = rows[4989].password = QStringLiteral("qwerty"); // entries 10 and 4990
    rows[3999].enabled = false;                                        // entry 4000
    const VaultDocument doc = document_of(rows);
    // Replaces the sealed password of entry 3000 by text that cannot be opened. It must be
    // reported as a failure without stopping the check, and its partner 500 is left alone.
    entry_codec::set_sealed_password(entry_codec::entries_to_change(*doc)[2999], "!!!!");
    health::Options options;
    options.now = now;
    const health::Report report = health::analyze(*doc, options);
    // 5,000 less the disabled entry 4000 and the damaged entry 3000, neither of which counts as
    // checked.
    QCOMPARE(report.checked, 4998);
    QCOMPARE(report.disabled_left_out, 1);
    QCOMPARE(report.failures.size(), 1);
    QVERIFY(report.failures.first().startsWith("Entry 3000: "));
    QCOMPARE(report.weak, 2);
    // 2,500 pairs less the four that lost a partner (to "qwerty", disabled, damaged), and the
    // "qwerty" pair.
    QCOMPARE(report.reuse_groups, 2497);
    QCOMPARE(report.reused, 2 * 2497);
    QCOMPARE(report.findings.size(), size_t(2 * 2497));
    QCOMPARE(report.findings[0].number, 10);
    QCOMPARE(report.findings[1].number, 4990);
    // Entries 1 to 9 open groups 1 to 9, so the "qwerty" pair, first met at entry 10, is group 10.
    // The findings come first for being weak, yet that does not change the numbering.
    QCOMPARE(report.findings[0].reuse_group, 10);
    std::map<int, int> group_of;
    for (const health::Finding& f : report.findings)
        group_of[f.number] = f.reuse_group;
    // The partners 500, 1500, 2490 and 2510 that were left alone, and the damaged and the disabled
    // entry themselves.
    for (const int alone : {500, 1500, 2490, 2510, 3000, 4000})
        QVERIFY2(!group_of.count(alone), qPrintable(QString::number(alone)));
    // Groups numbered by their first entry, whichever share found their members.
    for (const auto& [first, group] : {std::pair{1, 1}, {11, 11}, {501, 500}, {2500, 2497}}) {
        // A first entry's group is its number less the unpaired entries before it. Before 501 only
        // 500 is alone, giving 500; before 2500 it is 500, 1500 and 2490, giving 2497. A missing
        // entry makes at() throw, which also ends the test.
        QCOMPARE(group_of.at(first), group);
        QCOMPARE(group_of.at(first + 2500), group);
    }
}

// Both entries are weak and reused and the second is old too, so the reasons for these three kinds
// are all searched. Accounts and purposes do not contain "qwerty", so a match could only come from
// the password.
void TestPasswordHealth::nothing_of_a_password_is_in_the_report() {
    const VaultDocument doc = document_of({{"a", "qwerty", 1, true}, {"b", "qwerty", 900, true}});
    health::Options options;
    options.now = now;
    const health::Report report = health::analyze(*doc, options);
    for (const health::Finding& f : report.findings) {
        const QString all = f.account + f.purpose + f.reasons().join(';');
        QVERIFY(!all.contains("qwerty"));
    }
    QVERIFY(!report.summary().contains("qwerty"));
}

void TestPasswordHealth::time_stamps_data() {
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<int>("days");
    // Exactly 86,400 seconds before now, the earliest moment at which the age becomes 1.
    QTest::newRow("UTC") << "GMT+0000 2023-11-13 22:13:20" << 1;
    // This is 22:13:21 UTC on the day before, one second short of a full day, so the age is still
    // 0.
    QTest::newRow("east of Greenwich") << "GMT+0800 2023-11-14 06:13:21" << 0;
    QTest::newRow("west of Greenwich") << "GMT-0500 2022-11-14 17:13:20" << 365;
    // A future stamp gives 0 and not a negative age, because -1 stands for a stamp that cannot be
    // read.
    QTest::newRow("in the future") << "GMT+0000 2030-01-01 00:00:00" << 0;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("no offset") << "2023-11-13 22:13:20" << -1;
    // An impossible date must be refused, not carried over into March.
    QTest::newRow("31st of February") << "GMT+0000 2023-02-31 00:00:00" << -1;
}

void TestPasswordHealth::time_stamps() {
    QFETCH(QString, stamp);
    QFETCH(int, days);
    QCOMPARE(health::age_in_days(stamp, now), days);
}

// The same hashes are written in both letter cases and with both line ends; the search has to give
// the same counts. Digits sort before letters in either case, so lowering the case keeps the lines
// in order.
void TestPasswordHealth::breach_list_search_data() {
    QTest::addColumn<bool>("lower_case");
    QTest::addColumn<QByteArray>("line_end");
    QTest::newRow("upper case, CRLF") << false << QByteArray("\r\n");
    QTest::newRow("lower case, LF") << true << QByteArray("\n");
}

void TestPasswordHealth::breach_list_search() {
    QFETCH(bool, lower_case);
    QFETCH(QByteArray, line_end);
    // A generated list: random hashes with the hashes of a few known passwords among them.
    QRandomGenerator random(29);
    // A QMap runs through its keys in ascending order, so the file comes out sorted by hash. The
    // fixed seed above makes the list the same on each run.
    QMap<QByteArray, quint64> lines;
    for (int i = 0; i < 5000; ++i) {
        QByteArray raw(20, 0);
        for (char& c : raw)
            c = char(random.bounded(256));
        // The counts run from 1 to 99,999. Zero is left out because it is the answer for a hash
        // that is not listed.
        lines.insert(raw.toHex().toUpper(), random.bounded(1, 100000));
    }
    const QStringList listed = {"hunter2", "letmein", "dragon"};
    for (const QString& p : listed)
        lines.insert(sha1_hex(p.toUtf8()), 777);
    QByteArray text;
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
        text += (lower_case ? it.key().toLower() : it.key()) + ':' +
                QByteArray::number(it.value()) + line_end;
    const QString path = dir.filePath("list.txt");
    write_file(path, text);
    const BreachList list(path);

    for (const QString& p : listed)
        QCOMPARE(list.count_of_password(p), quint64(777));
    QCOMPARE(list.count_of_password("not in there at all"), quint64(0));
    // The first and the last line, and hashes just around them.
    const QList<QByteArray> keys = lines.keys();
    for (const QByteArray& hex : {keys.first(), keys.last(), keys.at(keys.size() / 2)}) {
        const QByteArray raw = QByteArray::fromHex(hex);
        uint8_t d[20];
        std::memcpy(d, raw.constData(), 20);
        QCOMPARE(list.count(d), lines.value(hex));
        // Flipping the lowest bit of the last byte gives a hash directly beside the listed one, so
        // a search that compares only the leading bytes would wrongly find it. The test below
        // skips the case that this neighbour is in the list as well.
        d[19] ^= 1; // a neighbour that is not listed
        if (!lines.contains(QByteArray(reinterpret_cast<char*>(d), 20).toHex().toUpper()))
            QCOMPARE(list.count(d), quint64(0));
    }
    // The smallest and the largest possible hash lie before the first line and after the last, so
    // the search has to end properly at both edges of the file.
    uint8_t lowest[20] = {};
    uint8_t highest[20];
    std::memset(highest, 0xff, sizeof highest);
    QCOMPARE(list.count(lowest), quint64(0));
    QCOMPARE(list.count(highest), quint64(0));
}

// A list line is a 40-digit hash, a colon and a count, and each row with content breaks that form
// in one way. An empty file is refused too, as it would otherwise report every password as not
// breached.
void TestPasswordHealth::breach_list_refuses_other_files_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a password list") << QByteArray("123456\npassword\nqwerty\n");
    QTest::newRow("a shorter hash") << QByteArray("00000000000000000000000000000000:5\n");
    QTest::newRow("not hexadecimal") << QByteArray("ZZ00000000000000000000000000000000000000:5\n");
}

void TestPasswordHealth::breach_list_refuses_other_files() {
    QFETCH(QByteArray, content);
    const QString path = dir.filePath("other.txt");
    write_file(path, content);
    // Only the constructor runs here, so the file has to be refused on opening and not at the
    // first search.
    const QString error = error_of([&] { BreachList list(path); });
    QVERIFY2(error.contains("breach list"), qPrintable(error));
    QVERIFY(
        error_of([&] { BreachList list(dir.filePath("missing.txt")); }).contains("Cannot read"));
}

void TestPasswordHealth::breached_passwords_in_the_report() {
    const QString path = dir.filePath("report-list.txt");
    // The order of the two hashes cannot be seen from the passwords, so the lines are sorted
    // before writing. "aaaa" belongs to no entry: its line must not lead to a finding.
    QList<QByteArray> hashes = {sha1_hex(strong.toUtf8()) + ":3", sha1_hex("aaaa") + ":9"};
    std::sort(hashes.begin(), hashes.end());
    write_file(path, hashes.join('\n') + '\n');
    const BreachList list(path);
    const VaultDocument doc = document_of({{"a", also_strong, 1, true}, {"b", strong, 1, true}});
    health::Options options;
    options.now = now;
    // Options holds only a pointer, so the list must live until analyze has returned. In the tests
    // above it is not set, and the summary then has no part about breaches.
    options.breaches = &list;
    const health::Report report = health::analyze(*doc, options);
    QCOMPARE(report.breached, 1);
    QCOMPARE(report.findings.size(), size_t(1));
    // Entry 1 is not in the list and has no other problem, so only entry 2 is reported, with the
    // count 3 from its line.
    QCOMPARE(report.findings[0].number, 2);
    QCOMPARE(report.findings[0].reason(health::Breached),
             QStringLiteral("seen 3 times in the breach list"));
    QVERIFY(report.summary().endsWith(", 1 breached"));
}

QTEST_GUILESS_MAIN(TestPasswordHealth)
#include "tst_password_health.moc"
