// One-time codes: RFC 6238's own vectors, a second implementation, addresses and their faults.
#include "vault/exchange/OneTimeCode.h"

#include <QProcess>
#include <QtTest>

namespace {

// The seeds are as long as their hash's output: 32 Base32 characters of five bits make 20 bytes,
// 52 make 32 and 103 make 64. The longer two end in "=" fill, so the vectors also check that fill
// inside a query value is accepted.
const QString sha1_seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const QString sha256_seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
const QString sha512_seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
                            "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA=";

// The secret already opens the query, so `rest` has to start with "&". Nothing is percent-encoded
// here: a caller that passes a faulty seed or parameter gets it into the address unchanged.
QString address(const QString& seed, const QString& rest = QString()) {
    return "otpauth://totp/Example:alice@example.com?secret=" + seed + rest;
}

} // namespace

// Qt Test pairs a slot with the `_data` slot of the same name and runs it once per row. The name
// before `_data` must match exactly, or the QFETCH calls find no columns.
class TestOneTimeCode : public QObject {
    Q_OBJECT
private slots:
    void rfc6238_vectors_data();
    void rfc6238_vectors();
    void codes_change_at_period_boundaries_data();
    void codes_change_at_period_boundaries();
    void agrees_with_an_independent_implementation();
    void faulty_addresses_are_refused_data();
    void faulty_addresses_are_refused();
    void only_an_address_is_taken_data();
    void only_an_address_is_taken();
    void seeds_from_export_files_become_addresses_data();
    void seeds_from_export_files_become_addresses();
};

// Six times under three hashes make 18 rows. A value's type must match its column, which is why
// the times are qint64; the last one, 20000000000, does not fit in 32 bits.
void TestOneTimeCode::rfc6238_vectors_data() {
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("expected");
    // RFC 6238, Appendix B (8 digits, 30 s).
    const struct {
        qint64 time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    } rows[] = {{59, "94287082", "46119246", "90693936"},
                {1111111109, "07081804", "68084774", "25091201"},
                {1111111111, "14050471", "67062674", "99943326"},
                {1234567890, "89005924", "91819424", "93441116"},
                {2000000000, "69279037", "90698825", "38618901"},
                {20000000000, "65353130", "77737706", "47863826"}};
    for (const auto& r : rows) {
        QTest::addRow("SHA1 %lld", r.time) << sha1_seed << "SHA1" << r.time << r.sha1;
        QTest::addRow("SHA256 %lld", r.time) << sha256_seed << "SHA256" << r.time << r.sha256;
        // The lower-case name here, against "SHA1" and "SHA256" above, checks that the algorithm
        // is read without regard to case.
        QTest::addRow("SHA512 %lld", r.time) << sha512_seed << "sha512" << r.time << r.sha512;
    }
}

// The address names no period, so the vectors also rest on 30 seconds being the default. Codes are
// compared as text because leading zeros count, as in "07081804".
void TestOneTimeCode::rfc6238_vectors() {
    QFETCH(QString, seed);
    QFETCH(QString, algorithm);
    QFETCH(qint64, time);
    QFETCH(QString, expected);
    const otp::Totp totp = otp::parse(address(seed, "&digits=8&algorithm=" + algorithm));
    QCOMPARE(otp::code(totp, time), expected);
}

// Each `last_second` is one less than a multiple of its period: 1111111110 is 37037037 * 30 and
// 1234567920 is 20576132 * 60. A new row must keep to this, since the test derives the period's
// start from it.
void TestOneTimeCode::codes_change_at_period_boundaries_data() {
    QTest::addColumn<int>("period");
    QTest::addColumn<qint64>("last_second");
    QTest::newRow("30 s, first period") << 30 << qint64(29);
    QTest::newRow("30 s, at 1111111109") << 30 << qint64(1111111109);
    QTest::newRow("60 s") << 60 << qint64(1234567919);
}

