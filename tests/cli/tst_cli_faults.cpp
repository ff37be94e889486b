// tessarin-cli against faults of what lies around it: a damaged file to import, output that
// never arrives.
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/VaultLock.h"
#include "vault/storage/Versions.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

using Result = ProgramRun;

// Runs the built program with `input` on its standard input. For a command that unlocks a key, the
// first line of input is the passphrase; a password to add comes on the second.
Result cli(const QStringList& args, const QByteArray& input = QByteArray()) {
    return run_program(QStringLiteral(TESSARIN_CLI), args, input);
}

// A run whose standard output goes to a file of the system's, such as /dev/full.
Result cli_to(const QString& output, const QStringList& args, const QByteArray& input) {
    // QProcess sends standard output straight to the file, so there is none to collect and the
    // result's `out` stays empty. That is what lets the program meet the device's own write error.
    QProcess p;
    p.setStandardOutputFile(output);
    p.start(QStringLiteral(TESSARIN_CLI), args);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // A run ended by a signal counts as -1, which no check can mistake for the program's own exit
    // codes 0 and 1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString(),
            QString::fromUtf8(p.readAllStandardError())};
}

// Both keys, for the commands that change a vault: the private one reads it, the public one seals
// it again. Commands that only read take the private key alone.
QStringList keys(const QString& vault) {
    return {"--vault",       vault,
            "--private-key", test_keys::default_private(),
            "--public-key",  test_keys::default_public()};
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace

// The tests set up a vault, run the program while something around it fails, then check the exit
// code, the words on standard error and what is left on disk. A slot ending in `_data` supplies
// the rows for the test of the same name, which runs once a row.
class TestCliFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void nul_byte_skips_its_row_and_no_other();
    void lost_output_fails_the_command_data();
    void lost_output_fails_the_command();
    void a_lost_report_of_a_change_made_is_no_failure_data();
    void a_lost_report_of_a_change_made_is_no_failure();
    void a_failed_folder_flush_after_the_rename_is_a_warning_data();
    void a_failed_folder_flush_after_the_rename_is_a_warning();
    void a_failed_create_leaves_nothing();
    void a_file_size_limit_is_an_error_with_words();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
};

// Qt Test calls this before each test and each data row. Assigning the new directory deletes the
// one before with its files, so no row sees another's vault. The path is only chosen here; the
// tests create the file.
void TestCliFaults::init() {
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
}

void TestCliFaults::nul_byte_skips_its_row_and_no_other() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    QByteArray text = "name,url,username,password,note\n";
    for (int row = 1; row <= 300; ++row) {
        const QByteArray n = QByteArray::number(row);
        text += "site" + n + ",https://s" + n + ".example,user" + n + ",pw" + n + ",note";
        // The length is given because a plain C string would end at the NUL and add nothing; 5
        // counts the NUL and the four letters of `rest`.
        if (row == 4)
            text += QByteArray("\0rest", 5);
        text += '\n';
    }
    const QString rows = dir->filePath("browser.csv");
    write_bytes(rows, text);
    const Result r = cli(QStringList{"import", "--csv", rows} + keys(vault), "\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Rows added: 299\nRows skipped: 1\n"
                                   "  line 5: a NUL byte in column 5 (note)\n"));
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    // 300 rows less the damaged one. A reader that stopped at the NUL would have kept only the 3
    // rows before it. The count is stored as a string, hence the quotes.
    QCOMPARE(sink.document->head()["num_total"]["all"], Json("299"));
}

// `with_vault` tells the test to build a vault and to append its path, which is known only once
// `init` has run.
void TestCliFaults::lost_output_fails_the_command_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("with_vault");
    const QStringList read = {"--stdin", "--private-key", test_keys::default_private()};
    QTest::newRow("ls") << QStringList{"ls"} + read << true;
    QTest::newRow("ls --json") << QStringList{"ls", "--json"} + read << true;
    QTest::newRow("show --show-password")
        << QStringList{"show", "1", "--show-password"} + read << true;
    QTest::newRow("generate") << QStringList{"generate"} << false;
    QTest::newRow("generate --advanced --json")
        << QStringList{"generate", "--advanced", "--json"} << false;
    QTest::newRow("--version") << QStringList{"--version"} << false;
}

void TestCliFaults::lost_output_fails_the_command() {
    QFETCH(QStringList, args);
    QFETCH(bool, with_vault);
    if (with_vault) {
        RecordingSink sink;
        vault_file::create_new_password_file(sink, vault, test_keys::default_public());
        vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
        vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
        args << "--vault" << vault;
    }
    const Result full = cli_to(QStringLiteral("/dev/full"), args, "\n");
    QCOMPARE(full.code, 1);
    QVERIFY2(full.err.contains("could not write to standard output: No space left on device"),
             qPrintable(full.err));
    // `show --show-password` had the password in the output it lost; the error must not repeat it.
    QVERIFY(!full.err.contains("alice secret"));
    // The same command with somewhere to write to succeeds.
    QCOMPARE(cli_to(QStringLiteral("/dev/null"), args, "\n").code, 0);
}

