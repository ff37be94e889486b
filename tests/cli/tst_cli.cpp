// Runs the built tessarin-cli on real files.
#include "common/TestSupport.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/VaultLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using Result = ProgramRun;

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void init();
    void entry_lifecycle();
    void failures_have_texts_and_exit_codes_data();
    void failures_have_texts_and_exit_codes();
    void generators_and_estimate();
    void keygen_and_verify();
    void help_for_every_command();
    void writers_at_once_lose_nothing();
    void a_held_lock_makes_a_writer_give_up();
    void force_replaces_existing_files();
    void signal_at_a_hidden_prompt_gives_the_echo_back_data();
    void signal_at_a_hidden_prompt_gives_the_echo_back();
    void conventional_options_data();
    void conventional_options();
    void export_then_import_into_a_new_vault();
    void export_refuses_an_existing_file_without_force();
    void browser_layout_imports_with_a_summary();
    void import_appends_after_the_entries_already_there();
    void importing_twice_adds_nothing_twice();
    void usage_errors_come_before_any_secret_data();
    void usage_errors_come_before_any_secret();
    void ls_export_and_generated_passwords_for_scripts();
    void malformed_csv_is_refused_with_nothing_written_data();
    void malformed_csv_is_refused_with_nothing_written();
    void short_memory_never_ends_the_program_data();
    void short_memory_never_ends_the_program();

private:
    // A key pair with the real key derivation (512 MiB a lane), made once for the run.
    std::unique_ptr<QTemporaryDir> real_keys;
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
    Result cli(const QStringList& args, const QByteArray& input = QByteArray());
    void make_vault_with_alice();
    QStringList read_args(const QString& path) const {
        return {"--stdin", "--vault", path, "--private-key", test_keys::default_private()};
    }
    QStringList keys() const {
        return {"--vault",       vault,
                "--private-key", test_keys::default_private(),
                "--public-key",  test_keys::default_public()};
    }
};

void TestCli::init() {
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
}

Result TestCli::cli(const QStringList& args, const QByteArray& input) {
    return run_program(QStringLiteral(TESSARIN_CLI), args, input);
}

void TestCli::entry_lifecycle() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    const QStringList add = QStringList{"add", "--stdin"} + keys();
    QCOMPARE(cli(add + QStringList{"--account", "alice", "--purpose", "Mail"}, "\nalice secret\n")
                 .out.trimmed(),
             QStringLiteral("Password added as entry 1 and written successfully"));
    QCOMPARE(cli(add + QStringList{"--account", "bob"}, "\nbob secret\n").code, 0);
    QCOMPARE(cli(add + QStringList{"--account", "carol", "--remark", "MAILBOX"}, "\ncarol secret\n")
                 .code,
             0);

    const QStringList read = {"--vault", vault, "--private-key", test_keys::default_private(),
                              "--stdin"};
    QCOMPARE(cli(QStringList{"disable", "2", "--stdin"} + keys(), "\n").out.trimmed(),
             QStringLiteral("Set sequence number 2 parameter to: False"));
    Result ls = cli(QStringList{"ls", "--json"} + read, "\n");
    QCOMPARE(ls.code, 0);
    const QJsonArray all = QJsonDocument::fromJson(ls.out.toUtf8()).array();
    QCOMPARE(all.size(), 3);
    QCOMPARE(all[1].toObject().value("enabled").toString(), QStringLiteral("False"));
    QVERIFY(!ls.out.contains("secret"));
    const QJsonArray mail =
        QJsonDocument::fromJson(
            cli(QStringList{"ls", "--json", "--search", "mail", "--status", "enabled"} + read, "\n")
                .out.toUtf8())
            .array();
    QCOMPARE(mail.size(), 2); // alice by purpose, carol by remark, in any letter case
    QCOMPARE(QJsonDocument::fromJson(
                 cli(QStringList{"ls", "--json", "--status", "disabled"} + read, "\n").out.toUtf8())
                 .array()
                 .size(),
             1);

    Result hidden = cli(QStringList{"show", "1", "--json"} + read, "\n");
    QVERIFY(!hidden.out.contains("alice secret"));
    Result shown = cli(QStringList{"show", "1", "--json", "--show-password"} + read, "\n");
    QCOMPARE(QJsonDocument::fromJson(shown.out.toUtf8()).object().value("password").toString(),
             QStringLiteral("alice secret"));

    QCOMPARE(cli(QStringList{"rm", "2", "--stdin"} + keys(), "\n").out.trimmed(),
             QStringLiteral("Successfully deleted password with sequence number 2"));
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QCOMPARE((*sink.document)["cip_list"].size(), size_t(2));
    QCOMPARE((*sink.document)["num_total"]["all"], Json("2"));
}

