/*
 * Checks how a start decides whether the program is running already.
 * check_single_instance_with_file() refuses when the PID file names a live process that counts as
 * this program, and leaves the file alone; otherwise it lets the start go on and tries to put its
 * own id there. Most tests prepare something at pid_path, call the check and then look at what the
 * path holds. pid_file_path() is tested apart through the environment, and the last test starts
 * the real program twice.
 */
#include "app/SingleInstanceManager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace single_instance;

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around every test function and every data row, so each
    // row starts with an empty folder.
    void init();
    void cleanup();
    void decisions_data();
    void decisions();
    void running_instance_in_capital_letters();
    void link_in_the_shared_folder_is_not_followed();
    void unwritable_folder_lets_the_start_go_on();
    void other_things_at_the_path_data();
    void other_things_at_the_path();
    void pid_file_is_per_user_data();
    void pid_file_is_per_user();
    void notification_without_tray_prints_the_notice();
    void second_start_of_the_program_exits_with_the_notice();

private:
    // Held by pointer so that init() can replace it, which also deletes the folder of the previous
    // row.
    std::unique_ptr<QTemporaryDir> dir;
    QString pid_path;
    // The one helper process of a test; cleanup() ends it even when a failed check leaves the test
    // early.
    QProcess child;
    qint64 dead_pid();
};

void TestSingleInstance::init() {
    dir = std::make_unique<QTemporaryDir>();
    // The same file name that pid_file_path() uses in a runtime folder; the test of two real
    // starts relies on this.
    pid_path = dir->filePath("HalvikPasswordManager.pid");
}

void TestSingleInstance::cleanup() {
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
}

