// Runs the built tessarin-cli on real files: an entry's life, failures with their texts and
// exit codes, the generators, keys, help, options and usage errors, and short memory.
#include "CliFixture.h"

// Each test starts the built program as a child process and judges it by exit code, standard
// output and standard error, with the vault file checked as well where it matters. The tests with
// a _data partner run once per row of its table, and rows name the vault by a placeholder that the
// test body fills in. Vaults are made either by the program or straight through the core, so that
// each side can check what the other wrote. Exit code 2 stands for a command line that is wrong in
// itself, and 1 for a failure met while doing the work.
class TestCli : public CliFixture {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and again before each data row, so no row
    // sees a vault that an earlier one changed. Replacing the fixture's folder also deletes the
    // previous one from disk.
    void init() { set_up(); }
    void entry_lifecycle();
    void failures_have_texts_and_exit_codes_data();
    void failures_have_texts_and_exit_codes();
    void generators_and_estimate();
    void keygen_and_verify();
    void help_for_every_command();
    void conventional_options_data();
    void conventional_options();
    void usage_errors_come_before_any_secret_data();
    void usage_errors_come_before_any_secret();
    void short_memory_never_ends_the_program_data();
    void short_memory_never_ends_the_program();
};

// The steps build on each other: entry numbers follow the order of adding, so alice is 1, bob 2
// and carol 3, and the later calls rely on that.
void TestCli::entry_lifecycle() {
    // Creating a vault takes the public key alone; no private key is named and nothing is sent on
    // standard input.
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    // With --stdin the program reads one line per secret. The input "\nalice secret\n" is
    // therefore an empty key passphrase followed by the new entry's password.
    const QStringList add = QStringList{"add", "--stdin"} + keys();
    QCOMPARE(cli(add + QStringList{"--account", "alice", "--purpose", "Mail"}, "\nalice secret\n")
                 .out.trimmed(),
             QStringLiteral("Password added as entry 1 and written successfully"));
    QCOMPARE(cli(add + QStringList{"--account", "bob"}, "\nbob secret\n").code, 0);
    QCOMPARE(cli(add + QStringList{"--account", "carol", "--remark", "MAILBOX"}, "\ncarol secret\n")
                 .code,
             0);

    // Reading commands get the private key only; the commands that write the vault back use
    // keys(), which adds the public one.
    const QStringList read = {"--vault", vault, "--private-key", test_keys::default_private(),
                              "--stdin"};
    QCOMPARE(cli(QStringList{"disable", "2", "--stdin"} + keys(), "\n").out.trimmed(),
             QStringLiteral("Set sequence number 2 parameter to: False"));
    Result ls = cli(QStringList{"ls", "--json"} + read, "\n");
    QCOMPARE(ls.code, 0);
    // Output that is not valid JSON parses to an empty array, so the size check below catches
    // broken output as well as a wrong number of entries.
    const QJsonArray all = QJsonDocument::fromJson(ls.out.toUtf8()).array();
    QCOMPARE(all.size(), 3);
    // The array counts from 0 and the program from 1, so all[1] is entry 2, bob. The state is the
    // string "False"; a JSON boolean would turn into an empty string here and fail.
    QCOMPARE(all[1].toObject().value("enabled").toString(), QStringLiteral("False"));
    // All three passwords contain the word "secret", so this one check shows that the listing
    // gives none of them away.
    QVERIFY(!ls.out.contains("secret"));
    const QJsonArray mail =
        QJsonDocument::fromJson(
            cli(QStringList{"ls", "--json", "--search", "mail", "--status", "enabled"} + read, "\n")
                .out.toUtf8())
            .array();
    QCOMPARE(mail.size(), 2); // alice by purpose, carol by remark, in any letter case
    // Of the three entries only bob was disabled, so the opposite filter must return exactly one.
    QCOMPARE(QJsonDocument::fromJson(
                 cli(QStringList{"ls", "--json", "--status", "disabled"} + read, "\n").out.toUtf8())
                 .array()
                 .size(),
             1);

    // Without --show-password the entry is shown but its password must not appear anywhere in the
    // output; the second call adds just that flag and gets the password back unchanged.
    Result hidden = cli(QStringList{"show", "1", "--json"} + read, "\n");
    QVERIFY(!hidden.out.contains("alice secret"));
    Result shown = cli(QStringList{"show", "1", "--json", "--show-password"} + read, "\n");
    QCOMPARE(QJsonDocument::fromJson(shown.out.toUtf8()).object().value("password").toString(),
             QStringLiteral("alice secret"));

    QCOMPARE(cli(QStringList{"rm", "2", "--stdin"} + keys(), "\n").out.trimmed(),
             QStringLiteral("Successfully deleted password with sequence number 2"));
    // The file is read back through the core instead of the program, so the result on disk is
    // checked apart from the program's own listing.
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QCOMPARE(sink.document->entry_count(), size_t(2));
    // The head keeps its own total, stored as a string, beside the real entries. Both must drop
    // from 3 to 2 after the removal, or the file would contradict itself.
    QCOMPARE(sink.document->head()["num_total"]["all"], Json("2"));
}