void TestCli::failures_have_texts_and_exit_codes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QString pri = test_keys::default_private(), pub = test_keys::default_public();
    QTest::newRow("unknown command")
        << QStringList{"frobnicate"} << QByteArray() << 2 << "unknown command";
    QTest::newRow("no passphrase on the command line")
        << QStringList{"ls", "--passphrase", "x"} << QByteArray() << 2 << "unknown option";
    QTest::newRow("missing option") << QStringList{"ls", "--stdin", "--private-key", pri}
                                    << QByteArray("\n") << 2 << "--vault is required";
    QTest::newRow("wrong key")
        << QStringList{"ls",      "--stdin",       "--vault",
                       "{vault}", "--private-key", test_keys::other_private()}
        << QByteArray("\n") << 1 << "does not match the loaded private key file";
    QTest::newRow("wrong passphrase")
        << QStringList{"ls",      "--stdin",       "--vault",
                       "{vault}", "--private-key", test_keys::custom_private()}
        << QByteArray("nope nope nope\n") << 1 << "wrong passphrase";
    QTest::newRow("missing vault")
        << QStringList{"ls", "--stdin", "--vault", "/nonexistent/v.tsp", "--private-key", pri}
        << QByteArray("\n") << 1 << "No such file";
    QTest::newRow("entry beyond the list")
        << QStringList{"show", "9", "--stdin", "--vault", "{vault}", "--private-key", pri}
        << QByteArray("\n") << 1 << "Password with sequence number 9 does not exist";
    QTest::newRow("negative entry number is an entry, not an option")
        << QStringList{"show", "--stdin", "--vault", "{vault}", "-1", "--private-key", pri}
        << QByteArray("\n") << 1 << "Password with sequence number -1 does not exist";
    QTest::newRow("not a number") << QStringList{"enable",  "abc",          "--stdin",
                                                 "--vault", "{vault}",      "--private-key",
                                                 pri,       "--public-key", pub}
                                  << QByteArray("\n") << 2 << "Invalid sequence number: 'abc'";
    QTest::newRow("no input for the passphrase")
        << QStringList{"ls", "--stdin", "--vault", "{vault}", "--private-key", pri} << QByteArray()
        << 1 << "No input";
    QTest::newRow("empty password")
        << QStringList{"add", "--stdin",      "--vault", "{vault}",   "--private-key",
                       pri,   "--public-key", pub,       "--account", "x"}
        << QByteArray("\n\n") << 1 << "Account and password cannot be empty";
    QTest::newRow("create over an existing vault")
        << QStringList{"create", "--vault", "{vault}", "--public-key", pub} << QByteArray() << 1
        << "already exists; use --force to replace it";
    QTest::newRow("keygen over an existing file")
        << QStringList{"keygen",        "--bits",  "1024",         "--stdin",
                       "--private-key", "{vault}", "--public-key", "{vault}.tspem"}
        << QByteArray("\n") << 1 << "already exists; use --force to replace it";
    QTest::newRow("one file for both keys")
        << QStringList{"keygen",      "--bits",       "1024",        "--stdin", "--private-key",
                       "{vault}.key", "--public-key", "{vault}.key", "--force"}
        << QByteArray("\n") << 2 << "must name two different files";
    QTest::newRow("write under the public key of another pair")
        << QStringList{"disable",
                       "1",
                       "--stdin",
                       "--vault",
                       "{vault}",
                       "--private-key",
                       pri,
                       "--public-key",
                       test_keys::other_public()}
        << QByteArray("\n") << 1 << "does not belong to the private key";
    QTest::newRow("public key as private")
        << QStringList{"ls", "--stdin", "--vault", "{vault}", "--private-key", pub}
        << QByteArray("\n") << 1 << "is not a private key file!";
}

