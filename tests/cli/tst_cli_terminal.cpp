// tessarin-cli on a terminal of its own: secrets that protect something are typed twice.
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"

#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct TerminalRun {
    int code = -1;
    QByteArray shown; // everything the program wrote to the terminal
};

// Runs tessarin-cli with a pseudo-terminal as its controlling terminal and answers each
// prompt, in order, once it has appeared. Bounded in time so that a fault cannot hang.
TerminalRun on_terminal(const QStringList& args, const QList<QPair<QByteArray, QByteArray>>& talk) {
    TerminalRun run;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return run;
    std::vector<QByteArray> words{QByteArrayLiteral("tessarin-cli")};
    for (const QString& a : args)
        words.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::execv(TESSARIN_CLI, argv.data());
        ::_exit(127);
    }
    int answered = 0;
    int from = 0; // where the next prompt may appear
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 2400 && !ended; ++i) { // at most two minutes
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                run.shown.append(buf, int(n));
        }
        // Answer once the prompt is there and the echo is off: what comes earlier is flushed.
        const int at = answered < talk.size() ? run.shown.indexOf(talk[answered].first, from) : -1;
        termios now{};
        if (at >= 0 && ::tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO)) {
            const QByteArray line = talk[answered].second + "\n";
            if (::write(master, line.constData(), size_t(line.size())) == line.size()) {
                from = at + talk[answered].first.size();
                ++answered;
            }
        }
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // What the program wrote just before it ended.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        char buf[512];
        const ssize_t n = ::poll(&p, 1, 100) > 0 ? ::read(master, buf, sizeof buf) : 0;
        if (n <= 0)
            break;
        run.shown.append(buf, int(n));
    }
    ::close(master);
    ::close(slave);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

class TestCliTerminal : public QObject {
    Q_OBJECT
private slots:
    void keygen_asks_for_the_passphrase_twice_data();
    void keygen_asks_for_the_passphrase_twice();
    void add_asks_for_the_new_password_twice_data();
    void add_asks_for_the_new_password_twice();
};

void TestCliTerminal::keygen_asks_for_the_passphrase_twice_data() {
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("code");
    QTest::newRow("the same twice") << QByteArray("correct horse battery") << 0;
    QTest::newRow("one letter off") << QByteArray("correct horse batterx") << 1;
}

void TestCliTerminal::keygen_asks_for_the_passphrase_twice() {
    QFETCH(QByteArray, second);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString pri = dir.filePath("k.tskey"), pub = dir.filePath("k.tspem");
    const TerminalRun run = on_terminal(
        {"keygen", "--bits", "1024", "--private-key", pri, "--public-key", pub},
        {{"New key passphrase", "correct horse battery"}, {"Repeat the key passphrase: ", second}});
    QVERIFY2(run.code == code, run.shown.constData());
    QVERIFY(!run.shown.contains("correct horse")); // never echoed
    if (code == 0) {
        RecordingSink sink;
        vault_file::verify_keys(sink, pri, pub, "correct horse battery");
        QVERIFY(sink.results.value(0).contains("(Length: 1024 bits)"));
    } else {
        QVERIFY(run.shown.contains("The passphrase and its confirmation do not match!"));
        QVERIFY(names_in(dir.path()).isEmpty());
    }
}

void TestCliTerminal::add_asks_for_the_new_password_twice_data() {
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("code");
    QTest::newRow("the same twice") << QByteArray("erin secret") << 0;
    QTest::newRow("one letter off") << QByteArray("erin secreT") << 1;
}

void TestCliTerminal::add_asks_for_the_new_password_twice() {
    QFETCH(QByteArray, second);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString vault = dir.filePath("v.tsp");
    RecordingSink made;
    vault_file::create_new_password_file(made, vault, test_keys::default_public());
    const QByteArray before = read_file(vault);
    const TerminalRun run =
        on_terminal({"add", "--account", "erin", "--vault", vault, "--private-key",
                     test_keys::default_private(), "--public-key", test_keys::default_public()},
                    {{"Key passphrase", ""},
                     {"New password: ", "erin secret"},
                     {"Repeat the new password: ", second}});
    QVERIFY2(run.code == code, run.shown.constData());
    QVERIFY(!run.shown.contains("erin secre"));
    if (code == 0) {
        QVERIFY(read_file(vault) != before);
    } else {
        QVERIFY(run.shown.contains("The password and its confirmation do not match!"));
        QCOMPARE(read_file(vault), before);
    }
}

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cli_terminal.moc"