void TestCliFaults::a_lost_report_of_a_change_made_is_no_failure_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output"); // a redirection of the shell
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("after"); // the accounts of the vault
    const QStringList commands = {"add", "add --generate", "restore", "import", "merge", "keygen"};
    // Paired with `commands` by index, so the two lists must keep the same order and length. The
    // vault starts as alice and carol: the adds append bob, restoring version 1 drops carol,
    // import brings dave, merge brings erin, and keygen leaves the vault alone.
    const QStringList afters[] = {
        {"alice", "carol", "bob"},  {"alice", "carol", "bob"},  {"alice"},
        {"alice", "carol", "dave"}, {"alice", "carol", "erin"}, {"alice", "carol"}};
    for (int c = 0; c < commands.size(); ++c) {
        QTest::addRow("%s, on /dev/full", qPrintable(commands[c]))
            << commands[c] << ">/dev/full"
            << "No space left on device" << afters[c];
        // `>&-` starts the program with descriptor 1 closed. The system hands out the lowest free
        // descriptor, so a file opened later could become standard output and receive the report;
        // the test looks for that in the lock file.
        QTest::addRow("%s, closed", qPrintable(commands[c])) << commands[c] << ">&-"
                                                             << "it is closed" << afters[c];
    }
}

// A script that sees a failure repeats the command: a change made must exit 0 even when its
// report cannot be written, and say so on standard error.
void TestCliFaults::a_lost_report_of_a_change_made_is_no_failure() {
    QFETCH(QString, command);
    QFETCH(QString, output);
    QFETCH(QString, reason);
    QFETCH(QStringList, after);
    // Gives each account its own name followed by `secret` as the password, so one search for
    // `secret` finds a leak from whichever entry.
    const auto write_vault = [](const QString& path, const QStringList& accounts) {
        RecordingSink sink;
        vault_file::create_new_password_file(sink, path, test_keys::default_public());
        for (const QString& account : accounts)
            vault_ops::add_password(sink, sink.document, account, account + " secret", "---",
                                    "---");
        vault_file::write_password(sink, sink.document, path, test_keys::default_public());
    };
    write_vault(vault, {"alice"});
    // What this write replaces is version 1.
    QCOMPARE(
        cli(QStringList{"add", "--stdin", "--account", "carol"} + keys(vault), "\ncarol secret\n")
            .code,
        0);
    const QString other = dir->filePath("other.tsp");
    write_vault(other, {"erin"});
    const QString rows = dir->filePath("rows.csv");
    write_bytes(rows, "account,password\ndave,dave secret\n");
    const QString pri = dir->filePath("k.tskey"), pub = dir->filePath("k.tspem");

    QStringList args;
    QString changed = vault;
    if (command == "add")
        args = QStringList{"add", "--stdin", "--account", "bob"} + keys(vault);
    else if (command == "add --generate")
        args = QStringList{"add", "--stdin", "--generate", "--account", "bob"} + keys(vault);
    else if (command == "restore")
        args = QStringList{"restore",
                           "1",
                           "--stdin",
                           "--vault",
                           vault,
                           "--private-key",
                           test_keys::default_private()};
    else if (command == "import")
        args = QStringList{"import", "--stdin", "--csv", rows} + keys(vault);
    else if (command == "merge")
        args = QStringList{"merge", "--stdin", "--from", other} + keys(vault);
    else
        args = QStringList{"keygen",        "--stdin", "--bits",       "1024",
                           "--private-key", pri,       "--public-key", pub};
    if (command == "keygen")
        changed = pri + " and " + pub;
    // In `sh -c` the first argument after the script is `$0`, here the program, and the rest are
    // `$@`; the quotes keep paths whole. The redirection is joined to the script's text, as the
    // shell would not act on it as an argument. `exec` makes the exit code the program's own.
    const Result r = run_program(
        "/bin/sh",
        QStringList{"-c", "exec \"$0\" \"$@\" " + output, QStringLiteral(TESSARIN_CLI)} + args,
        "\nbob secret\n");
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("tessarin-cli: %1 changed as asked, but the report "
                                           "could not be written to standard output (%2); the "
                                           "command succeeded, do not run it again")
                                .arg(changed, reason)),
             qPrintable(r.err));
    QVERIFY(!r.err.contains("secret"));
    QCOMPARE(accounts_in_vault(vault), after);
    if (command == "keygen")
        QVERIFY(QFileInfo::exists(pri) && QFileInfo::exists(pub));
    // Nothing of the report reached a file the command opened.
    QVERIFY(!read_file(VaultLock::lock_path(vault)).contains("written"));
}