void TestCli::failures_have_texts_and_exit_codes() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QFETCH(QString, text);
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    const QByteArray before = read_file(vault);
    args.replaceInStrings("{vault}", vault);
    const Result r = cli(args, input);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(text), qPrintable(r.err));
    QVERIFY2(r.err.startsWith("tessarin-cli: "), qPrintable(r.err));
    QCOMPARE(read_file(vault), before);
}

void TestCli::generators_and_estimate() {
    const QJsonObject quick =
        QJsonDocument::fromJson(cli({"generate", "--length", "10", "--json"}).out.toUtf8())
            .object();
    QCOMPARE(quick.value("passwords").toArray().first().toString().size(), 10);
    QCOMPARE(quick.value("type").toString(), QStringLiteral("Special Characters"));
    const QString alnum = cli({"generate", "--length", "9", "--type", "alnum"}).out.trimmed();
    QCOMPARE(alnum.size(), 9);
    for (const QChar c : alnum)
        QVERIFY(c.isLetterOrNumber());
    const QStringList batch =
        cli({"generate", "--advanced", "--count", "3", "--length", "20", "--types", "digits"})
            .out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(batch.size(), 3);
    for (const QString& p : batch)
        QVERIFY(QRegularExpression("^[0-9]{20}$").match(p).hasMatch());
    QCOMPARE(cli({"generate", "--length", "200"}).code, 2);
    const Result gaussian = cli({"generate", "--advanced", "--distribution", "gaussian"});
    QCOMPARE(gaussian.code, 2);
    QVERIFY2(gaussian.err.startsWith("tessarin-cli: --distribution must be one of uniform, "),
             qPrintable(gaussian.err));
    const QJsonObject rating =
        QJsonDocument::fromJson(cli({"estimate", "--json", "--stdin"}, "P@ssw0rd\n").out.toUtf8())
            .object();
    QCOMPARE(rating.value("score").toInt(), 44);
    QCOMPARE(rating.value("level").toString(), QStringLiteral("Medium"));
}

void TestCli::keygen_and_verify() {
    const QString pri = dir->filePath("k.tskey"), pub = dir->filePath("k.tspem");
    QCOMPARE(cli({"keygen", "--bits", "1024", "--private-key", pri, "--public-key", pub, "--stdin"},
                 "short\n")
                 .err.trimmed(),
             QStringLiteral("tessarin-cli: Custom key passphrase must be longer than 8 "
                            "characters!"));
    QVERIFY(!QFile::exists(pri));
    QCOMPARE(cli({"keygen", "--bits", "1024", "--private-key", pri, "--public-key", pub, "--stdin"},
                 "long enough passphrase\n")
                 .code,
             0);
    const QJsonObject v = QJsonDocument::fromJson(cli({"verify-keys", "--json", "--stdin",
                                                       "--private-key", pri, "--public-key", pub},
                                                      "long enough passphrase\n")
                                                      .out.toUtf8())
                              .object();
    QCOMPARE(v.value("private_bits").toString(), QStringLiteral("1024"));
    QCOMPARE(v.value("public_bits").toString(), QStringLiteral("1024"));
    QCOMPARE(
        cli({"keygen", "--bits", "999", "--private-key", pri, "--public-key", pub, "--stdin"}, "\n")
            .code,
        2);
}

void TestCli::help_for_every_command() {
    const Result top = cli({"--help"});
    QCOMPARE(top.code, 0);
    for (const char* c : {"keygen", "create", "ls", "show", "add", "enable", "disable", "rm",
                          "verify-keys", "generate", "estimate", "import", "export"}) {
        QVERIFY(top.out.contains(QLatin1String(c)));
        for (const char* help : {"--help", "-h"}) {
            const Result r = cli({QLatin1String(c), QLatin1String(help)});
            QCOMPARE(r.code, 0);
            QVERIFY(
                r.out.startsWith(QStringLiteral("Usage: tessarin-cli %1").arg(QLatin1String(c))));
            QVERIFY(r.out.contains("-h, --help"));
        }
    }
}

