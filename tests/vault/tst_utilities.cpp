/*
 * Checks small helpers of the vault: time, duration and size texts, path splitting, strict UTF-8,
 * reading a key pair, wiping secrets, and the process settings for core dumps and the heap. Most
 * of the text checks run from tables, where a `_data` slot supplies rows to the slot it is named
 * after. The class has no fields, so the tests share no state and can run in any order. Checks
 * that concern a whole process run outside this one: a forked child reports through its exit
 * status, and a separate probe program through its printed lines.
 */
#include "vault/base/FileHelpers.h"
#include "vault/base/Secrets.h"
#include "vault/base/TaskError.h"
#include "vault/base/TimeText.h"
#include "vault/base/Utf8.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/model/EntryCodec.h"

#include <QRegularExpression>
#include <QtTest>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

class TestUtilities : public QObject {
    Q_OBJECT
private slots:
    void time_stamp_format();
    void runtime_text_data();
    void runtime_text();
    void size_text_data();
    void size_text();
    void file_parts_data();
    void file_parts();
    void strict_utf8_data();
    void strict_utf8();
    void global_key_pair();
    void secrets_are_wiped_in_place();
    void core_dumps_are_turned_off();
    void heap_settings_restart_once_and_leave_no_trace_data();
    void heap_settings_restart_once_and_leave_no_trace();
};

void TestUtilities::time_stamp_format() {
    // The run under an Arabic locale really has a system locale with digits of its own.
    if (qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("ar_")))
        QVERIFY(QLocale::system().zeroDigit() != QLatin1Char('0'));
    const QString stamp = entry_time_stamp();
    // Without the Unicode option, \d matches ASCII digits only, so a stamp written in the locale's
    // own digits fails here.
    static const QRegularExpression form(
        QStringLiteral("^GMT[+-]\\d{4} \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    QVERIFY2(form.match(stamp).hasMatch(), qPrintable(stamp));
    // The offset is in minutes. At +05:30 it is 330, giving 330 / 60 = 5 and 330 % 60 = 30, so
    // "+0530". West of Greenwich both results would be negative, hence the absolute values and a
    // sign chosen separately.
    const int offset = QDateTime::currentDateTime().offsetFromUtc() / 60;
    const QString sign = offset < 0 ? "-" : "+";
    QCOMPARE(stamp.mid(3, 5), sign + QStringLiteral("%1%2")
                                         .arg(std::abs(offset) / 60, 2, 10, QChar('0'))
                                         .arg(std::abs(offset) % 60, 2, 10, QChar('0')));
    // The two clocks are read one after the other, so a second may pass between them.
    QVERIFY(qAbs(now_seconds() - QDateTime::currentSecsSinceEpoch()) <= 1);
}

// Hours are the largest unit and do not roll over into days: 90061 is 25 * 3600 + 61, so 25 hours.
// The words stay plural even for 1.
void TestUtilities::runtime_text_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 hours 0 minutes 0 seconds (total 0 seconds)";
    QTest::newRow("3725") << qint64(3725) << "1 hours 2 minutes 5 seconds (total 3725 seconds)";
    QTest::newRow("59") << qint64(59) << "0 hours 0 minutes 59 seconds (total 59 seconds)";
    QTest::newRow("3600") << qint64(3600) << "1 hours 0 minutes 0 seconds (total 3600 seconds)";
    QTest::newRow("90061") << qint64(90061) << "25 hours 1 minutes 1 seconds (total 90061 seconds)";
}

void TestUtilities::runtime_text() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(run_time_text(seconds), text);
}

// Kib is the smallest unit, so 300 bytes read as 300 / 1024 = 0.292969. The unit changes at
// exactly 1048576; one byte less still gives 1023.999023 Kib.
void TestUtilities::size_text_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("300") << qint64(300) << "0.292969 Kib";
    QTest::newRow("initial document") << qint64(352) << "0.343750 Kib";
    QTest::newRow("just below a MiB") << qint64(1048575) << "1023.999023 Kib";
    QTest::newRow("one MiB") << qint64(1048576) << "1.000000 Mib";
    QTest::newRow("one GiB") << qint64(1073741824) << "1.000000 Gib";
    QTest::newRow("zero") << qint64(0) << "0.000000 Kib";
}

void TestUtilities::size_text() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    // The leading `::` is needed: inside the class the plain name finds this slot, which takes no
    // arguments, and hides the function under test.
    QCOMPARE(::size_text(bytes), text);
}