void TestOneTimeCode::codes_change_at_period_boundaries() {
    QFETCH(int, period);
    QFETCH(qint64, last_second);
    const otp::Totp totp = otp::parse(address(sha1_seed, QStringLiteral("&period=%1").arg(period)));
    // Both ends belong to the period: 29 - 30 + 1 = 0, so the first row covers seconds 0 to 29.
    // The time left therefore runs from 30 down to 1 and is never 0, and second 30 starts again at
    // 30.
    const qint64 first_second = last_second - period + 1;
    QCOMPARE(otp::seconds_left(totp, first_second), period);
    QCOMPARE(otp::seconds_left(totp, last_second), 1);
    QCOMPARE(otp::seconds_left(totp, last_second + 1), period);
    QCOMPARE(otp::code(totp, first_second), otp::code(totp, last_second));
    // Neighbouring periods could by chance share a code, but seeds and times are fixed, so the
    // outcome is the same on each run. A new row could meet such a pair.
    QVERIFY(otp::code(totp, last_second) != otp::code(totp, last_second + 1));
    // The address asks for no number of digits, so this pins the default of six.
    QCOMPARE(otp::code(totp, last_second).size(), 6);
}

// The cases go to one Python process, one line each, and its output lines are compared in order
// with the codes made here. A machine without python3 fails the test rather than skipping it.
void TestOneTimeCode::agrees_with_an_independent_implementation() {
    // Python's hmac and hashlib compute the same codes for other seeds, digits and periods.
    const QString script = QStringLiteral(R"(
import base64, hashlib, hmac, struct, sys
for line in sys.stdin:
    seed, algo, digits, period, t = line.split()
    key = base64.b32decode(seed + '=' * (-len(seed) % 8))
    mac = hmac.new(key, struct.pack('>Q', int(t) // int(period)), getattr(hashlib, algo)).digest()
    o = mac[-1] & 15
    v = (struct.unpack('>I', mac[o:o + 4])[0] & 0x7fffffff) % 10 ** int(digits)
    print(str(v).zfill(int(digits)))
)");
    // The seeds of 34 and 10 characters come without fill: the script adds the missing "=", while
    // the parser has to do without. Ten digits is the widest case: the value has at most 31 bits,
    // so 10^10 cuts nothing off, but that divisor itself does not fit in 32 bits.
    const struct {
        const char* seed;
        const char* algorithm;
        const char* hashlib_name;
        int digits;
        int period;
        qint64 time;
    } cases[] = {{"JBSWY3DPEHPK3PXP", "SHA1", "sha1", 6, 30, 1700000000},
                 {"JBSWY3DPEHPK3PXP", "SHA256", "sha256", 7, 45, 1700000123},
                 {"KRSXG5CTMVRXEZLUKN2XAZLSKNSWG4TFOQ", "SHA512", "sha512", 8, 60, 1999999999},
                 {"MZXW6YTBOI", "SHA1", "sha1", 10, 15, 1234}};
    QByteArray input;
    QStringList ours;
    for (const auto& c : cases) {
        // The script splits each line at blanks, so no field may be empty or contain one. The hash
        // goes in under its hashlib name, while the address below uses the other spelling.
        input += QStringLiteral("%1 %2 %3 %4 %5\n")
                     .arg(QLatin1String(c.seed), QLatin1String(c.hashlib_name))
                     .arg(c.digits)
                     .arg(c.period)
                     .arg(c.time)
                     .toLatin1();
        const otp::Totp totp = otp::parse(
            address(QLatin1String(c.seed), QStringLiteral("&algorithm=%1&digits=%2&period=%3")
                                               .arg(QLatin1String(c.algorithm))
                                               .arg(c.digits)
                                               .arg(c.period)));
        ours << otp::code(totp, c.time);
    }
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
    QVERIFY(python.waitForStarted());
    python.write(input);
    // The script reads until its input ends. Without this it would wait for more lines and
    // waitForFinished would time out.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished());
    QCOMPARE(python.exitCode(), 0);
    // The output ends in a newline, so a plain split would add an empty last element and the lists
    // would differ in length.
    QCOMPARE(QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             ours);
}

void TestOneTimeCode::faulty_addresses_are_refused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    QTest::newRow("no secret") << "otpauth://totp/x?issuer=y"
                               << "no secret";
    QTest::newRow("no query") << "otpauth://totp/x"
                              << "no secret";
    // The digit 1 is not in the Base32 alphabet, which has A to Z and 2 to 7.
    QTest::newRow("not Base32") << address("ABC1") << "not Base32";
    // Too few characters for a single byte of key: no standard tool makes a code of that.
    QTest::newRow("one character of key") << "otpauth://totp/Ex:a?secret=A"
                                          << "not Base32";
    // Eleven characters are one full group of eight and three more. Whole bytes leave a last group
    // of 2, 4, 5 or 7 characters, so a rest of three shows that something is missing.
    QTest::newRow("a key cut short") << address(sha1_seed.left(11)) << "not Base32";
    // Fill alone decodes to no key, so it is reported as a missing secret and not as bad Base32.
    QTest::newRow("only fill") << address("====") << "no secret";
    QTest::newRow("five digits") << address(sha1_seed, "&digits=5") << "digits";
    QTest::newRow("period 0") << address(sha1_seed, "&period=0") << "period";
    QTest::newRow("unknown hash") << address(sha1_seed, "&algorithm=MD5") << "unknown algorithm";
    // The seed is a good one, so the refusal can come only from the "hotp" type.
    QTest::newRow("counter based")
        << "otpauth://hotp/x?secret=" + sha1_seed << "Not a one-time code address";
}

void TestOneTimeCode::faulty_addresses_are_refused() {
    QFETCH(QString, text);
    QFETCH(QString, says);
    try {
        otp::parse(text);
        // QFAIL records the failure and returns without throwing, so the handler below does not
        // catch it.
        QFAIL("accepted");
    } catch (const TaskError& e) {
        QVERIFY2(e.text().contains(says), qPrintable(e.text()));
        // The error text must not repeat the key. The rows for digits, period, hash and type carry
        // the whole seed in their address, so they are the ones that put this to the test.
        QVERIFY(!e.text().contains(sha1_seed));
    }
}

void TestOneTimeCode::only_an_address_is_taken_data() {
    QTest::addColumn<QString>("purpose");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<bool>("found");
    QTest::newRow("address in the remark, among lines")
        << "Mail"
        << "first line\n" + address(sha1_seed) + "\nGroup: x" << true;
    QTest::newRow("address in the purpose") << address(sha1_seed) << "---" << true;
    QTest::newRow("scheme in capitals") << "Mail"
                                        << "OTPAUTH://TOTP/a?secret=" + sha1_seed << true;
    // The address is not a proper URL here: label and issuer contain raw spaces, so the search may
    // not stop at the first blank. The secret must still come out whole.
    QTest::newRow("a label with raw spaces")
        << "Mail"
        << "notes\notpauth://totp/My Site:alice?secret=" + sha1_seed + "&issuer=My Site more"
        << true;
    // A bare seed in an entry is not taken for a one-time code, although `address_for_seed` does
    // accept one.
    QTest::newRow("bare seed") << "Mail" << sha1_seed << false;
    QTest::newRow("nothing") << "Mail"
                             << "---" << false;
}

void TestOneTimeCode::only_an_address_is_taken() {
    QFETCH(QString, purpose);
    QFETCH(QString, remark);
    QFETCH(bool, found);
    const std::optional<otp::Totp> totp = otp::of_entry(purpose, remark);
    // A mismatch returns from the test here, so the dereference below is reached only with a value
    // present.
    QCOMPARE(totp.has_value(), found);
    if (found)
        QCOMPARE(otp::code(*totp, 59), QStringLiteral("287082")); // RFC 6238 at 6 digits
}

void TestOneTimeCode::seeds_from_export_files_become_addresses_data() {
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QString>("expected");
    // An address is only trimmed: its "digits=8" survives, and no label or issuer is put in from
    // the entry.
    QTest::newRow("address kept") << " " + address(sha1_seed, "&digits=8") + " "
                                  << address(sha1_seed, "&digits=8");
    // Blanks are dropped and letters raised to capitals. The title "Mail Box" appears twice, as
    // label prefix and as issuer, with its space written as %20.
    QTest::newRow("bare seed with blanks, lower case")
        << "gezd gnbv gy3t qojq gezd gnbv gy3t qojq"
        << "otpauth://totp/Mail%20Box:alice?secret=" + sha1_seed + "&issuer=Mail%20Box";
    QTest::newRow("empty") << "  " << QString();
}

void TestOneTimeCode::seeds_from_export_files_become_addresses() {
    QFETCH(QString, seed);
    QFETCH(QString, expected);
    const QString made = otp::address_for_seed(seed, "Mail Box", "alice");
    QCOMPARE(made, expected);
    // The kept address gives eight digits, 94287082 at second 59, and the bare seed six. The last
    // six are equal because both are the same number, cut to a different length.
    if (!made.isEmpty())
        QCOMPARE(otp::code(otp::parse(made), 59).right(6), QStringLiteral("287082"));
}

QTEST_GUILESS_MAIN(TestOneTimeCode)
#include "tst_one_time_code.moc"