void TestCli::writers_at_once_lose_nothing() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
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
        if (writers[size_t(i)]->exitCode() == 0) {
            QVERIFY(out.startsWith("Password added as entry"));
            reported << QString("user%1").arg(i);
        } else {
            QVERIFY2(err.contains("Another program is writing the password file"), qPrintable(err));
        }
    }
    QVERIFY(!reported.isEmpty());
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList stored;
    for (const Json& entry : (*sink.document)["cip_list"])
        stored << vault_ops::member_text(entry, "acc");
    stored.sort();
    reported.sort();
    QCOMPARE(stored, reported); // every reported success is in the file
    QCOMPARE((*sink.document)["num_total"]["all"], Json(std::to_string(reported.size())));
}

void TestCli::a_held_lock_makes_a_writer_give_up() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    const QByteArray before = read_file(vault);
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

void TestCli::force_replaces_existing_files() {
    const QString pri = dir->filePath("k.tskey"), pub = dir->filePath("k.tspem");
    const QStringList keygen = {"keygen", "--bits",       "1024", "--private-key",
                                pri,      "--public-key", pub,    "--stdin"};
    QCOMPARE(cli(keygen, "\n").code, 0);
    const QByteArray first = read_file(pri);
    QCOMPARE(cli(keygen, "\n").code, 1);
    QCOMPARE(read_file(pri), first);
    QCOMPARE(cli(keygen + QStringList{"--force"}, "\n").code, 0);
    QVERIFY(read_file(pri) != first);

    const QStringList create = {"create", "--vault", vault, "--public-key", pub};
    QCOMPARE(cli(create).code, 0);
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

void TestCli::signal_at_a_hidden_prompt_gives_the_echo_back_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<bool>("typed"); // Ctrl-C on the terminal instead of kill()
    QTest::newRow("Ctrl-C typed") << int(SIGINT) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
}

void TestCli::signal_at_a_hidden_prompt_gives_the_echo_back() {
    QFETCH(int, signal_number);
    QFETCH(bool, typed);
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
    const auto reap = qScopeGuard([&] {
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    });

    // Wait for the prompt and for the echo to go off (bounded, only so a fault cannot hang).
    QByteArray shown;
    bool hidden = false;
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
    QVERIFY(QString::fromLatin1(limits.readAll())
                .contains(QRegularExpression("Max core file size +0 +0 ")));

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

// A vault holding one entry, alice, written straight through the core.
void TestCli::make_vault_with_alice() {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
}

namespace {

void write_text(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(text), qint64(text.size()));
}

mode_t mode_of(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The records of an exported file without its time column, which an import renews.
QStringList without_time(const QByteArray& exported) {
    QStringList rows;
    for (const QString& line : QString::fromUtf8(exported).split("\r\n", Qt::SkipEmptyParts))
        rows << line.section(',', 0, -2);
    return rows;
}

} // namespace

void TestCli::conventional_options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString pri = test_keys::default_private();
    QTest::newRow("--opt=value") << QStringList{"ls", "--stdin", "--vault={vault}",
                                                "--private-key=" + pri}
                                 << 0 << "alice"
                                 << "";
    QTest::newRow("--opt=value and --opt value mixed, positional after options")
        << QStringList{"show",   "--stdin", "--vault", "{vault}", "--private-key=" + pri,
                       "--json", "1"}
        << 0 << "\"account\": \"alice\""
        << "";
    QTest::newRow("-h for the program") << QStringList{"-h"} << 0 << "Usage: tessarin-cli COMMAND"
                                        << "";
    QTest::newRow("--help names --version") << QStringList{"--help"} << 0 << "--version"
                                            << "";
    QTest::newRow("help COMMAND") << QStringList{"help", "export"} << 0
                                  << "Usage: tessarin-cli export"
                                  << "";
    QTest::newRow("--help needs no entry number")
        << QStringList{"show", "--help"} << 0 << "Usage: tessarin-cli show"
        << "";
    QTest::newRow("import --help lists the header names")
        << QStringList{"import", "--help"} << 0 << "account, username, login"
        << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringLiteral("tessarin-cli " TESSARIN_VERSION) << "";
    QTest::newRow("unknown option named")
        << QStringList{"ls", "--stdin", "--frobnicate"} << 2 << ""
        << "tessarin-cli: unknown option for ls: --frobnicate (see tessarin-cli --help)";
    QTest::newRow("unknown option with a value named")
        << QStringList{"generate", "--size=12"} << 2 << ""
        << "unknown option for generate: --size";
    QTest::newRow("unknown short option named") << QStringList{"generate", "-x"} << 2 << ""
                                                << "unknown option for generate: -x";
    QTest::newRow("option of another command") << QStringList{"create", "--json"} << 2 << ""
                                               << "unknown option for create: --json";
    QTest::newRow("unknown program option") << QStringList{"--frobnicate"} << 2 << ""
                                            << "unknown option: --frobnicate";
    QTest::newRow("value missing at the end") << QStringList{"ls", "--stdin", "--vault"} << 2 << ""
                                              << "--vault needs a value";
    QTest::newRow("flag given a value") << QStringList{"generate", "--json=yes"} << 2 << ""
                                        << "--json takes no value";
    QTest::newRow("entry number missing") << QStringList{"show", "--vault={vault}"} << 2 << ""
                                          << "wrong number of arguments for show";
}

