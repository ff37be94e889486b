// tessarin-cli where what it replaces or reads is not what it seems: a restore whose replaced
// file cannot be kept, a damaged version, a versions folder someone else planted, files that are
// not regular files, and what a write cut short left. Run as the built program on real files,
// with strace to make the system fail and a second user where one is needed.
#include "cli/CliRun.h"
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/Versions.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using cli_run::add;
using cli_run::cli;
using cli_run::keys;

// Number 1 means the version that versions::list puts first, which is the newest. The tests pass
// an empty line as input with these arguments.
QStringList restore(const QString& vault, int number) {
    return {"restore",       QString::number(number),     "--stdin", "--vault", vault,
            "--private-key", test_keys::default_private()};
}

// Finding the program is not enough: a container may forbid tracing, so a harmless command is
// traced once to see whether it works.
bool have_strace() {
    return !QStandardPaths::findExecutable("strace").isEmpty() &&
           run_program("strace", {"-o", "/dev/null", "true"}).code == 0;
}

// strace's own options must stand before the program, or they would be handed to it. Its log goes
// to /dev/null so that the captured error text is the program's alone, and -f carries the faults
// into threads and child processes. strace ends with the traced program's exit code, so the
// callers can check that as usual.
ProgramRun traced(const QStringList& strace_args, const QStringList& args,
                  const QByteArray& input) {
    return run_program("strace",
                       QStringList{"-f", "-o", "/dev/null"} + strace_args +
                           QStringList{QStringLiteral(TESSARIN_CLI)} + args,
                       input);
}

// Another user of this system, made where it does not exist yet; nothing where the test may
// not make users.
std::optional<uid_t> other_user() {
    const char name[] = "tessarin-other";
    if (::geteuid() != 0)
        return std::nullopt;
    // The name is looked up first because useradd fails on one that exists, and again afterwards
    // because useradd picks the number itself.
    if (const passwd* found = ::getpwnam(name))
        return found->pw_uid;
    if (run_program("useradd",
                    {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name})
            .code != 0)
        return std::nullopt;
    if (const passwd* found = ::getpwnam(name))
        return found->pw_uid;
    return std::nullopt;
}

// Moves the access and modification times back by 3600 s, one hour, so that a file written a
// moment ago looks like the remains of an earlier run.
void make_old(const QString& path) {
    const utimbuf old{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    ::utime(QFile::encodeName(path).constData(), &old);
}

// The time is turned into UTC and written with fixed widths, so names sort in order of time
// whatever the local zone. At 07:08:09.012 UTC the name ends in -070809-012Z.tsp.
QString version_name(const QDateTime& when) {
    return when.toUTC().toString("yyyyMMdd-HHmmss-zzz") + "Z.tsp";
}

const QString not_a_pipe = QStringLiteral("is not a regular file (it is a named pipe); it was "
                                          "not read.");

} // namespace

// Most tests here follow one path: build a vault with known accounts, plant a fault or a foreign
// file, remember the vault's bytes, run the program, then check its exit code, its words and those
// bytes. A refused command must leave the vault byte for byte as it was, while an add that merely
// cannot keep a version still succeeds with a warning. Faults are set up only after the vault is
// filled, since the setup needs working commands.
class TestCliSafetyNet : public QObject {
    Q_OBJECT
private slots:
    void init();
    void a_restore_that_cannot_keep_what_it_replaces_is_refused_data();
    void a_restore_that_cannot_keep_what_it_replaces_is_refused();
    void a_write_whose_replaced_file_cannot_be_opened_warns();
    void a_version_that_does_not_open_is_not_restored_data();
    void a_version_that_does_not_open_is_not_restored();
    void a_versions_folder_that_is_not_the_users_own_is_refused_data();
    void a_versions_folder_that_is_not_the_users_own_is_refused();
    void a_pipe_is_refused_at_once_and_holds_no_lock_data();
    void a_pipe_is_refused_at_once_and_holds_no_lock();
    void what_another_user_could_have_put_there_is_refused_data();
    void what_another_user_could_have_put_there_is_refused();
    void a_key_piped_from_another_program_is_read();
    void what_a_write_cut_short_left_is_cleaned_or_named();

private:
    // Held by pointer so that init can replace them for each data row; a QTemporaryDir removes its
    // folder when it is destroyed.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
};

void TestCliSafetyNet::init() {
    home = std::make_unique<QTemporaryDir>();
    // Child processes inherit this environment, so the program finds its settings under the
    // temporary home and not under that of whoever runs the tests.
    qputenv("HOME", home->path().toUtf8());
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
}