// Qt Test builds this table before init() has run for its first row, so the path of the row's
// vault is not known yet. The rows write {vault} in its place.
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
    // The key file itself is a good one but belongs to another pair than the vault, which the test
    // encrypts to the default public key.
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
    // The vault made for each row holds one entry, so 9 is a well-formed number that is found
    // missing only once the vault has been read, hence code 1.
    QTest::newRow("entry beyond the list")
        << QStringList{"show", "9", "--stdin", "--vault", "{vault}", "--private-key", pri}
        << QByteArray("\n") << 1 << "Password with sequence number 9 does not exist";
    // The -1 stands between options on purpose. Taken for an option it would end with code 2; as
    // an entry number it gets as far as the lookup and ends with 1.
    QTest::newRow("negative entry number is an entry, not an option")
        << QStringList{"show", "--stdin", "--vault", "{vault}", "-1", "--private-key", pri}
        << QByteArray("\n") << 1 << "Password with sequence number -1 does not exist";
    // Text that is no number can be refused from the arguments alone, so this gives 2 where 9 and
    // -1 give 1.
    QTest::newRow("not a number") << QStringList{"enable",  "abc",          "--stdin",
                                                 "--vault", "{vault}",      "--private-key",
                                                 pri,       "--public-key", pub}
                                  << QByteArray("\n") << 2 << "Invalid sequence number: 'abc'";
    // No input at all differs from an empty line: a lone newline is an empty passphrase, while an
    // input that ends at once is an error.
    QTest::newRow("no input for the passphrase")
        << QStringList{"ls", "--stdin", "--vault", "{vault}", "--private-key", pri} << QByteArray()
        << 1 << "No input";
    // The first newline answers the passphrase and the second gives an empty password, so the key
    // is accepted and the entry is refused.
    QTest::newRow("empty password")
        << QStringList{"add", "--stdin",      "--vault", "{vault}",   "--private-key",
                       pri,   "--public-key", pub,       "--account", "x"}
        << QByteArray("\n\n") << 1 << "Account and password cannot be empty";
    QTest::newRow("create over an existing vault")
        << QStringList{"create", "--vault", "{vault}", "--public-key", pub} << QByteArray() << 1
        << "already exists; use --force to replace it";
    // The vault itself is named as the private key to be written. The comparison of its bytes at
    // the end of the test shows that keygen did not touch it.
    QTest::newRow("keygen over an existing file")
        << QStringList{"keygen",        "--bits",  "1024",         "--stdin",
                       "--private-key", "{vault}", "--public-key", "{vault}.tspem"}
        << QByteArray("\n") << 1 << "already exists; use --force to replace it";
    // Even --force does not allow this, since the second key written would replace the first. The
    // clash is visible in the arguments, so the code is 2.
    QTest::newRow("one file for both keys")
        << QStringList{"keygen",      "--bits",       "1024",        "--stdin", "--private-key",
                       "{vault}.key", "--public-key", "{vault}.key", "--force"}
        << QByteArray("\n") << 2 << "must name two different files";
    // The private key can open this vault, but a vault written under the other public key could no
    // longer be read with it, so the command must stop before writing.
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