void TestCli::conventional_options() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    make_vault_with_alice();
    args.replaceInStrings("{vault}", vault);
    const Result r = cli(args, "\n");
    QCOMPARE(r.code, code);
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    if (code == 2)
        QVERIFY(r.out.isEmpty());
}

void TestCli::export_then_import_into_a_new_vault() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    const QStringList add = QStringList{"add", "--stdin"} + keys();
    QCOMPARE(
        cli(add + QStringList{"--account", "alice", "--purpose", "Mail"}, "\nalice, \"pw\"\n").code,
        0);
    QCOMPARE(cli(add + QStringList{"--account",
                                   QString::fromUtf8("b\xC3\xB6"
                                                     "b"),
                                   "--remark", "line one, \"two\""},
                 "\n  bob pw  \n")
                 .code,
             0);
    QCOMPARE(cli(add + QStringList{"--account", "carol"}, "\ncarol pw\n").code, 0);
    QCOMPARE(cli(QStringList{"disable", "2", "--stdin"} + keys(), "\n").code, 0);

    const QString exported = dir->filePath("out.csv");
    const Result ex = cli(QStringList{"export", "--csv", exported} + read_args(vault), "\n");
    QCOMPARE(ex.code, 0);
    QCOMPARE(ex.out.trimmed(), QStringLiteral("Exported 3 entries to %1").arg(exported));
    QVERIFY2(ex.err.contains("holds every password in the clear"), qPrintable(ex.err));
    for (const char* secret : {"bob pw", "carol pw"})
        QVERIFY(!ex.out.contains(secret) && !ex.err.contains(secret));
    QCOMPARE(mode_of(exported), mode_t(0600));
    const QByteArray first = read_file(exported);
    QVERIFY(first.startsWith("account,password,purpose,remark,status,time\r\n"));
    QVERIFY(first.contains("\"alice, \"\"pw\"\"\""));

    const QString other = dir->filePath("other.tsp");
    QCOMPARE(cli({"create", "--vault", other, "--public-key", test_keys::default_public()}).code,
             0);
    const Result im =
        cli(QStringList{"import", "--csv", exported, "--stdin", "--vault", other, "--private-key",
                        test_keys::default_private(), "--public-key", test_keys::default_public()},
            "\n");
    QCOMPARE(im.code, 0);
    // Every column is taken, the time stamps too.
    QCOMPARE(im.out, QStringLiteral("Rows added: 3\nRows skipped: 0\n"));

    const QString again = dir->filePath("again.csv");
    QCOMPARE(cli(QStringList{"export", "--csv", again} + read_args(other), "\n").code, 0);
    QCOMPARE(read_file(again), first); // the times as they were
    QCOMPARE(without_time(first).size(), 4);
}