// The first column only selects a setup in the test body; the second is the system's own text for
// the error that has to reach the user.
void TestCliSafetyNet::a_restore_that_cannot_keep_what_it_replaces_is_refused_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("says");
    QTest::newRow("the hard link fails") << "linkat EIO"
                                         << "Input/output error";
    QTest::newRow("no hard links and no room for a copy") << "full disk"
                                                          << "No space left on device";
    QTest::newRow("the replaced file does not open") << "openat EIO"
                                                     << "Input/output error";
}

void TestCliSafetyNet::a_restore_that_cannot_keep_what_it_replaces_is_refused() {
    QFETCH(QString, fault);
    QFETCH(QString, says);
    if (!have_strace())
        QSKIP("strace is not installed or may not trace here");
    std::unique_ptr<SmallDisk> disk;
    if (fault == "full disk") {
        // A file system of 1 MiB. The vault moves onto it, and its versions with it, because their
        // folder stands beside the vault.
        disk = std::make_unique<SmallDisk>(1 << 20);
        if (!disk->mounted())
            QSKIP("this system does not let the test mount a small file system");
        vault = disk->file_path("v.tsp");
        QCOMPARE(
            cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code, 0);
    }
    // Each add keeps the file it replaces, so version 1 holds "one" alone. A restore that went
    // through would lose "two", which the account check below would show.
    QVERIFY(add(vault, "one"));
    QVERIFY(add(vault, "two"));
    QStringList strace;
    if (fault == "linkat EIO") {
        strace = QStringList{"-e", "inject=linkat:error=EIO"};
    } else if (fault == "full disk") {
        // Room for the restored file, none for a copy of the one it replaces.
        disk->fill();
        QFile filler(disk->file_path(".filler"));
        // Frees the vault's size rounded up to units of 4096 bytes, with a full spare unit when it
        // already fits exactly: 5000 bytes give 8192, and 8192 give 12288.
        const qint64 room = (QFileInfo(vault).size() / 4096 + 1) * 4096;
        QVERIFY(filler.resize(filler.size() - room));
        // EPERM is the answer of a file system without hard links and sends the program on to
        // copying, which then runs out of space. The EIO of the first row is reported as it is.
        strace = QStringList{"-e", "inject=linkat:error=EPERM"};
    } else {
        // -P limits the fault to calls that touch the vault's path, and when=1 to the first of
        // them, so the program can still open its libraries and the version.
        strace =
            QStringList{"-P", vault, "-e", "trace=openat", "-e", "inject=openat:error=EIO:when=1"};
    }
    const QByteArray before = read_file(vault);
    const auto versions_before = versions::list(vault);
    const ProgramRun r = traced(strace, restore(vault, 1), "\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("No earlier version of "), qPrintable(r.err));
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // The second condition catches a system message with its own full stop being followed by
    // another one.
    QVERIFY2(r.err.contains("Nothing was changed.") && !r.err.contains(".."), qPrintable(r.err));
    QVERIFY2(!r.out.contains("undoes"), qPrintable(r.out));
    QCOMPARE(read_file(vault), before);
    QCOMPARE(accounts_in_vault(vault), (QStringList{"one", "two"}));
    // An attempt that failed halfway must not leave a partial version in the list either.
    QCOMPARE(versions::list(vault).size(), versions_before.size());
}

void TestCliSafetyNet::a_write_whose_replaced_file_cannot_be_opened_warns() {
    if (!have_strace())
        QSKIP("strace is not installed or may not trace here");
    QVERIFY(add(vault, "one"));
    // The replaced file is the last file of that name an add opens: a first add counts them.
    const QString trace = dir->filePath("trace.log");
    const QStringList adding = QStringList{"add", "--stdin", "--account", "two"} + keys(vault);
    // This run has no fault and adds a real entry, which is why "two" is expected twice at the
    // end. It has to use the same arguments as the faulty run, because the count carries over only
    // if both open the vault equally often.
    QCOMPARE(run_program("strace",
                         QStringList{"-f", "-o", trace, "-P", vault, "-e", "trace=openat",
                                     QStringLiteral(TESSARIN_CLI)} +
                             adding,
                         "\npw\n")
                 .code,
             0);
    // If the log shows three calls, when=3 makes just the third fail. A call that strace splits
    // over two lines counts once, as the resumed part has no opening bracket after the name.
    const int opens = QString::fromUtf8(read_file(trace)).count("openat(");
    QVERIFY(opens >= 1);
    const ProgramRun r = traced({"-P", vault, "-e", "trace=openat", "-e",
                                 QString("inject=openat:error=EIO:when=%1").arg(opens)},
                                adding, "\npw\n");
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains("Warning: No earlier version of " + vault +
                            " was kept: Input/output error."),
             qPrintable(r.err));
    QCOMPARE(accounts_in_vault(vault), (QStringList{"one", "two", "two"}));
}