// One body serves all rows: make a vault with one entry, run the failing command, then check code,
// text and file. Every row expects a failure, so a row for a command that succeeds in writing does
// not belong in this table.
void TestCli::failures_have_texts_and_exit_codes() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, code);
    QFETCH(QString, text);
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    // The bytes are taken after the vault is complete and compared at the end, so a failing
    // command that rewrites the file in any way is caught, even if the entries stay the same.
    const QByteArray before = read_file(vault);
    // The replacement works inside longer strings too: {vault}.key becomes a name next to the
    // vault, which keeps such files in the temporary folder.
    args.replaceInStrings("{vault}", vault);
    const Result r = cli(args, input);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(text), qPrintable(r.err));
    QVERIFY2(r.err.startsWith("tessarin-cli: "), qPrintable(r.err));
    QCOMPARE(read_file(vault), before);
}

// These commands need no vault or keys, so each call carries nothing but its own options.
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
    // The advanced generator prints one password per line; splitting without empty parts drops the
    // final line end, so three passwords give three items.
    const QStringList batch =
        cli({"generate", "--advanced", "--count", "3", "--length", "20", "--types", "digits"})
            .out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(batch.size(), 3);
    for (const QString& p : batch)
        QVERIFY(QRegularExpression("^[0-9]{20}$").match(p).hasMatch());
    // Lengths run from 4 to 128, so 200 is refused as a usage error instead of being cut down to
    // the limit.
    QCOMPARE(cli({"generate", "--length", "200"}).code, 2);
    const Result gaussian = cli({"generate", "--advanced", "--distribution", "gaussian"});
    QCOMPARE(gaussian.code, 2);
    QVERIFY2(gaussian.err.startsWith("tessarin-cli: --distribution must be one of uniform, "),
             qPrintable(gaussian.err));
    // There is no key to open here, so the first input line is already the password to rate, with
    // no passphrase line before it.
    const QJsonObject rating =
        QJsonDocument::fromJson(cli({"estimate", "--json", "--stdin"}, "P@ssw0rd\n").out.toUtf8())
            .object();
    // Score and level are pinned exactly, so a change to the rating rules has to be reflected
    // here.
    QCOMPARE(rating.value("score").toInt(), 44);
    QCOMPARE(rating.value("level").toString(), QStringLiteral("Medium"));
}

// Three keygen calls share one pair of paths, and what each leaves on disk matters to the next.
void TestCli::keygen_and_verify() {
    const QString pri = dir->filePath("k.tskey"), pub = dir->filePath("k.tspem");
    QCOMPARE(cli({"keygen", "--bits", "1024", "--private-key", pri, "--public-key", pub, "--stdin"},
                 "short\n")
                 .err.trimmed(),
             QStringLiteral("tessarin-cli: Custom key passphrase must be longer than 8 "
                            "characters!"));
    // The refusal must come before anything is written. The next call has no --force, so a private
    // key left behind would also make that one fail.
    QVERIFY(!QFile::exists(pri));
    QCOMPARE(cli({"keygen", "--bits", "1024", "--private-key", pri, "--public-key", pub, "--stdin"},
                 "long enough passphrase\n")
                 .code,
             0);
    // Reading the private key's size takes the passphrase it was made with, so this shows that the
    // new file can be opened again. Both sizes are strings, not JSON numbers.
    const QJsonObject v = QJsonDocument::fromJson(cli({"verify-keys", "--json", "--stdin",
                                                       "--private-key", pri, "--public-key", pub},
                                                      "long enough passphrase\n")
                                                      .out.toUtf8())
                              .object();
    QCOMPARE(v.value("private_bits").toString(), QStringLiteral("1024"));
    QCOMPARE(v.value("public_bits").toString(), QStringLiteral("1024"));
    // Both files exist by now and --force is missing, which alone would give code 1. Getting 2
    // shows that the key size is checked before the files are looked at.
    QCOMPARE(
        cli({"keygen", "--bits", "999", "--private-key", pri, "--public-key", pub, "--stdin"}, "\n")
            .code,
        2);
}