void TestCli::export_refuses_an_existing_file_without_force() {
    make_vault_with_alice();
    const QString target = dir->filePath("out.csv");
    write_text(target, "keep me\n");
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QStringList args = QStringList{"export", "--csv", target} + read_args(vault);
    const Result refused = cli(args, "\n");
    QCOMPARE(refused.code, 1);
    QCOMPARE(
        refused.err.trimmed(),
        QStringLiteral("tessarin-cli: %1 already exists; use --force to replace it").arg(target));
    QCOMPARE(read_file(target), QByteArray("keep me\n"));

    // A link planted where the file is to go is not followed.
    const QString link = dir->filePath("link.csv");
    QVERIFY(QFile::link(dir->filePath("elsewhere.csv"), link));
    QCOMPARE(cli(QStringList{"export", "--csv", link} + read_args(vault), "\n").code, 1);
    QVERIFY(!QFile::exists(dir->filePath("elsewhere.csv")));

    QCOMPARE(cli(args + QStringList{"--force"}, "\n").code, 0);
    QVERIFY(read_file(target).contains("alice secret"));
    QCOMPARE(mode_of(target), mode_t(0600));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).filter(".csv.").size(), 0);
}

void TestCli::browser_layout_imports_with_a_summary() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    const QString rows = dir->filePath("browser.csv");
    write_text(rows, "name,url,username,password,note\r\n"
                     "example.com,https://example.com/,alice,alice pw,work mail\r\n"
                     "bank.example,https://bank.example/,bob,,\r\n"
                     "shop.example,https://shop.example/,,shop pw,\r\n"
                     ",https://news.example/,carol,\"pa,ss\",\"two\r\nlines\"\r\n");
    const Result r = cli(QStringList{"import", "--csv", rows} + keys(), "\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Rows added: 2\nRows skipped: 2\n  line 3: no password\n"
                                   "  line 4: no account\n"));
    for (const char* secret : {"alice pw", "shop pw"})
        QVERIFY(!r.out.contains(secret) && !r.err.contains(secret));

    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList stored;
    for (const Json& entry : (*sink.document)["cip_list"])
        stored << QStringList{vault_ops::member_text(entry, "acc"),
                              vault_ops::member_text(entry, "pur"),
                              vault_ops::member_text(entry, "rem"),
                              vault_ops::member_text(entry, "ena")}
                      .join('|');
    QCOMPARE(stored, (QStringList{"alice|example.com|work mail\nURL: https://example.com/|True",
                                  "carol|https://news.example/|two\r\nlines|True"}));
    QCOMPARE((*sink.document)["num_total"]["all"], Json("2"));
    const Result shown =
        cli(QStringList{"show", "2", "--json", "--show-password"} + read_args(vault), "\n");
    QCOMPARE(QJsonDocument::fromJson(shown.out.toUtf8()).object().value("password").toString(),
             QStringLiteral("pa,ss"));
}

void TestCli::import_appends_after_the_entries_already_there() {
    make_vault_with_alice();
    const QString rows = dir->filePath("rows.csv");
    write_text(rows, "account,password,status\nbob,pw b,False\ncarol,pw c,True\n");
    const Result r = cli(QStringList{"import", "--csv", rows, "--stdin"} + keys(), "\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Rows added: 2\nRows skipped: 0\n"));
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList stored;
    for (const Json& entry : (*sink.document)["cip_list"])
        stored << vault_ops::member_text(entry, "acc") + '|' + vault_ops::member_text(entry, "ena");
    QCOMPARE(stored, (QStringList{"alice|True", "bob|False", "carol|True"}));
    QCOMPARE((*sink.document)["num_total"], Json({{"all", "3"}, {"true", "2"}, {"false", "1"}}));
}