void TestCliSafetyNet::a_version_that_does_not_open_is_not_restored_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("says");
    QTest::newRow("cut short") << "cut"
                               << "EAX tag check failed";
    QTest::newRow("sealed for another key pair") << "other key"
                                                 << "it was sealed for another key pair";
}

void TestCliSafetyNet::a_version_that_does_not_open_is_not_restored() {
    QFETCH(QString, damage);
    QFETCH(QString, says);
    QVERIFY(add(vault, "one"));
    QVERIFY(add(vault, "two"));
    const QString version = versions::list(vault).front().path;
    if (damage == "cut") {
        // The first 300 bytes still look like the start of a vault, but the rest of the sealed
        // data is gone, so the tag cannot match.
        write_file(version, read_file(version).left(300));
    } else {
        // This file is whole and undamaged; only the key pair differs, so the message must name
        // that cause instead of damage.
        const QString other = dir->filePath("other.tsp");
        QCOMPARE(cli({"create", "--vault", other, "--public-key", test_keys::other_public()}).code,
                 0);
        write_file(version, read_file(other));
    }
    const QByteArray before = read_file(vault);
    const ProgramRun r = cli(restore(vault, 1), "\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("The earlier version " + version +
                            " does not open with the private "
                            "key"),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QVERIFY2(r.err.contains("Nothing was changed."), qPrintable(r.err));
    QCOMPARE(read_file(vault), before);
    // Creating the vault kept nothing and each of the two adds kept one version; the refused
    // restore must not add a third.
    QCOMPARE(int(versions::list(vault).size()), 2);
}

void TestCliSafetyNet::a_versions_folder_that_is_not_the_users_own_is_refused_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("says");
    QTest::newRow("a link to another user's folder") << "link to theirs"
                                                     << "is not a folder";
    QTest::newRow("another user's folder") << "theirs"
                                           << "belongs to another user";
    QTest::newRow("a folder anyone may write to") << "0777"
                                                  << "may be written by other users";
    QTest::newRow("a link to a folder of the user's own") << "link to own"
                                                          << "is not a folder";
}

// In a sticky folder every user may write to, someone else makes v.tsp.versions: a link to a
// folder of theirs holding a vault sealed for the victim's key, their own folder, or a folder
// anyone may write to. Listing, restoring and pruning refuse it as keeping does.
void TestCliSafetyNet::a_versions_folder_that_is_not_the_users_own_is_refused() {
    QFETCH(QString, how);
    QFETCH(QString, says);
    const auto other = other_user();
    if (!other)
        QSKIP("making another user needs root");
    QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 01777), 0);
    QVERIFY(add(vault, "mine"));
    const QByteArray before = read_file(vault);
    const QString folder = vault + ".versions";
    // The add has just made a genuine folder of this name, which must go before the planted one
    // can take its place.
    QVERIFY(QDir(folder).removeRecursively());
    // A vault built for the victim's public key by someone else.
    const QString planted_vault = dir->filePath("planted.tsp");
    QCOMPARE(
        cli({"create", "--vault", planted_vault, "--public-key", test_keys::default_public()}).code,
        0);
    // The planted vault opens with the victim's private key, so decryption would not stop it: the
    // refusal has to come from the folder itself.
    QVERIFY(add(planted_vault, "planted"));
    const QString target = dir->filePath(how == "link to own" ? "own" : "theirs");
    QVERIFY(QDir().mkpath(target));
    // Old enough to be pruned, were they versions of this vault.
    QStringList planted;
    // The five files are dated 10 to 14 days back, one day apart.
    for (int i = 0; i < 5; ++i) {
        planted << target + "/" + version_name(QDateTime::currentDateTimeUtc().addDays(-10 - i));
        write_file(planted.back(), read_file(planted_vault));
    }
    // Ownership changes while the files are still under target, because the rename below makes
    // these paths invalid.
    if (how != "link to own")
        for (const QString& path : planted + QStringList{target})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), *other, *other), 0);
    if (how == "0777" || how == "theirs")
        QVERIFY(QDir().rename(target, folder));
    // The folder goes back to the user and only its mode stays wrong. In the "theirs" row both
    // owner and mode are wrong, and the expected text shows that the owner is reported first.
    if (how == "0777")
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), ::geteuid(), ::getegid()), 0);
    if (how == "0777" || how == "theirs")
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    if (how.startsWith("link")) {
        QVERIFY(QFile::link(target, folder));
        // lchown changes the link itself, where chown would follow it and change the target.
        QCOMPARE(::lchown(QFile::encodeName(folder).constData(), *other, *other), 0);
    }
    const QDir where(how.startsWith("link") ? target : folder);
    // Taken before any command runs, so the comparison at the end shows an added version as well
    // as a removed one.
    const QStringList names = where.entryList(QDir::Files);

    const ProgramRun listed = cli({"versions", "--vault", vault});
    QCOMPARE(listed.code, 1);
    QVERIFY2(listed.err.contains("The earlier versions of " + vault + " were not read: "),
             qPrintable(listed.err));
    QVERIFY2(listed.err.contains(says), qPrintable(listed.err));
    QCOMPARE(listed.out, QString());
    const ProgramRun restored = cli(restore(vault, 1), "\n");
    QCOMPARE(restored.code, 1);
    QVERIFY2(restored.err.contains(says), qPrintable(restored.err));
    QCOMPARE(read_file(vault), before);

    // A write keeps no version there and prunes nothing there.
    QVERIFY(QDir().mkpath(home->path() + "/5e8a71c2d94b06f3a1c7e2b980d4f615"));
    // With a limit of 2, pruning this folder would have to remove some of the five planted files.
    write_file(home->path() + "/5e8a71c2d94b06f3a1c7e2b980d4f615/config.json",
               "{\"versions_kept\": 2}");
    const ProgramRun added =
        cli(QStringList{"add", "--stdin", "--account", "two"} + keys(vault), "\npw\n");
    QCOMPARE(added.code, 0);
    QVERIFY2(added.err.contains("Warning: No earlier version of " + vault + " was kept"),
             qPrintable(added.err));
    QCOMPARE(where.entryList(QDir::Files), names);
    QCOMPARE(accounts_in_vault(vault), (QStringList{"mine", "two"}));
}

