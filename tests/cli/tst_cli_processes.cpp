// Runs the built tessarin-cli as several processes at once and under signals: writers at
// the same time lose nothing, a held lock makes a writer give up, --force replaces files, and
// a signal at a hidden prompt gives the terminal its echo back.
#include "CliFixture.h"

// Each test starts the built program as a child process and judges it by exit code, printed text
// and file bytes. The entries are also read back in this process through the vault code, so a
// wrong success report cannot confirm itself.
class TestCliProcesses : public CliFixture {
    Q_OBJECT
private slots:
    void init() { set_up(); }
    void writers_at_once_lose_nothing();
    void a_held_lock_makes_a_writer_give_up();
    void force_replaces_existing_files();
    void signal_at_a_hidden_prompt_gives_the_echo_back_data();
    void signal_at_a_hidden_prompt_gives_the_echo_back();
};

void TestCliProcesses::writers_at_once_lose_nothing() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    // QProcess can be neither copied nor moved, so the vector holds pointers. The loop starts all
    // six before it waits for one, which lets them overlap.
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < 6; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(TESSARIN_CLI),
                 QStringList{"add", "--stdin", "--account", QString("user%1").arg(i)} + keys());
        p->write(QString("\nsecret %1\n").arg(i).toUtf8());
        p->closeWriteChannel();
        writers.push_back(std::move(p));
    }
    QStringList reported;
    for (int i = 0; i < 6; ++i) {
        QVERIFY(writers[size_t(i)]->waitForFinished(120000));
        const QString out = QString::fromUtf8(writers[size_t(i)]->readAllStandardOutput());
        const QString err = QString::fromUtf8(writers[size_t(i)]->readAllStandardError());
        // Either outcome is allowed for each writer, but a failure counts only with the lock's
        // message. With user0 and user3 at exit code 0 and four refusals, the file must hold just
        // those two and num_total must read "2".
        if (writers[size_t(i)]->exitCode() == 0) {
            QVERIFY(out.startsWith("Password added as entry"));
            reported << QString("user%1").arg(i);
        } else {
            QVERIFY2(err.contains("Another program is writing the password file"), qPrintable(err));
        }
    }
    // If all six gave up, two empty lists would compare equal below and prove nothing.
    QVERIFY(!reported.isEmpty());
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList stored;
    for (const StoredEntry& entry : *sink.document->entries())
        stored << vault_ops::member_text(entry, "acc");
    stored.sort();
    reported.sort();
    QCOMPARE(stored, reported); // every reported success is in the file
    QCOMPARE(sink.document->head()["num_total"]["all"], Json(std::to_string(reported.size())));
}

void TestCliProcesses::a_held_lock_makes_a_writer_give_up() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    const QByteArray before = read_file(vault);
    // This process holds the lock until the function returns, so the add and the import both meet
    // it.
    VaultLock other_writer(vault);
    const Result r = cli(QStringList{"add", "--stdin", "--account", "x"} + keys(), "\nsecret\n");
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), "tessarin-cli: " + VaultLock::busy_text(vault));
    QCOMPARE(read_file(vault), before);
    const QString rows = dir->filePath("rows.csv");
    QFile f(rows);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("account,password\nx,secret\n");
    f.close();
    const Result import = cli(QStringList{"import", "--csv", rows, "--stdin"} + keys(), "\n");
    QCOMPARE(import.code, 1);
    QCOMPARE(import.err.trimmed(), "tessarin-cli: " + VaultLock::busy_text(vault));
    QCOMPARE(read_file(vault), before);
}