void TestCli::importing_twice_adds_nothing_twice() {
    make_vault_with_alice();
    const QString rows = dir->filePath("cloud.csv");
    // A cloud manager's export: a row alice already has, a row repeated, one-time codes.
    write_text(rows, "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
                     "login_password,login_totp\n"
                     ",0,login,,,,0,,alice,alice secret,\n"
                     "Work,0,login,Mail,,,0,https://mail.example,bob,pw b,JBSWY3DP\n"
                     "Work,0,login,Mail,,,0,https://mail.example,bob,pw b,JBSWY3DP\n");
    const QStringList import = QStringList{"import", "--csv", rows, "--stdin"} + keys();
    Result r = cli(import, "\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Rows added: 1\nRows skipped: 0\n"
                                   "Rows already in the vault, left out: 2 (--allow-duplicates "
                                   "imports them)\n"
                                   "Columns left out: favorite, type, fields, reprompt\n"));
    r = cli(import, "\n");
    QVERIFY(r.out.startsWith("Rows added: 0\nRows skipped: 0\nRows already in the vault, left "
                             "out: 3"));
    QCOMPARE(cli(import + QStringList{"--allow-duplicates"}, "\n").out.section('\n', 0, 0),
             QStringLiteral("Rows added: 3"));
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList stored;
    for (const Json& entry : (*sink.document)["cip_list"])
        stored << vault_ops::member_text(entry, "acc");
    QCOMPARE(stored, (QStringList{"alice", "bob", "alice", "bob", "bob"}));
    QCOMPARE(vault_ops::member_text((*sink.document)["cip_list"][1], "rem"),
             QStringLiteral("URL: https://mail.example\nGroup: Work\n"
                            "otpauth://totp/Mail:bob?secret=JBSWY3DP&issuer=Mail"));
}

void TestCli::usage_errors_come_before_any_secret_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    const QStringList read = {"--vault", "v.tsp", "--private-key", "k.tskey"};
    const QStringList write = read + QStringList{"--public-key", "k.tspem"};
    QTest::newRow("no command") << QStringList{} << "Usage: tessarin-cli";
    QTest::newRow("show abc") << QStringList{"show", "abc"} + read
                              << "tessarin-cli: Invalid sequence number: 'abc'";
    QTest::newRow("rm 1x") << QStringList{"rm", "1x"} + write
                           << "tessarin-cli: Invalid sequence number: '1x'";
    QTest::newRow("--length=3") << QStringList{"generate", "--length=3"}
                                << "tessarin-cli: --length must be a whole number from 4 to 128";
    QTest::newRow("--count without --advanced")
        << QStringList{"generate", "--count", "3"} << "tessarin-cli: --count needs --advanced";
    QTest::newRow("--count out of range")
        << QStringList{"generate", "--advanced", "--count", "11"}
        << "tessarin-cli: --count must be a whole number from 1 to 10";
    QTest::newRow("ls --status") << QStringList{"ls", "--status", "some"} + read
                                 << "tessarin-cli: --status must be all, enabled or disabled";
    QTest::newRow("add --length without --generate")
        << QStringList{"add", "--account", "a", "--length", "20"} + write
        << "tessarin-cli: --length needs --generate";
    QTest::newRow("add --generate --type")
        << QStringList{"add", "--account", "a", "--generate", "--type", "x"} + write
        << "tessarin-cli: --type must be special or alnum";
    QTest::newRow("-- ends the options")
        << QStringList{"generate", "--", "--length"} << "tessarin-cli: wrong number of arguments";
}

// No --stdin and no terminal: a command that asked for a secret would fail on it instead.
void TestCli::usage_errors_come_before_any_secret() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QProcess p;
    p.setWorkingDirectory(dir->path());
    p.start(QStringLiteral(TESSARIN_CLI), args);
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(20000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString error = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 2);
    QVERIFY2(error.startsWith(err), qPrintable(error));
    QVERIFY(!error.contains("Key passphrase")); // neither asked for nor missed
    QVERIFY(out.isEmpty());
}