void TestCli::help_for_every_command() {
    const Result top = cli({"--help"});
    QCOMPARE(top.code, 0);
    // The list is written by hand, so a new command is covered only once its name is added here.
    for (const char* c : {"keygen", "create", "ls", "show", "add", "enable", "disable", "rm",
                          "verify-keys", "generate", "estimate", "import", "export"}) {
        QVERIFY(top.out.contains(QLatin1String(c)));
        for (const char* help : {"--help", "-h"}) {
            // No vault, key or entry number is given, so help has to be answered before the
            // command checks what it requires.
            const Result r = cli({QLatin1String(c), QLatin1String(help)});
            QCOMPARE(r.code, 0);
            QVERIFY(
                r.out.startsWith(QStringLiteral("Usage: tessarin-cli %1").arg(QLatin1String(c))));
            QVERIFY(r.out.contains("-h, --help"));
        }
    }
}

// The out and err columns hold parts of the expected text, not whole outputs. Rows use {vault} for
// the path, also inside a joined --vault={vault}.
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
    // The entry number comes right after --json. As --json is a flag, it must not swallow the 1 as
    // its value.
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
    // show normally insists on an entry number; a request for help goes ahead of that check and
    // ends with 0.
    QTest::newRow("--help needs no entry number")
        << QStringList{"show", "--help"} << 0 << "Usage: tessarin-cli show"
        << "";
    QTest::newRow("import --help lists the header names")
        << QStringList{"import", "--help"} << 0 << "account, username, login"
        << "";
    // The version is compiled into this test through TESSARIN_VERSION, so test and program must be
    // built with the same value.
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
    // ls and show accept --json, but create does not: options are checked for each command, not
    // against one common list.
    QTest::newRow("option of another command") << QStringList{"create", "--json"} << 2 << ""
                                               << "unknown option for create: --json";
    // With no command before it, the option is reported without the "for ls" part that the rows
    // above expect.
    QTest::newRow("unknown program option") << QStringList{"--frobnicate"} << 2 << ""
                                            << "unknown option: --frobnicate";
    QTest::newRow("value missing at the end") << QStringList{"ls", "--stdin", "--vault"} << 2 << ""
                                              << "--vault needs a value";
    QTest::newRow("flag given a value") << QStringList{"generate", "--json=yes"} << 2 << ""
                                        << "--json takes no value";
    QTest::newRow("entry number missing") << QStringList{"show", "--vault={vault}"} << 2 << ""
                                          << "wrong number of arguments for show";
}

// Each row gets a vault with alice and an empty passphrase line, whether its command reads them or
// not, so rows that succeed and rows that fail can share one body.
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
    // A usage error must leave standard output empty, so that a script reading it never takes an
    // error for a result.
    if (code == 2)
        QVERIFY(r.out.isEmpty());
}

// The rows name keys and a vault by relative paths that do not exist in the test's folder. A
// program that opened files before checking its arguments would report a missing file and fail the
// row.
void TestCli::usage_errors_come_before_any_secret_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    const QStringList read = {"--vault", "v.tsp", "--private-key", "k.tskey"};
    const QStringList write = read + QStringList{"--public-key", "k.tspem"};
    // With no command the usage text itself is the error: it goes to standard error with code 2
    // and lacks the usual program prefix.
    QTest::newRow("no command") << QStringList{} << "Usage: tessarin-cli";
    QTest::newRow("show abc") << QStringList{"show", "abc"} + read
                              << "tessarin-cli: Invalid sequence number: 'abc'";
    // Digits at the start are not enough; the whole argument has to be a number.
    QTest::newRow("rm 1x") << QStringList{"rm", "1x"} + write
                           << "tessarin-cli: Invalid sequence number: '1x'";
    // 3 is just below the lowest length, as 11 in the row for --count is just above the highest
    // count.
    QTest::newRow("--length=3") << QStringList{"generate", "--length=3"}
                                << "tessarin-cli: --length must be a whole number from 4 to 128";
    // 3 is a permitted count, so the missing --advanced is the only thing wrong here.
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
    // After -- the word --length is a plain argument. generate takes none, so the complaint is
    // about their number and not about a missing value.
    QTest::newRow("-- ends the options")
        << QStringList{"generate", "--", "--length"} << "tessarin-cli: wrong number of arguments";
}