// The system's own failure, made by the tracer. The flushes of an `add`: the new file, the
// folder of earlier versions once the replaced file has its name there, then the vault's
// folder after the new vault has taken the old one's place.
void TestCliFaults::a_failed_folder_flush_after_the_rename_is_a_warning_data() {
    QTest::addColumn<int>("flush");
    QTest::addColumn<QString>("warning");
    QTest::newRow("the vault's folder")
        << 3
        << " was written, but the system could not confirm that it is on disk "
           "(Input/output error";
    // The `%1` stands for the path of the kept version, which the test can fill in only after the
    // run.
    QTest::newRow("the versions folder")
        << 2
        << "The earlier version %1 was kept, but the system could not confirm that it "
           "is on disk (Input/output error";
}

void TestCliFaults::a_failed_folder_flush_after_the_rename_is_a_warning() {
    QFETCH(int, flush);
    QFETCH(QString, warning);
    // Finding strace is not enough: a container may forbid tracing, so a harmless command is
    // traced first.
    if (QStandardPaths::findExecutable("strace").isEmpty() ||
        run_program("strace", {"-o", "/dev/null", "true"}).code != 0)
        QSKIP("strace is not installed or may not trace here");
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    const QByteArray before = read_file(vault);
    // strace makes the chosen fsync return EIO and passes on the exit code of the program it runs.
    // Its trace goes to /dev/null, since it would otherwise mix with the standard error checked
    // below. `-f` follows threads and child processes too.
    const Result r = run_program("strace",
                                 QStringList{"-f", "-o", "/dev/null", "-e",
                                             QString("inject=fsync:error=EIO:when=%1").arg(flush),
                                             QStringLiteral(TESSARIN_CLI), "add", "--stdin",
                                             "--account", "bob"} +
                                     keys(vault),
                                 "\nbob secret\n");
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("written successfully"), qPrintable(r.out));
    const auto kept = versions::list(vault);
    // The create and write above go through the core and leave no earlier version, so the single
    // one is what `add` replaced.
    QCOMPARE(int(kept.size()), 1);
    QCOMPARE(read_file(kept[0].path), before);
    const QString expected = flush == 3 ? "Warning: " + vault + warning : warning.arg(kept[0].path);
    QVERIFY2(r.err.contains(expected), qPrintable(r.err));
    QVERIFY(!r.err.contains("bob secret"));
    RecordingSink after;
    vault_file::read_password(after, vault, test_keys::default_private(), QString());
    QCOMPARE(after.document->head()["num_total"]["all"], Json("1"));
}

void TestCliFaults::a_failed_create_leaves_nothing() {
    SmallDisk disk(256 << 10);
    if (!disk.mounted())
        QSKIP("this system does not let the test mount a small file system");
    disk.fill();
    const QString there = disk.file_path("v.tsp");
    const Result r = cli({"create", "--vault", there, "--public-key", test_keys::default_public()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("No space left on device"), qPrintable(r.err));
    QCOMPARE(names_in(disk.path()), QStringList{".filler"}); // no lock file, no copy
    // A vault that exists keeps its lock file: other writers may be waiting on it.
    const Result made =
        cli({"create", "--vault", vault, "--public-key", test_keys::default_public()});
    QCOMPARE(made.code, 0);
    QVERIFY(QFileInfo::exists(vault + ".lock"));
}

// A limit on the size of the files a program writes (ulimit -f) makes the write fail; the
// command says so instead of being ended by the signal that comes with it.
void TestCliFaults::a_file_size_limit_is_an_error_with_words() {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    const QByteArray before = read_file(vault);
    // A limit (in the shell's blocks of 512 bytes) below the size of the vault as it is.
    const int blocks = before.size() / 512;
    QVERIFY(blocks >= 1);
    // The limit holds for the shell and survives `exec`, so the program inherits it; `&&` keeps
    // the program from running without one.
    const Result r = run_program(
        "/bin/sh",
        QStringList{"-c", QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(blocks),
                    QStringLiteral(TESSARIN_CLI), "add", "--stdin", "--account", "bob"} +
            keys(vault),
        "\nbob secret\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("File too large"), qPrintable(r.err));
    QVERIFY2(r.err.contains(vault), qPrintable(r.err));
    QCOMPARE(read_file(vault), before);
    // Only the vault and its lock file: a partly written copy must be gone. The outer parentheses
    // keep the macro from taking the comma in the braces as one of its own.
    QCOMPARE(names_in(dir->path()), (QStringList{"v.tsp", "v.tsp.lock"}));
}

QTEST_MAIN(TestCliFaults)
#include "tst_cli_faults.moc"
