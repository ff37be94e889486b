// The built tessarin-cli's commands for daily scripts: analyze, totp, clip, show --search.
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <random>

namespace {

// The password of bob, entry 2. It trips neither the weak nor the reuse check, so analyze reports
// bob only when a breach list holds its hash, and show must not print it.
const QString strong = QStringLiteral("vX9#qL2$wR7!tB4%zN");
// Base32 secret of the one-time code in fay's remark. Its 16 characters decode to exactly 10
// bytes, so python_code() can pass it to b32decode without padding.
const QString seed = QStringLiteral("JBSWY3DPEHPK3PXP");

// A time stamp in the vault's text form, 800 days back and in UTC to match its GMT+0000 prefix.
// The analyze test expects exactly "not changed for 800 days", so the two numbers have to change
// together.
QString old_stamp() {
    return "GMT+0000 " +
           QDateTime::currentDateTimeUtc().addDays(-800).toString("yyyy-MM-dd HH:mm:ss");
}

// The current code of the seed by Python's hmac, for `at` seconds since 1970.
QString python_code(qint64 at) {
    // Computes the code outside the program under test, so an error in its own arithmetic cannot
    // hide. Time is cut into 30-second steps: 59 falls in step 1, 60 in step 2. The last digest
    // byte's low four bits choose where four bytes are read, the top bit is dropped, and zfill
    // keeps leading zeros, so 1234 becomes 001234. Without python3 the result is empty and the
    // comparison with a printed code fails.
    QProcess p;
    p.start("python3", {"-c",
                        "import base64,hmac,hashlib,struct,sys\n"
                        "k=base64.b32decode(sys.argv[1]);t=int(sys.argv[2])//30\n"
                        "h=hmac.new(k,struct.pack('>Q',t),hashlib.sha1).digest();o=h[-1]&15\n"
                        "print(str((struct.unpack('>I',h[o:o+4])[0]&0x7fffffff)%10**6).zfill(6))",
                        seed, QString::number(at)});
    p.waitForFinished();
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

} // namespace

// Checks the commands by running the real program against one vault that initTestCase() writes
// once, before the other slots. The commands run here just read that vault, so the tests share it
// without resetting it. Each slot ending in _data fills the table for the slot of the same name,
// which then runs once per row. Expected numbers and counts in the tests come from the order of
// the rows in initTestCase(), so inserting an entry there shifts them.
class TestCliDaily : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void analyze_prints_findings_as_text_and_json();
    void analyze_with_a_breach_list();
    void analyze_refuses_a_breach_list_it_cannot_search_data();
    void analyze_refuses_a_breach_list_it_cannot_search();
    void totp_prints_the_current_code();
    void entries_chosen_by_search_data();
    void entries_chosen_by_search();
    void clip_without_a_display_says_so();
    void help_covers_the_new_commands();

private:
    QTemporaryDir dir;
    QString vault;
    // The default input is one bare line end, which answers the passphrase request that --stdin
    // turns into a read.
    ProgramRun cli(const QStringList& args, const QByteArray& input = "\n") {
        return run_program(QStringLiteral(TESSARIN_CLI), args, input);
    }
    // Puts the subcommand first and the shared options after it. No public key is passed, since
    // these commands do not write the vault.
    QStringList read(const QStringList& args) const {
        return args + QStringList{"--stdin", "--vault", vault, "--private-key",
                                  test_keys::default_private()};
    }
};