// No --stdin and no terminal: a command that asked for a secret would fail on it instead.
void TestCli::usage_errors_come_before_any_secret() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    // The process is started directly because cli() offers no way to choose the working folder,
    // which decides where the relative paths of the rows point.
    QProcess p;
    p.setWorkingDirectory(dir->path());
    p.start(QStringLiteral(TESSARIN_CLI), args);
    // Closing the channel ends standard input at once, so a program that tried to read a secret
    // would meet its end instead of waiting.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(20000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString error = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 2);
    QVERIFY2(error.startsWith(err), qPrintable(error));
    QVERIFY(!error.contains("Key passphrase")); // neither asked for nor missed
    QVERIFY(out.isEmpty());
}

void TestCli::short_memory_never_ends_the_program_data() {
    // Address space for the whole process, in bytes: both lanes of the derivation (1 GiB together)
    // never fit in the first, one lane (512 MiB) does; in the second not even one lane fits.
    QTest::addColumn<QString>("command");
    // A lane takes 536,870,912 bytes. Under 1,024,000,000 one lane fits with about 487 million
    // bytes left for the rest of the process, too little for a second; 450,000,000 is less than a
    // single lane. The limits are text because they go straight into an argument.
    QTest::addColumn<QString>("address_space");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const QString no_lane = QStringLiteral("not enough memory to open the private key: it needs "
                                           "about 512 MiB");
    QTest::newRow("ls, lanes one after the other") << "ls"
                                                   << "1024000000" << 0 << "alice";
    // ls cannot do without the private key, so a lack of memory ends it with code 1 and a message.
    QTest::newRow("ls, no lane fits") << "ls"
                                      << "450000000" << 1 << no_lane;
    QTest::newRow("verify-keys, lanes one after the other")
        << "verify-keys"
        << "1024000000" << 0 << "(Length: 1024 bits)\nPublic key path";
    // verify-keys still succeeds here: the length it could not find out is given as unknown, and
    // the report carries on with the public key.
    QTest::newRow("verify-keys, no lane fits")
        << "verify-keys"
        << "450000000" << 0 << "(Length: unknown)\nPublic key path";
}

// The keys and the vault are made in the test's own process, which has no limit; only the program
// under test runs with a bounded address space.
void TestCli::short_memory_never_ends_the_program() {
    QFETCH(QString, command);
    QFETCH(QString, address_space);
    QFETCH(int, code);
    QFETCH(QString, text);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's shadow memory does not fit under an address-space limit");
#endif
    // The pair is made by the first row that gets here and kept for the others, since init()
    // replaces only the folder and the vault path. Its passphrase is empty, which is why a lone
    // newline is sent below.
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

    // prlimit sets the limit on itself and then becomes the given command, which inherits it. The
    // -- keeps prlimit from reading the program's options as its own.
    QStringList args = {
        "--as=" + address_space, "--", QStringLiteral(TESSARIN_CLI), command, "--stdin",
        "--private-key",         pri};
    // ls needs the vault, while verify-keys compares the two key files and takes no vault.
    args += command == "ls" ? QStringList{"--vault", vault} : QStringList{"--public-key", pub};
    QProcess p;
    p.start(QStringLiteral("prlimit"), args);
    // This fails when prlimit cannot be started, for example because it is not installed, before
    // anything is written to the process.
    QVERIFY(p.waitForStarted());
    p.write("\n");
    p.closeWriteChannel();
    // The wait is much longer than elsewhere because the real key derivation runs here, with its
    // lanes one after the other when memory is short.
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit); // no abort, no signal
    QVERIFY2(p.exitCode() == code, qPrintable(err));
    // A success is described on standard output and a failure on standard error, so the code of
    // the row decides where its text is looked for.
    QVERIFY2((code == 0 ? out : err).contains(text), qPrintable(out + err));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