void TestUtilities::file_parts_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::newRow("plain") << "/home/u/vault.tsp"
                           << "/home/u"
                           << "vault"
                           << ".tsp";
    // Only the last dot starts the extension, and the extension keeps its dot.
    QTest::newRow("two dots") << "/a/b.tar.gz"
                              << "/a"
                              << "b.tar"
                              << ".gz";
    QTest::newRow("no extension") << "/a/vault"
                                  << "/a"
                                  << "vault"
                                  << "";
    // A dot that opens the name does not start an extension; the next row shows that a later dot
    // still does.
    QTest::newRow("leading dot") << "/a/.hidden"
                                 << "/a"
                                 << ".hidden"
                                 << "";
    QTest::newRow("leading dot and extension") << "/a/.hidden.tsp"
                                               << "/a"
                                               << ".hidden"
                                               << ".tsp";
    // A path without a slash has an empty folder, whereas a file directly under the root, in the
    // next row, has the folder "/".
    QTest::newRow("no folder") << "vault.tsp"
                               << ""
                               << "vault"
                               << ".tsp";
    QTest::newRow("root") << "/vault.tsp"
                          << "/"
                          << "vault"
                          << ".tsp";
    // The dot is searched for in the last part of the path only; otherwise this would split inside
    // the folder name.
    QTest::newRow("dotted folder") << "/a.b/vault"
                                   << "/a.b"
                                   << "vault"
                                   << "";
}

void TestUtilities::file_parts() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, extension);
    const FileParts parts = split_path(path);
    QCOMPARE(parts.folder, folder);
    QCOMPARE(parts.name, name);
    QCOMPARE(parts.extension, extension);
}

void TestUtilities::strict_utf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ascii") << QByteArray("abc") << true;
    QTest::newRow("two bytes") << QByteArray("\xc3\xa9") << true;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x94\x90") << true;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    // The first byte announces three bytes, but only two are there.
    QTest::newRow("truncated") << QByteArray("\xe2\x82") << false;
    // Two bytes spell "/", which fits in one. UTF-8 allows the shortest form alone.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false;
    // These bytes would be U+D800, half of a UTF-16 pair and not a character of its own.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    // This would be U+110000, the first number past the Unicode range.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << false;
    // The length is given because the constructor would otherwise stop at the first NUL. The
    // second NUL, at the end, checks that the last byte is not dropped either.
    QTest::newRow("NUL inside") << QByteArray("ab\0cd\0", 6) << true;
}

// `is_valid` and `decode` must give the same verdict on each row, so a caller may rely on either.
void TestUtilities::strict_utf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(utf8::is_valid(bytes), valid);
    QCOMPARE(utf8::decode(bytes).has_value(), valid);
    if (valid) // every byte decoded, a NUL byte included
        QCOMPARE(utf8::decode(bytes)->toUtf8(), bytes);
}

// A vault without "cip", or with an empty one, is no error and gives two empty strings. A "cip" of
// the wrong type is a TaskError, so a damaged vault is not mistaken for one without keys.
void TestUtilities::global_key_pair() {
    QCOMPARE(entry_cipher::global_key_pair(
                 Vault::from_json(Json::parse(R"({"cip": {"cky": "k", "civ": "i"}})"))),
             std::make_pair(QStringLiteral("k"), QStringLiteral("i")));
    QCOMPARE(entry_cipher::global_key_pair(Vault::from_json(Json::parse(R"({"cip": {}})"))),
             std::make_pair(QString(), QString()));
    QCOMPARE(entry_cipher::global_key_pair(Vault::from_json(Json::parse(R"({})"))),
             std::make_pair(QString(), QString()));
    try {
        entry_cipher::global_key_pair(Vault::from_json(Json::parse(R"({"cip": "text"})")));
        QFAIL("a key pair that is not an object must fail");
    } catch (const TaskError& e) {
        QVERIFY(e.text().startsWith("Failed to read key: "));
    }
}