void TestCli::ls_export_and_generated_passwords_for_scripts() {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "a\tb", "pw", "two\nlines", "back\\slash");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());

    // One entry, one line: tabs, line breaks and backslashes inside fields are escaped.
    const Result ls = cli(
        {"ls", "--stdin", "--vault", vault, "--private-key", test_keys::default_private()}, "\n");
    const QStringList lines = ls.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().split('\t').mid(0, 5),
             QStringList({"1", "a\\tb", "two\\nlines", "back\\\\slash", "True"}));

    // A generated password is stored and printed once.
    const Result added = cli(QStringList{"add", "--stdin", "--account", "gen", "--generate",
                                         "--length", "24", "--type", "alnum"} +
                                 keys(),
                             "\n");
    QCOMPARE(added.code, 0);
    const QString printed = added.out.section("Generated password: ", 1).trimmed();
    QVERIFY2(QRegularExpression("^[A-Za-z0-9]{24}$").match(printed).hasMatch(),
             qPrintable(added.out));
    QCOMPARE(added.out.count(printed), 1);

    // export to standard output, no file named "-".
    const Result exported = cli({"export", "--csv", "-", "--stdin", "--vault", vault,
                                 "--private-key", test_keys::default_private()},
                                "\n");
    QCOMPARE(exported.code, 0);
    QVERIFY(exported.out.startsWith("account,password,purpose,remark,status,time\r\n"));
    QVERIFY(exported.out.contains("gen," + printed + ",---,---,True,"));
    QVERIFY(exported.err.contains("in the clear"));
    QVERIFY(!QFileInfo::exists("-") && !QFileInfo::exists(dir->filePath("-")));
}

void TestCli::malformed_csv_is_refused_with_nothing_written_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    const QByteArray header = "name,url,username,password,note\n";
    QTest::newRow("unbalanced quotes")
        << header + "a,u,bob,pw,\n\"b,u,carol,pw,\n"
        << "line 3: unbalanced quotes: a quoted field is never closed; nothing was written";
    QTest::newRow("not UTF-8") << header + "a,u,bob,pw,\na,u,m\xFCller,pw,\n"
                               << "line 3: the text is not UTF-8; nothing was written";
    QTest::newRow("no password column")
        << QByteArray("name,url,username,pass\na,u,bob,pw\n") << "line 1: no password column";
    QTest::newRow("missing file") << QByteArray() << "Cannot read";
}

void TestCli::malformed_csv_is_refused_with_nothing_written() {
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    make_vault_with_alice();
    const QByteArray before = read_file(vault);
    const QString rows = dir->filePath("rows.csv");
    if (!content.isEmpty())
        write_text(rows, content);
    const Result r = cli(QStringList{"import", "--csv", rows} + keys(), "\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(text), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    QCOMPARE(read_file(vault), before);
}

void TestCli::short_memory_never_ends_the_program_data() {
    // Address space for the whole process, in bytes: both lanes of the derivation (1 GiB together)
    // never fit in the first, one lane (512 MiB) does; in the second not even one lane fits.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("address_space");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QString no_lane = QStringLiteral("not enough memory to open the private key: it needs "
                                           "about 512 MiB");
    QTest::newRow("ls, lanes one after the other") << "ls"
                                                   << "1024000000" << 0 << "alice";
    QTest::newRow("ls, no lane fits") << "ls"
                                      << "450000000" << 1 << no_lane;
    QTest::newRow("verify-keys, lanes one after the other")
        << "verify-keys"
        << "1024000000" << 0 << "(Length: 1024 bits)\nPublic key path";
    QTest::newRow("verify-keys, no lane fits")
        << "verify-keys"
        << "450000000" << 0 << "(Length: unknown)\nPublic key path";
}

void TestCli::short_memory_never_ends_the_program() {
    QFETCH(QString, command);
    QFETCH(QString, address_space);
    QFETCH(int, code);
    QFETCH(QString, text);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's shadow memory does not fit under an address-space limit");
#endif
    if (!real_keys) {
        real_keys = std::make_unique<QTemporaryDir>();
        keyfiles::generate_key_files(1024, real_keys->filePath("k.tskey"),
                                     real_keys->filePath("k.tspem"), QString());
    }
    const QString pri = real_keys->filePath("k.tskey"), pub = real_keys->filePath("k.tspem");
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, pub);
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_file::write_password(sink, sink.document, vault, pub);

    QStringList args = {
        "--as=" + address_space, "--", QStringLiteral(TESSARIN_CLI), command, "--stdin",
        "--private-key",         pri};
    args += command == "ls" ? QStringList{"--vault", vault} : QStringList{"--public-key", pub};
    QProcess p;
    p.start(QStringLiteral("prlimit"), args);
    QVERIFY(p.waitForStarted());
    p.write("\n");
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit); // no abort, no signal
    QVERIFY2(p.exitCode() == code, qPrintable(err));
    QVERIFY2((code == 0 ? out : err).contains(text), qPrintable(out + err));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