static void write_file_text(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

qint64 TestSingleInstance::dead_pid() {
    QProcess p;
    p.start("/bin/true", QStringList());
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

void TestSingleInstance::decisions_data() {
    QTest::addColumn<QString>(
        "content"); // "{dead}", "{own}", "{unrelated}" are filled in; "-" = no file
    QTest::addColumn<bool>("allowed");
    QTest::newRow("no PID file") << "-" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("letters") << "abc" << true;
    // The row's text is decoded into replacement characters here, so the test writes the two raw
    // bytes itself.
    QTest::newRow("not UTF-8") << "\xff\xfe" << true;
    QTest::newRow("dead process, blanks and line end") << "  {dead}\n" << true;
    QTest::newRow("unrelated running process") << "{unrelated}" << true;
    QTest::newRow("own id") << "{own}" << false;
    // A sign, blanks and a line end around the number do not hide a running instance.
    QTest::newRow("own id with sign and blanks") << " +{own}\r\n" << false;
    QTest::newRow("negative") << "-5" << true;
}

void TestSingleInstance::decisions() {
    QFETCH(QString, content);
    QFETCH(bool, allowed);
    const qint64 own = QCoreApplication::applicationPid();
    // A live process that is not this program: an id that is merely in use must not block a start.
    child.start("/bin/sleep", {"30"});
    QVERIFY(child.waitForStarted());
    content.replace("{dead}", QString::number(dead_pid()))
        .replace("{own}", QString::number(own))
        .replace("{unrelated}", QString::number(child.processId()));
    if (content != "-") {
        QFile f(pid_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Both sides of the comparison are decoded alike, so it recognises the row. Encoding the
        // content again would write valid UTF-8, not the bytes wanted.
        f.write(content == "\xff\xfe" ? QByteArray("\xff\xfe") : content.toUtf8());
    }
    // Differs from the ids of this process and of the child, so the content shows who wrote the
    // file.
    const qint64 me = 424242; // the id this start would write
    QCOMPARE(check_single_instance_with_file("Tessarin", pid_path, me), allowed);
    QFile f(pid_path);
    // A file is expected after either outcome, including the row that began without one.
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    if (allowed) {
        QCOMPARE(now, QByteArray("424242"));
        // Others may neither read nor write the file; the group's rights are not looked at.
        QCOMPARE(QFileInfo(pid_path).permissions() &
                     (QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    } else {
        // Compared with its blanks and line end, so a rewrite of the same id in tidier form would
        // show up.
        QCOMPARE(now, content.toUtf8()); // the other instance's file stays
    }
}

void TestSingleInstance::running_instance_in_capital_letters() {
    // A running program whose executable is the product name in capitals, with an extension.
    const QString exe = dir->filePath("TESSARIN.EXE");
    // A copy of sleep gives a harmless process with the wanted executable name.
    QVERIFY(QFile::copy("/bin/sleep", exe));
    child.start(exe, {"30"});
    QVERIFY(child.waitForStarted());
    QVERIFY(_is_process_running(child.processId()));
    // The start name given here cannot match, so the answer must come from the executable's name,
    // with case and extension ignored.
    QVERIFY(_is_halvik_process(child.processId(), "Tessarin", "unrelated-start-name"));
    {
        // The block closes the file, so the id is on disk before the check reads it.
        QFile f(pid_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(child.processId()));
    }
    QVERIFY(!check_single_instance_with_file("Tessarin", pid_path, 1234, "unrelated-start-name"));
    QVERIFY(!_is_process_running(dead_pid()));
    // Zero and negative numbers mean process groups to POSIX kill(), so they must not pass as the
    // id of a running process.
    QVERIFY(!_is_process_running(0));
    QVERIFY(!_is_process_running(-3));
}

void TestSingleInstance::link_in_the_shared_folder_is_not_followed() {
    const QString target = dir->filePath("victim.txt");
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    QVERIFY(QFile::link(target, pid_path));
    QVERIFY(check_single_instance_with_file("Tessarin", pid_path, 777));
    QFile victim(target);
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("precious"));
    QVERIFY(!QFileInfo(pid_path).isSymLink());
    QFile pid(pid_path);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    QCOMPARE(pid.readAll(), QByteArray("777"));
}

// When the PID file cannot be written the start still goes on: the check refuses only for a
// running instance.
void TestSingleInstance::unwritable_folder_lets_the_start_go_on() {
    QVERIFY(check_single_instance_with_file("Tessarin",
                                            "/nonexistent-folder/x/HalvikPasswordManager.pid", 1));
}

// In every row the start goes on. Only the folder stays in place; the other things give way to a
// regular file with the new id.
void TestSingleInstance::other_things_at_the_path_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replaced"); // the path holds this start's PID file afterwards
    QTest::newRow("FIFO") << "fifo" << true;
    QTest::newRow("folder") << "folder" << false;
    // Read through the link, this file would name a live instance and block the start, so a pass
    // shows that the link is not followed.
    QTest::newRow("link to a running instance's PID file") << "link to instance" << true;
    QTest::newRow("link to a FIFO") << "link to fifo" << true;
    QTest::newRow("link to nothing") << "dangling link" << true;
    QTest::newRow("another user's file naming a running instance") << "foreign file" << true;
}

void TestSingleInstance::other_things_at_the_path() {
    QFETCH(QString, kind);
    QFETCH(bool, replaced);
    const QString fifo = dir->filePath("fifo");
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open at this
    // path could hang the start.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // This process's id is refused when it stands in a regular file of the user's own, as the "own
    // id" row shows, so reading this content here would change the outcome.
    const QString instance = dir->filePath("instance.pid"); // names this very process
    {
        QFile f(instance);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(QCoreApplication::applicationPid()));
    }
    if (kind == "fifo")
        QVERIFY(QFile::rename(fifo, pid_path));
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(pid_path));
    else if (kind == "link to instance")
        QVERIFY(QFile::link(instance, pid_path));
    else if (kind == "link to fifo")
        QVERIFY(QFile::link(fifo, pid_path));
    else if (kind == "dangling link")
        QVERIFY(QFile::link(dir->filePath("missing"), pid_path));
    else if (kind == "foreign file") {
        // Giving a file away needs root, so this row is skipped for ordinary users.
        if (::geteuid() != 0)
            QSKIP("only the administrator can give a file to another user");
        QVERIFY(QFile::copy(instance, pid_path));
        QVERIFY(::chown(QFile::encodeName(pid_path).constData(), 65534, 65534) == 0);
    }

    // The check runs on its own thread so that a start that hangs fails here instead of
    // stopping the test program; a writer is attached afterwards to let a hung open go.
    auto check = std::async(std::launch::async, [this] {
        return check_single_instance_with_file("Tessarin", pid_path, 4242);
    });
    const bool finished = check.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!finished) {
        // Opening the other end wakes the blocked open; closing it again ends its read.
        for (const QString& end : {fifo, pid_path}) {
            // Without O_NONBLOCK, opening a FIFO for writing would itself wait for a reader and
            // hang the test.
            const int writer =
                ::open(QFile::encodeName(end).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        // The thread uses this object's pid_path, so it must have ended before the failing check
        // below leaves the test.
        check.wait();
    }
    QVERIFY2(finished, "the start hung on what is at the PID file path");
    QVERIFY(check.get()); // the start goes on
    const QFileInfo after(pid_path);
    if (replaced) {
        // isFile() alone follows links and would accept a link to a file, so the link is ruled out
        // as well.
        QVERIFY(after.isFile() && !after.isSymLink());
        QFile f(pid_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("4242"));
    } else {
        QVERIFY(after.isDir());
    }
    // Whatever was at the path, the file behind it keeps its content; a write through the link
    // would have left 4242 here.
    QFile f(instance);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray::number(QCoreApplication::applicationPid()));
}

// Only an existing, absolute folder that belongs to the user is taken as the runtime folder. Every
// other row falls back to the temporary folder, where the user id in the name keeps the files of
// different users apart.
void TestSingleInstance::pid_file_is_per_user_data() {
    QTest::addColumn<QString>("runtime"); // "{dir}" is the test's folder; "-" leaves it unset
    QTest::addColumn<QString>("expected");
    const QString uid = QString::number(::geteuid());
    QTest::newRow("runtime folder") << "{dir}"
                                    << "{dir}/HalvikPasswordManager.pid";
    QTest::newRow("no runtime folder") << "-"
                                       << "{tmp}/HalvikPasswordManager-" + uid + ".pid";
    QTest::newRow("empty") << ""
                           << "{tmp}/HalvikPasswordManager-" + uid + ".pid";
    QTest::newRow("missing folder") << "{dir}/missing"
                                    << "{tmp}/HalvikPasswordManager-" + uid + ".pid";
    QTest::newRow("relative") << "relative/run"
                              << "{tmp}/HalvikPasswordManager-" + uid + ".pid";
    QTest::newRow("a file") << "{dir}/file"
                            << "{tmp}/HalvikPasswordManager-" + uid + ".pid";
    QTest::newRow("another user's folder") << "{dir}/foreign"
                                           << "{tmp}/HalvikPasswordManager-" + uid + ".pid";
}

void TestSingleInstance::pid_file_is_per_user() {
    QFETCH(QString, runtime);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    // Something for the "a file" row to point at: the path exists but is not a folder.
    write_file_text(dir->filePath("file"));
    if (runtime.endsWith("/foreign")) {
        if (::geteuid() != 0)
            QSKIP("only the administrator can give a folder to another user");
        QVERIFY(QDir().mkdir(dir->filePath("foreign")));
        QVERIFY(::chown(QFile::encodeName(dir->filePath("foreign")).constData(), 65534, 65534) ==
                0);
    }
    // Both variables are put back before the comparison at the end, because a failed comparison
    // returns at once and would leave them changed for later tests.
    const QByteArray saved_runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray saved_tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    if (runtime == "-")
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QString(runtime).replace("{dir}", dir->path()).toUtf8());
    const QString path = pid_file_path();
    qputenv("XDG_RUNTIME_DIR", saved_runtime);
    qputenv("TMPDIR", saved_tmp);
    // qgetenv() gives a null array for an unset variable, and putting that back sets it to empty.
    // Removing it restores the difference between unset and empty.
    if (saved_runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    if (saved_tmp.isNull())
        qunsetenv("TMPDIR");
    QCOMPARE(path, expected.replace("{dir}", dir->path()).replace("{tmp}", tmp.path()));
}

void TestSingleInstance::notification_without_tray_prints_the_notice() {
    // Offscreen has no system tray: the notice goes to standard output, which the program's
    // own second start shows; here it must simply return.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    show_single_instance_notification(qobject_cast<QApplication*>(qApp), "Tessarin", "7.2.3");
}

void TestSingleInstance::second_start_of_the_program_exits_with_the_notice() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both starts share this environment, so the PID file lands at pid_path and an instance the
    // user has running is neither seen nor disturbed.
    env.insert("TMPDIR", dir->path());
    env.insert("XDG_RUNTIME_DIR", dir->path());
    env.insert("HOME", dir->path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(TESSARIN_PROGRAM), QStringList());
    QVERIFY(child.waitForStarted());
    // The second start must wait for this file, or it could find no instance and stay running
    // itself.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pid_path), 10000);
    {
        // The running program writes no core file that could hold a secret.
        QFile limits(QStringLiteral("/proc/%1/limits").arg(child.processId()));
        // The limits line lists the soft and then the hard value. Both must be 0, since a soft
        // limit alone could be raised again.
        QVERIFY(limits.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromLatin1(limits.readAll())
                    .contains(QRegularExpression("Max core file size +0 +0 ")));
    }
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TESSARIN_PROGRAM), QStringList());
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    // Being the second instance is a normal end, not an error.
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(),
             QByteArray("Application is already running, please do not start it again!\n"));
    // The first instance is untouched: it still runs, and the file still holds its id.
    QCOMPARE(child.state(), QProcess::Running);
    QFile f(pid_path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray::number(child.processId()));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