void TestUtilities::secrets_are_wiped_in_place() {
    QByteArray bytes("hunter2 hunter2");
    // constData() does not detach, so it shows the buffer in use; the non-const data() could make
    // a copy first. The address is compared because zeros in a new buffer would leave the old
    // secret in memory.
    const char* where = bytes.constData();
    secrets::wipe(bytes);
    QCOMPARE(bytes.constData(), where);    // the very buffer...
    QCOMPARE(bytes, QByteArray(15, '\0')); // ...now zeros

    // A buffer another copy still holds is let go, not changed under that copy.
    QByteArray shared("shared secret");
    // The copy shares its buffer with `shared` until one of them is changed. Wiping in place would
    // destroy the copy too, so `shared` must end up empty instead.
    const QByteArray copy = shared;
    secrets::wipe(shared);
    QCOMPARE(copy, QByteArray("shared secret"));
    QVERIFY(shared.isEmpty());

    // The length counts UTF-16 units: the lock sign takes two, so these eight characters make the
    // nine zeros expected below.
    QString text = QString::fromUtf8(u8"p\u00e4ssw\U0001F510rd");
    const QChar* text_at = text.constData();
    secrets::wipe(text);
    QCOMPARE(text.constData(), text_at);
    QCOMPARE(text, QString(9, QChar(0)));

    // The whole capacity of a string, also what an earlier, longer content left past its end.
    std::string str(100, 'x');
    // Shrinking keeps the buffer, so most of the 97 cut characters are still in memory. `str_at`
    // serves to look at the full 100 afterwards, past the string's new end.
    str.resize(3);
    const char* str_at = str.data();
    secrets::wipe(str);
    QCOMPARE(str.data(), str_at);
    QCOMPARE(str, std::string(3, '\0'));
    QCOMPARE(std::string(str_at, 100), std::string(100, '\0'));

    QVector<uint> chars = QString("secret").toUcs4();
    secrets::wipe(chars);
    QCOMPARE(chars, QVector<uint>(6, 0));

    QByteArray scoped("key material");
    {
        // The guard needs a name: an unnamed temporary would be destroyed, and would wipe, at the
        // end of this line. It works on `scoped` itself and not on a copy, as the check after the
        // block shows.
        const secrets::WipeOnExit<QByteArray> guard(scoped);
        QCOMPARE(scoped, QByteArray("key material"));
    }
    QCOMPARE(scoped, QByteArray(12, '\0'));
}

void TestUtilities::core_dumps_are_turned_off() {
    // In a child of its own, so this test program keeps its settings.
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    // The child must not use QVERIFY, which would return into the test framework and carry on with
    // the tests in a second process. It leaves through _exit, which skips exit handlers and does
    // not flush output buffers inherited from the parent.
    if (pid == 0) {
        secrets::disable_core_dumps();
        rlimit limit{};
        // Both limits have to be 0: with only the soft one lowered, the process could raise it
        // again. The exit status keeps the two checks apart: 1 for the limit, 2 for the dumpable
        // flag, 3 for both.
        const bool no_core =
            ::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur == 0 && limit.rlim_max == 0;
        const bool not_dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        ::_exit((no_core ? 0 : 1) | (not_dumpable ? 0 : 2));
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status, so this has to come before WEXITSTATUS is
    // read.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

// In the first two rows the heap settings are in force, yet the variable ends up as it was given,
// so child programs do not inherit them. In the last row the user's own malloc setting keeps them
// out altogether.
void TestUtilities::heap_settings_restart_once_and_leave_no_trace_data() {
    QTest::addColumn<QString>("given"); // GLIBC_TUNABLES when the program starts; "-" for unset
    QTest::addColumn<QString>("now");   // what programs started from it will inherit
    QTest::addColumn<bool>("with_heap_settings");
    QTest::newRow("nothing set") << "-"
                                 << "(unset)" << true;
    QTest::newRow("other settings kept") << "glibc.rtld.optional_static_tls=2048"
                                         << "glibc.rtld.optional_static_tls=2048" << true;
    QTest::newRow("the user's own malloc settings win") << "glibc.malloc.arena_max=4"
                                                        << "glibc.malloc.arena_max=4" << false;
}

void TestUtilities::heap_settings_restart_once_and_leave_no_trace() {
    QFETCH(QString, given);
    QFETCH(QString, now);
    QFETCH(bool, with_heap_settings);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer brings its own allocator, which glibc's settings do not reach");
#endif
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These are cleared in a copy of the environment, so values from the shell that runs the tests
    // cannot reach the probe and change a row's result.
    env.remove("GLIBC_TUNABLES");
    env.remove("TESSARIN_HEAP_RESTARTED");
    env.remove("PROBE_FIRST_PID");
    if (given != "-")
        env.insert("GLIBC_TUNABLES", given);
    QProcess probe;
    probe.setProcessEnvironment(env);
    // HEAP_RESTART_PROBE must be defined as a string literal by the build, because QStringLiteral
    // takes nothing else.
    probe.start(QStringLiteral(HEAP_RESTART_PROBE), QStringList());
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(probe.exitCode(), 0);
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QVERIFY2(out.contains("same process: yes\n"), qPrintable(out));
    // The newline is part of the match, so a value with something added after it, such as another
    // setting, does not pass.
    QVERIFY2(out.contains("tunables now: " + now + "\n"), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("started with heap settings: ") +
                          (with_heap_settings ? "yes" : "no")),
             qPrintable(out));
}

QTEST_GUILESS_MAIN(TestUtilities)
#include "tst_utilities.moc"