void TestCliSafetyNet::a_pipe_is_refused_at_once_and_holds_no_lock_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("merge --from") << QStringList{"merge", "--from", "PIPE"};
    QTest::newRow("analyze --breached") << QStringList{"analyze", "--breached", "PIPE"};
    QTest::newRow("import --csv") << QStringList{"import", "--csv", "PIPE"};
}

// A named pipe no one writes to: the command refuses it at once with the shared words, and
// the vault's lock is free meanwhile (another writer gets it).
void TestCliSafetyNet::a_pipe_is_refused_at_once_and_holds_no_lock() {
    QFETCH(QStringList, args);
    const QString pipe = dir->filePath("pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The rows hold a placeholder because init makes a new folder for each row, so the path is not
    // known when the table is built.
    args.replaceInStrings("PIPE", pipe);
    QVERIFY(add(vault, "one"));
    QProcess p;
    QStringList with_keys = args + QStringList{"--stdin"} + keys(vault);
    if (args.first() == "analyze")
        with_keys = with_keys.mid(0, with_keys.size() - 2); // reads only
    // Started directly instead of through cli(), which returns only after the program has ended;
    // here another writer must run in the meantime.
    p.start(QStringLiteral(TESSARIN_CLI), with_keys);
    QVERIFY(p.waitForStarted());
    p.write("\n");
    p.closeWriteChannel();
    // Declared after the process, so it runs before the process object is destroyed and a failed
    // check leaves no program waiting on the pipe.
    const auto stop = qScopeGuard([&] {
        p.kill();
        p.waitForFinished();
    });
    QVERIFY(add(vault, "another writer"));
    // Opening a pipe for reading normally blocks until a writer appears, so a program that tried
    // it would still be running after these 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 30000);
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(pipe + " " + not_a_pipe), qPrintable(err));
    QCOMPARE(accounts_in_vault(vault), (QStringList{"one", "another writer"}));
}

void TestCliSafetyNet::what_another_user_could_have_put_there_is_refused_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("says");
    QTest::newRow("a link") << "link"
                            << "is not a regular file (it is a symbolic link); it was not read.";
    QTest::newRow("a device") << "device"
                              << "is not a regular file (it is a device); it was not read.";
    QTest::newRow("a folder") << "folder"
                              << "is not a regular file (it is a folder); it was not read.";
    QTest::newRow("another user's file") << "theirs"
                                         << "belongs to another user (tessarin-other); it was "
                                            "not read.";
    QTest::newRow("a folder anyone may write to, not sticky")
        << "open folder"
        << "is in a folder other users can write to, where anyone could have put it; it was "
           "not read.";
}