// Entries: 1 weak and reused, 2 strong, 3 reused with 1, 4 old, 5 disabled and weak, 6 with a
// one-time code address in its remark.
void TestCliDaily::initTestCase() {
    vault = dir.filePath("daily.tsp");
    VaultDocument doc = vault_ops::new_document();
    RecordingSink sink;
    // The row order gives the entry numbers, counted from 1. "---" fills the place of a remark
    // that has no text.
    const struct {
        const char* account;
        QString password;
        const char* purpose;
        QString remark;
    } rows[] = {{"alice", "qwerty", "Mail", "---"},
                {"bob", strong, "Bank", "---"},
                {"carol", "qwerty", "Mail backup", "---"},
                {"dave", "Kp3&Hs8^Jd5*Lf2@Qm", "Forum", "---"},
                {"erin", "123456", "Old mail", "---"},
                {"fay", "Zr5%Yt8#Wq1!Uv4&Xs", "Shop",
                 "two-factor\notpauth://totp/Shop:fay?secret=" + seed + "&issuer=Shop"}};
    for (const auto& r : rows)
        vault_ops::add_password(sink, doc, r.account, r.password, r.purpose, r.remark);
    // Index 3 is entry 4, as the list counts from 0. The stamp has to be set afterwards because an
    // entry just added is not old; the other texts are passed again unchanged.
    StoredEntry& dave = entry_codec::entries_to_change(*doc)[3];
    entry_codec::set_texts(dave, "dave", "Forum", "---", old_stamp());
    // Here the entry is given by its number from 1, as text, and "0" switches it off. This is the
    // one disabled entry that analyze leaves out by default.
    vault_ops::enable_password(sink, doc, "5", "0");
    vault_file::write_password(sink, doc, vault, test_keys::default_public());
}

void TestCliDaily::analyze_prints_findings_as_text_and_json() {
    const ProgramRun text = cli(read({"analyze"}));
    QCOMPARE(text.code, 0);
    // The summary comes first and is taken off, leaving the entry lines. Six entries less the
    // disabled one give 5; alice and carol are both the 2 weak and the 2 reused, in one group;
    // dave is the old one.
    QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.takeFirst(), QStringLiteral("Checked 5 entries: 2 weak, 2 reused (in 1 group), "
                                               "1 old; 1 disabled left out"));
    // Text output has one line per entry, so alice's weak and reused findings share a line. The
    // JSON below has one object per finding instead.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("1\talice\tMail\tin the weak-password list"));
    QVERIFY(lines[1].startsWith("3\tcarol\tMail backup\t"));
    QCOMPARE(lines[2], QStringLiteral("4\tdave\tForum\tnot changed for 800 days"));
    QVERIFY(!text.out.contains("qwerty"));

    const ProgramRun json = cli(read({"analyze", "--json", "--include-disabled"}));
    QCOMPARE(json.code, 0);
    const QJsonArray findings = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QStringList seen;
    for (const QJsonValue& v : findings) {
        const QJsonObject o = v.toObject();
        // The type is checked by itself because toInt() would turn a number sent as text into 0
        // without complaint.
        QVERIFY(o.value("number").isDouble());
        QVERIFY(o.value("account").isString());
        QVERIFY(!o.value("reason").toString().isEmpty());
        seen << QStringLiteral("%1 %2 %3")
                    .arg(o.value("number").toInt())
                    .arg(o.value("account").toString(), o.value("kind").toString());
    }
    // The order is by kind before entry number: erin's weak finding, entry 5, comes ahead of
    // dave's old one, entry 4.
    QCOMPARE(seen, QStringList({"1 alice weak", "1 alice reused", "3 carol weak", "3 carol reused",
                                "5 erin weak", "4 dave old"}));
    QVERIFY(!json.out.contains("qwerty") && !json.out.contains("123456"));

    // 0 lies just below the accepted range. Bad usage ends with code 2, while work that was
    // refused ends with 1.
    const ProgramRun strict = cli(read({"analyze", "--old-days", "0"}));
    QCOMPARE(strict.code, 2);
    QVERIFY(strict.err.contains("--old-days must be a whole number from 1 to 36500"));
}