void TestCliProcesses::force_replaces_existing_files() {
    const QString pri = dir->filePath("k.tskey"), pub = dir->filePath("k.tspem");
    const QStringList keygen = {"keygen", "--bits",       "1024", "--private-key",
                                pri,      "--public-key", pub,    "--stdin"};
    QCOMPARE(cli(keygen, "\n").code, 0);
    // These bytes tell the two later runs apart: without --force they must stay, with it a newly
    // generated key must differ.
    const QByteArray first = read_file(pri);
    QCOMPARE(cli(keygen, "\n").code, 1);
    QCOMPARE(read_file(pri), first);
    QCOMPARE(cli(keygen + QStringList{"--force"}, "\n").code, 0);
    QVERIFY(read_file(pri) != first);

    const QStringList create = {"create", "--vault", vault, "--public-key", pub};
    QCOMPARE(cli(create).code, 0);
    // The entry makes the last check count: a new vault lists nothing anyway, so only one that
    // held something can show that --force replaced it.
    QCOMPARE(cli(QStringList{"add", "--stdin", "--account", "a", "--vault", vault, "--private-key",
                             pri, "--public-key", pub},
                 "\nsecret\n")
                 .code,
             0);
    QCOMPARE(cli(create).code, 1);
    QCOMPARE(cli(create + QStringList{"--force"}).code, 0);
    const Result ls = cli({"ls", "--stdin", "--vault", vault, "--private-key", pri}, "\n");
    QCOMPARE(ls.code, 0);
    QVERIFY(ls.out.trimmed().isEmpty()); // replaced by an empty vault
}

void TestCliProcesses::signal_at_a_hidden_prompt_gives_the_echo_back_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<bool>("typed"); // Ctrl-C on the terminal instead of kill()
    QTest::newRow("Ctrl-C typed") << int(SIGINT) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
}

void TestCliProcesses::signal_at_a_hidden_prompt_gives_the_echo_back() {
    QFETCH(int, signal_number);
    QFETCH(bool, typed);
    // The test keeps its own slave descriptor open throughout, so the terminal and its settings
    // can still be read after the program has ended.
    int master = -1, slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    const auto close_both = qScopeGuard([&] {
        ::close(master);
        ::close(slave);
    });
    termios start{};
    QVERIFY(::tcgetattr(slave, &start) == 0);
    QVERIFY(start.c_lflag & ECHO);

    const QByteArray program = QByteArrayLiteral(TESSARIN_CLI);
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    // setsid comes first because only a session leader can take a controlling terminal, and
    // without one a typed Ctrl-C would not reach the program. If exec fails, _exit leaves without
    // running this process's guards and destructors a second time.
    if (pid == 0) {
        // The program runs with the pseudo-terminal as its controlling terminal.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::execl(program.constData(), "tessarin-cli", "estimate", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool reaped = false;
    // Covers the checks that return early and would leave the child running. The flag stops it
    // after a successful wait, when the pid may already belong to another process.
    const auto reap = qScopeGuard([&] {
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    });

    // Wait for the prompt and for the echo to go off (bounded, only so a fault cannot hang).
    QByteArray shown;
    bool hidden = false;
    // At most 600 turns of 50 ms, about 30 s. Both conditions are needed: the prompt may arrive in
    // pieces or before the echo goes off, and a signal sent then would prove nothing about
    // restoring it.
    for (int i = 0; i < 600 && !hidden; ++i) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                shown.append(buf, int(n));
        }
        termios now{};
        hidden = shown.contains("Password to rate: ") && ::tcgetattr(slave, &now) == 0 &&
                 !(now.c_lflag & ECHO);
    }
    QVERIFY2(hidden, shown.constData());

    // No core file can carry a secret typed at the prompt.
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    // Both columns, the soft and the hard limit, must be 0. They are read while the program waits
    // at the prompt, since the entry in /proc goes away with the process.
    QVERIFY(QString::fromLatin1(limits.readAll())
                .contains(QRegularExpression("Max core file size +0 +0 ")));

    // The terminal itself turns byte 3 into SIGINT for its foreground process group; the other
    // rows signal the one process directly.
    if (typed)
        QCOMPARE(::write(master, "\x03", 1), ssize_t(1));
    else
        QCOMPARE(::kill(pid, signal_number), 0);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    reaped = true;
    QVERIFY(WIFSIGNALED(status)); // the signal still ends the program
    QCOMPARE(WTERMSIG(status), signal_number);
    termios after{};
    QVERIFY(::tcgetattr(slave, &after) == 0);
    QVERIFY(after.c_lflag & ECHO);
}

QTEST_GUILESS_MAIN(TestCliProcesses)
#include "tst_cli_processes.moc"