void TestCliSafetyNet::what_another_user_could_have_put_there_is_refused() {
    QFETCH(QString, how);
    QFETCH(QString, says);
    QVERIFY(add(vault, "one"));
    const QString csv_source = dir->filePath("rows.csv");
    // The rows are valid, so an import that read them would add "planted" and change the vault's
    // bytes.
    write_file(csv_source, "account,password\nplanted,pw\n");
    QString csv = dir->filePath("named.csv");
    if (how == "link") {
        QVERIFY(QFile::link(csv_source, csv));
    } else if (how == "device") {
        // A read of /dev/zero never reaches an end, so the refusal must come before the contents
        // are read.
        csv = "/dev/zero";
    } else if (how == "folder") {
        QVERIFY(QDir().mkpath(csv));
    } else {
        const auto other = other_user();
        if (!other)
            QSKIP("making another user needs root");
        if (how == "theirs") {
            QVERIFY(QFile::copy(csv_source, csv));
            QCOMPARE(::chown(QFile::encodeName(csv).constData(), *other, *other), 0);
        } else {
            const QString open = dir->filePath("open");
            QVERIFY(QDir().mkpath(open));
            // Set explicitly, since the umask may cut the mode mkpath gives. The file inside is
            // regular and the user's own, which leaves the folder as the only ground for refusal.
            QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0777), 0);
            csv = open + "/rows.csv";
            QVERIFY(QFile::copy(csv_source, csv));
        }
    }
    const QByteArray before = read_file(vault);
    const ProgramRun r = cli(QStringList{"import", "--csv", csv, "--stdin"} + keys(vault), "\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(csv + " " + says), qPrintable(r.err));
    QCOMPARE(read_file(vault), before);
}

// `--private-key <(...)`: the key arrives through a pipe, which can be read once.
void TestCliSafetyNet::a_key_piped_from_another_program_is_read() {
    // bash is named because a plain sh may not know <(...). The three paths go into one arg()
    // call, so a percent sign in one of them is not taken for a placeholder.
    QVERIFY(add(vault, "one"));
    const ProgramRun r = run_program(
        "bash",
        {"-c", QStringLiteral("'%1' ls --stdin --vault '%2' --private-key <(cat '%3')")
                   .arg(QStringLiteral(TESSARIN_CLI), vault, test_keys::default_private())},
        "\n");
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("one"), qPrintable(r.err));
}

// A write cut short after it kept its version (and before its copy took the vault's place)
// left a version that is the vault itself and a copy holding what was never saved. The next
// write keeps no second version of the same file, removes a leftover whose bytes are kept
// elsewhere, and names the one that holds bytes found nowhere else instead of removing it.
void TestCliSafetyNet::what_a_write_cut_short_left_is_cleaned_or_named() {
    QVERIFY(add(vault, "one"));
    const QString folder = vault + ".versions";
    const int kept_before = int(versions::list(vault).size());
    const QString cut_version = folder + "/" + version_name(QDateTime::currentDateTimeUtc());
    // A hard link makes the version and the vault one and the same file, which is the state right
    // after a version was kept. Its name carries the current time, so it sorts ahead of the
    // version from the first add.
    QCOMPARE(
        ::link(QFile::encodeName(vault).constData(), QFile::encodeName(cut_version).constData()),
        0);
    const QString unsaved = dir->filePath(".tessarin-AbC123.tmp");
    const QString repeated = dir->filePath(".tessarin-XyZ789.tmp");
    write_file(unsaved, "bytes of a write that never took the vault's place");
    // These bytes equal the vault's, and after the next write they live on in cut_version, so
    // removing this leftover loses nothing.
    write_file(repeated, read_file(vault));
    make_old(unsaved);
    make_old(repeated);

    const ProgramRun r =
        cli(QStringList{"add", "--stdin", "--account", "two"} + keys(vault), "\npw\n");
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains("A write that was cut short left " + unsaved), qPrintable(r.err));
    QVERIFY(QFileInfo::exists(unsaved));
    QVERIFY2(!r.err.contains("had other names"), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(repeated));
    const auto kept = versions::list(vault);
    // One version existed before the link and the link makes two. A third would mean that the add
    // had kept the same file again.
    QCOMPARE(int(kept.size()), kept_before + 1);
    QCOMPARE(kept.front().path, cut_version);
    QCOMPARE(accounts_in_vault(kept.front().path), QStringList{"one"});
    // A read names it too.
    const ProgramRun listed = cli(
        {"ls", "--stdin", "--vault", vault, "--private-key", test_keys::default_private()}, "\n");
    QCOMPARE(listed.code, 0);
    QVERIFY2(listed.err.contains("A write that was cut short left " + unsaved),
             qPrintable(listed.err));
}

QTEST_GUILESS_MAIN(TestCliSafetyNet)
#include "tst_cli_safety_net.moc"