void TestCliDaily::analyze_with_a_breach_list() {
    // Builds a list in the expected form: SHA-1 in upper-case hex, a colon and a count, sorted by
    // bytes. The second hash belongs to no entry.
    QList<QByteArray> lines;
    for (const QString& p : {strong, QStringLiteral("something else")})
        lines << QCryptographicHash::hash(p.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper() +
                     ":42";
    std::sort(lines.begin(), lines.end());
    const QString list = dir.filePath("breached.txt");
    // Written with CRLF line ends, so the carriage return after the count must not spoil the
    // match.
    write_file(list, lines.join("\r\n") + "\r\n");
    const ProgramRun r = cli(read({"analyze", "--json", "--breached", list}));
    QCOMPARE(r.code, 0);
    const QJsonArray findings = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // bob's finding comes first although alice has a lower number: breached ranks ahead of weak.
    QCOMPARE(findings.first().toObject().value("kind").toString(), QStringLiteral("breached"));
    QCOMPARE(findings.first().toObject().value("account").toString(), QStringLiteral("bob"));

    // A plain list of passwords has no hashes or counts. It must be refused, not read as a list in
    // which nothing was found.
    write_file(list, "123456\npassword\nqwerty\nletmein\ndragon\nmonkey\nsunshine\n");
    const ProgramRun bad = cli(read({"analyze", "--breached", list}));
    QCOMPARE(bad.code, 1);
    QVERIFY(bad.err.contains("not in the \"HASH:COUNT\" format"));
}

// A list of 200,000 lines holding the passwords of five entries (alice and carol share one),
// sorted as it should be, shuffled, or with random bytes in the middle.
void TestCliDaily::analyze_refuses_a_breach_list_it_cannot_search_data() {
    // "says" is looked for in the first line of standard output when the code is 0, and in the
    // error text otherwise.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // Five of the six entries count: alice and carol through one shared hash, then bob, dave and
    // fay. erin is disabled and left out.
    QTest::newRow("sorted") << "none" << 0 << "5 breached";
    // The markers %1 and %2 are filled in by the test, once the byte position and the file's path
    // are known.
    QTest::newRow("shuffled") << "shuffled" << 1
                              << "is not sorted (the line at byte %1 is out of order), so it "
                                 "cannot be searched; nothing was checked against it. Sort it "
                                 "with: LC_ALL=C sort -o %2 %2";
    QTest::newRow("random bytes in the middle")
        << "junk" << 1 << "holds a line that is not in the \"HASH:COUNT\" format";
}

void TestCliDaily::analyze_refuses_a_breach_list_it_cannot_search() {
    QFETCH(QString, damage);
    QFETCH(int, code);
    QFETCH(QString, says);
    // A fixed seed makes the same hashes and junk on each run, so a failure can be repeated.
    QRandomGenerator random(61);
    std::vector<QByteArray> lines;
    for (const QString& p : {QStringLiteral("qwerty"), strong, QStringLiteral("Kp3&Hs8^Jd5*Lf2@Qm"),
                             QStringLiteral("Zr5%Yt8#Wq1!Uv4&Xs")})
        lines.push_back(
            QCryptographicHash::hash(p.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper() +
            ":7\n");
    // Twenty random bytes give 40 hex digits, the length of a SHA-1 hash. At 43 to 45 bytes a line
    // the file comes to about 9 MB.
    while (lines.size() < 200000) {
        QByteArray raw(20, 0);
        for (char& c : raw)
            c = char(random.bounded(256));
        lines.push_back(raw.toHex().toUpper() + ':' + QByteArray::number(random.bounded(1, 999)) +
                        '\n');
    }
    // Sorting after the filling moves the four known hashes from the front to their proper places.
    std::sort(lines.begin(), lines.end());
    if (damage == "shuffled")
        std::shuffle(lines.begin(), lines.end(), random);
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line;
    if (damage == "junk") {
        QByteArray junk(5000, 0);
        for (char& c : junk)
            c = char(random.bounded(256));
        // The junk starts right after a line end and covers the middle of the enlarged file. With
        // 9,000,000 bytes the search starts at 4,497,500; a line end at 4,497,520 puts the junk at
        // 4,497,521 to 4,502,520, and the new middle is 4,502,500.
        text.insert(text.indexOf('\n', text.size() / 2 - 2500) + 1, junk);
    }
    const QString list = dir.filePath("list-" + damage + ".txt");
    write_file(list, text);
    const ProgramRun r = cli(read({"analyze", "--breached", list}));
    QCOMPARE(r.code, code);
    if (code == 0) {
        QVERIFY2(r.out.section(QLatin1Char(10), 0, 0).contains(says), qPrintable(r.out));
        return;
    }
    // A refusal leaves standard output empty, so a script cannot take part of a report for a
    // result.
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    if (damage == "shuffled") {
        // The position depends on where the program notices the disorder, so it is taken from the
        // message itself. The first arg() fills %1; the second fills both places of %2 with the
        // path.
        const int byte = QRegularExpression("at byte ([0-9]+)").match(r.err).captured(1).toInt();
        says = says.arg(byte).arg(list);
    }
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY(!r.err.contains("qwerty"));
}

void TestCliDaily::totp_prints_the_current_code() {
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const ProgramRun r = cli(read({"totp", "6"}));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(r.code, 0);
    // The run may cross a period boundary: either moment's code is right.
    QVERIFY2(QStringList({python_code(before), python_code(after)}).contains(r.out.trimmed()),
             qPrintable(r.out));
    const QJsonObject json =
        QJsonDocument::fromJson(cli(read({"totp", "--search", "shop", "--json"})).out.toUtf8())
            .object();
    QCOMPARE(json.value("period").toInt(), 30);
    // The count runs from 30 at the start of a period down to 1 and does not reach 0: at second 60
    // there are 30 left, at 89 there is 1. A missing member reads as 0 and fails too.
    QVERIFY(json.value("seconds_left").toInt() >= 1 && json.value("seconds_left").toInt() <= 30);
    // The code is sent as text, because a JSON number would lose leading zeros.
    QCOMPARE(json.value("code").toString().size(), 6);

    const ProgramRun none = cli(read({"totp", "2"}));
    QCOMPARE(none.code, 1);
    QVERIFY(none.err.contains("Entry 2 has no one-time code address"));
}

void TestCliDaily::entries_chosen_by_search_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("one match, any letter case")
        << QStringList{"show", "--search", "BANK"} << 0 << "account: bob"
        << "";
    // The third match is erin's "Old mail", so a disabled entry is found as well. The list goes to
    // standard output and the reason to standard error.
    QTest::newRow("several matches are listed")
        << QStringList{"show", "--search", "mail"} << 1 << "1\talice\tMail\n3\tcarol\tMail backup"
        << "3 entries match \"mail\"";
    QTest::newRow("no match") << QStringList{"show", "--search", "nowhere"} << 1 << ""
                              << "No entry matches \"nowhere\"";
    // The search finds entry 2, but --account must still agree with the entry it found.
    QTest::newRow("the account guard still holds")
        << QStringList{"show", "--search", "bank", "--account", "carol"} << 1 << ""
        << "Entry 2 does not have the account \"carol\"";
    QTest::newRow("number and search at once")
        << QStringList{"show", "2", "--search", "bank"} << 2 << ""
        << "either N or --search, not both";
}

void TestCliDaily::entries_chosen_by_search() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const ProgramRun r = cli(read(args));
    QCOMPARE(r.code, code);
    // An empty expected text is contained in any output, so an empty column sets no condition on
    // that stream.
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QVERIFY(!r.out.contains(strong));
}

void TestCliDaily::clip_without_a_display_says_so() {
    QProcess p;
    // The process is started directly, not through cli(), so that both display variables can be
    // taken out of its environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    // No input at all: the command must fail before it asks for the passphrase.
    p.start(QStringLiteral(TESSARIN_CLI), read({"clip", "2"}));
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains("No clipboard is reachable"), qPrintable(err));
    QVERIFY(!err.contains("passphrase"));
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

void TestCliDaily::help_covers_the_new_commands() {
    const ProgramRun top = cli({"--help"}, {});
    for (const char* c : {"analyze", "totp", "clip"}) {
        QVERIFY(top.out.contains(QLatin1String(c)));
        const ProgramRun r = cli({QLatin1String(c), "--help"}, {});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("Usage: tessarin-cli %1").arg(QLatin1String(c))));
    }
    QVERIFY(cli({"show", "--help"}, {}).out.contains("--search TEXT"));
    // The manual's source writes hyphens as "\-"; without the replacement a search for
    // "--breached" would find nothing.
    const QString page =
        QString::fromUtf8(read_file(QStringLiteral(TESSARIN_MANUAL))).replace("\\-", "-");
    const QString completion = QString::fromUtf8(read_file(QStringLiteral(TESSARIN_COMPLETION)));
    for (const char* word : {"analyze", "totp", "clip", "--breached", "--seconds", "--search"}) {
        QVERIFY2(page.contains(QLatin1String(word)), word);
        QVERIFY2(completion.contains(QLatin1String(word)), word);
    }
}

// Makes a main() without a GUI application, so the tests themselves need no display. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliDaily)
#include "tst_cli_daily.moc"
