// SSH private keys stored with `add --password-file` and sent to a real ssh-agent by the built
// tessarin-cli: ssh-add lists them with the fingerprints ssh-keygen prints, ssh-keygen signs
// through the agent and accepts the signature, the lifetime and confirm constraints hold, and
// hostile or unsuitable entries and files are refused in words with the agent left as it was.
// No key and no passphrase ever appears in what the program prints.
#include "CliFixture.h"
#include "common/SshTools.h"
#include "vault/model/EntryCodec.h"
#include "vault/model/EntrySsh.h"

#include <cstring>

using namespace ssh_tools;

namespace {

const QString key_passphrase = QStringLiteral("ssh key passphrase 7");

// The line of `show` or the other outputs that would give a secret away.
QString leaked(const Result& r, const QString& key_text) {
    const QString all = r.out + r.err;
    if (all.contains(key_passphrase))
        return "the key's passphrase";
    if (all.contains("PRIVATE KEY"))
        return "the key's armour";
    // Any line of the key's Base64 body.
    for (const QString& line : key_text.split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith("-----") && line.size() > 16 && all.contains(line))
            return "a line of the key";
    return {};
}

} // namespace

class TestCliSsh : public CliFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { set_up(); }
    void stored_keys_reach_the_agent_and_sign_data();
    void stored_keys_reach_the_agent_and_sign();
    void password_files_that_are_refused_data();
    void password_files_that_are_refused();
    void entries_the_agent_never_sees_data();
    void entries_the_agent_never_sees();
    void the_lifetime_and_confirm_constraints();
    void remember_marks_the_entry_and_keeps_its_age();
    void a_kept_passphrase_is_sealed_and_used();
    void no_agent_is_said_in_words();
    void an_agent_that_takes_nothing_is_said_without_a_stale_error();
    void help_manual_and_completion_know_them();

private:
    // A vault holding the key file's text as entry 1's password, stored by the program; the
    // key file itself is deleted (its public half stays for ssh-keygen).
    void store_key(const QString& file);
    QString make(const QString& type, int bits, const QString& format, bool sealed);
    Result ssh_add(const QStringList& extra, const QByteArray& key_passphrase_line = {});
    // Entry `password` written straight through the core (texts the program would refuse).
    // `time`: the entry's time stamp, when not now.
    void vault_with_password(const QString& password, const QString& time = {});
    std::unique_ptr<Agent> agent;
    std::unique_ptr<QTemporaryDir> agent_dir;
};

void TestCliSsh::initTestCase() {
    if (const QString missing = missing_tool(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    agent_dir = std::make_unique<QTemporaryDir>();
    agent = std::make_unique<Agent>(agent_dir->filePath("agent.sock"),
                                    QProcessEnvironment::systemEnvironment());
    QVERIFY(agent->ready());
    // The program finds its agent the usual way.
    qputenv("SSH_AUTH_SOCK", agent->socket.toUtf8());
}

QString TestCliSsh::make(const QString& type, int bits, const QString& format, bool sealed) {
    return make_key(dir->filePath("id_" + type), type, bits, format,
                    sealed ? key_passphrase : QString(), "key of the test");
}

void TestCliSsh::store_key(const QString& file) {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    const Result added =
        cli(QStringList{"add", "--stdin", "--account", "deploy", "--password-file", file} + keys(),
            "\n");
    QVERIFY2(added.code == 0, qPrintable(added.err));
    QVERIFY(leaked(added, read_text(file)).isEmpty());
    QVERIFY(QFile::remove(file));
}

Result TestCliSsh::ssh_add(const QStringList& extra, const QByteArray& key_passphrase_line) {
    return cli(QStringList{"ssh-add", "1"} + read_args(vault) + extra, "\n" + key_passphrase_line);
}

void TestCliSsh::vault_with_password(const QString& password, const QString& time) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "entry", password, "---", "---");
    if (!time.isEmpty())
        entry_codec::set_texts(entry_codec::entries_to_change(*sink.document).back(), "entry",
                               "---", "---", time);
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
}

void TestCliSsh::stored_keys_reach_the_agent_and_sign_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("sealed");
    for (const bool sealed : {false, true}) {
        const char* s = sealed ? ", own passphrase" : "";
        QTest::addRow("ed25519%s", s) << "ed25519" << 0 << "openssh" << sealed;
        for (const int bits : {256, 384, 521})
            QTest::addRow("ecdsa %d%s", bits, s) << "ecdsa" << bits << "openssh" << sealed;
        QTest::addRow("rsa%s", s) << "rsa" << 2048 << "openssh" << sealed;
        QTest::addRow("rsa PEM%s", s) << "rsa" << 2048 << "PEM" << sealed;
        QTest::addRow("ecdsa PEM%s", s) << "ecdsa" << 256 << "PEM" << sealed;
    }
}

// Stored from its file, the file gone: `show` describes the key as ssh-keygen does, `ssh-add`
// puts it in the agent under the same fingerprint, and the agent signs with it.
void TestCliSsh::stored_keys_reach_the_agent_and_sign() {
    QFETCH(QString, type);
    QFETCH(int, bits);
    QFETCH(QString, format);
    QFETCH(bool, sealed);
    const QString file = make(type, bits, format, sealed);
    QVERIFY(!file.isEmpty());
    const QString key_text = read_text(file);
    const QString expected = described(file + ".pub");
    const QString fingerprint = expected.section(' ', 1, 1);
    store_key(file);
    if (QTest::currentTestFailed())
        return;

    const Result shown = cli(QStringList{"show", "1"} + read_args(vault), "\n");
    QCOMPARE(shown.code, 0);
    QVERIFY2(leaked(shown, key_text).isEmpty(), qPrintable(leaked(shown, key_text)));
    if (sealed && format == "openssh") // its public half is readable: no comment, it is sealed
        QVERIFY2(shown.out.contains("ssh_key: " + expected.section(' ', 0, 1) + " no comment " +
                                    expected.section(' ', -1) +
                                    ", sealed with a passphrase of its own"),
                 qPrintable(shown.out));
    else if (sealed)
        QVERIFY(shown.out.contains("ssh_key: sealed with a passphrase of its own"));
    else if (format == "openssh")
        QVERIFY2(shown.out.contains("ssh_key: " + expected + "\n"), qPrintable(shown.out));
    else // PEM keys carry no comment
        QVERIFY2(shown.out.contains("ssh_key: " + expected.section(' ', 0, 1) + " no comment"),
                 qPrintable(shown.out));

    QVERIFY(!agent->listed().contains(fingerprint));
    const Result added = ssh_add({}, sealed ? key_passphrase.toUtf8() + "\n" : QByteArray());
    QVERIFY2(added.code == 0, qPrintable(added.err));
    QVERIFY2(leaked(added, key_text).isEmpty(), qPrintable(leaked(added, key_text)));
    QVERIFY2(added.out.contains(fingerprint), qPrintable(added.out));
    QVERIFY(added.out.contains("added to the SSH agent"));
    QVERIFY(agent->listed().contains(fingerprint));

    const QString message = dir->filePath("message");
    write_text(message, "signed through the agent\n");
    const QString failed = sign_and_verify(file + ".pub", message, agent->env());
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(run("ssh-add", {"-d", file + ".pub"}, agent->env()).code, 0);
}

void TestCliSsh::password_files_that_are_refused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("a link") << "link" << QStringList{} << 1 << "link";
    QTest::newRow("a named pipe") << "fifo" << QStringList{} << 1 << "named pipe";
    QTest::newRow("100 kB") << "large" << QStringList{} << 1 << "longer than 64 kB";
    QTest::newRow("in a folder anyone may write to")
        << "open folder" << QStringList{} << 1 << "other users can write to";
    QTest::newRow("empty") << "empty" << QStringList{} << 1 << "cannot be empty";
    QTest::newRow("not UTF-8") << "latin1" << QStringList{} << 1 << "not UTF-8";
    QTest::newRow("with --generate")
        << "key" << QStringList{"--generate"} << 2 << "either --password-file or --generate";
}

// Refused with words before anything is asked for; the vault is not written.
void TestCliSsh::password_files_that_are_refused() {
    QFETCH(QString, kind);
    QFETCH(QStringList, extra);
    QFETCH(int, code);
    QFETCH(QString, said);
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    const QByteArray before = read_file(vault);
    const QString key = make("ed25519", 0, "openssh", false);
    QString file = dir->filePath("password");
    if (kind == "link") {
        QVERIFY(QFile::link(key, file));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == "large") {
        write_text(file, read_text(key).toUtf8() + QByteArray(100 * 1024, 'A'));
    } else if (kind == "open folder") {
        const QString open = dir->filePath("open");
        QVERIFY(QDir().mkdir(open));
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        file = open + "/password";
        write_text(file, read_text(key).toUtf8());
    } else if (kind == "empty") {
        write_text(file, "");
    } else if (kind == "latin1") {
        write_text(file, "caf\xe9\n");
    } else {
        file = key;
    }
    // No input at all: a refusal comes before any question.
    const Result r =
        cli(QStringList{"add", "--stdin", "--account", "deploy", "--password-file", file} + extra +
                keys(),
            {});
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QVERIFY(!r.err.contains("No input"));
    QCOMPARE(read_file(vault), before);
}

void TestCliSsh::entries_the_agent_never_sees_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("said");
    // Made before the test's own folder is.
    const QString plain =
        read_text(make_key(agent_dir->filePath("plain"), "ed25519", 0, "openssh", {}, "plain key"));
    const QString sealed = read_text(make_key(agent_dir->filePath("sealed"), "ed25519", 0,
                                              "openssh", key_passphrase, "sealed key"));
    QVERIFY(!plain.isEmpty() && !sealed.isEmpty());
    const auto body_changed = [](const QString& text, const std::function<void(QByteArray&)>& f) {
        QString base64 = text.section("-----", 2, 2);
        base64.remove(QRegularExpression("\\s"));
        QByteArray raw = QByteArray::fromBase64(base64.toLatin1());
        f(raw);
        return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + QString::fromLatin1(raw.toBase64()) +
               "\n-----END OPENSSH PRIVATE KEY-----\n";
    };
    QTest::newRow("not a key") << "an ordinary password"
                               << "Entry 1 is not an SSH private key";
    QTest::newRow("cut short") << plain.left(plain.size() / 2) +
                                      "\n-----END OPENSSH PRIVATE KEY-----\n"
                               << "cannot be used";
    QTest::newRow("check numbers differ") << body_changed(plain, [](QByteArray& raw) {
        const int at = raw.lastIndexOf("ssh-ed25519") - 4 - 8;
        raw[at] = char(raw[at] ^ 0x5a);
    }) << "check numbers differ";
    QTest::newRow("unknown cipher")
        << body_changed(sealed, [](QByteArray& raw) { raw.replace("aes256-ctr", "aes256-xyz"); })
        << "cipher \"aes256-xyz\" is not one";
    QTest::newRow("unknown key type")
        << body_changed(plain, [](QByteArray& raw) { raw.replace("ssh-ed25519", "ssh-ed99999"); })
        << "key type \"ssh-ed99999\" is not one";
    QTest::newRow("100 kB") << plain + QString(100 * 1024, 'A')
                            << "Entry 1 is not an SSH private key";
}

// Refused in words (exit status 1), the agent as it was, no part of the key printed.
void TestCliSsh::entries_the_agent_never_sees() {
    QFETCH(QString, password);
    QFETCH(QString, said);
    vault_with_password(password);
    const QStringList before = agent->listed();
    const Result r = ssh_add({}, key_passphrase.toUtf8() + "\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QVERIFY2(leaked(r, password).isEmpty(), qPrintable(leaked(r, password)));
    QCOMPARE(agent->listed(), before);
}

void TestCliSsh::the_lifetime_and_confirm_constraints() {
    const QString file = make("ed25519", 0, "openssh", false);
    const QString fingerprint = described(file + ".pub").section(' ', 1, 1);
    store_key(file);
    const Result added = ssh_add({"--lifetime", "1"});
    QVERIFY2(added.code == 0, qPrintable(added.err));
    QVERIFY(added.out.contains("added to the SSH agent for 1 seconds"));
    QTRY_VERIFY_WITH_TIMEOUT(!agent->listed().contains(fingerprint), 15000);
    QCOMPARE(ssh_add({"--lifetime", "0"}).code, 2);

    // An agent that asks before each use: a helper that says yes, then one that says no.
    for (const bool yes : {true, false}) {
        const QString askpass = dir->filePath(yes ? "say-yes" : "say-no");
        QVERIFY(write_askpass(askpass, yes));
        Agent asking(dir->filePath(yes ? "yes.sock" : "no.sock"), asking_env(askpass));
        QVERIFY(asking.ready());
        qputenv("SSH_AUTH_SOCK", asking.socket.toUtf8());
        const Result confirmed = ssh_add({"--confirm"});
        qputenv("SSH_AUTH_SOCK", agent->socket.toUtf8());
        QVERIFY2(confirmed.code == 0, qPrintable(confirmed.err));
        QVERIFY(confirmed.out.contains("asks before each use"));
        QVERIFY(asking.listed().contains(fingerprint));
        const QString message = dir->filePath(yes ? "confirmed" : "denied");
        write_text(message, "asks first\n");
        QCOMPARE(sign_and_verify(file + ".pub", message, asking.env()).isEmpty(), yes);
    }
}

// --remember marks the entry (the member "ssh" of the stored entry) and writes the vault; the
// entry's time stamp, the age of its password, stays.
void TestCliSsh::remember_marks_the_entry_and_keeps_its_age() {
    const QString file = make("ecdsa", 256, "openssh", false);
    const QString public_file = file + ".pub";
    // A password a year old: the mark must not make it look new.
    vault_with_password(read_text(file), "GMT+0000 2025-12-01 09:30:00");
    const auto stored_entry = [this] {
        RecordingSink sink;
        vault_file::read_password(sink, vault, test_keys::default_private(), QString());
        return entry_codec::entries(*sink.document)->at(0);
    };
    const StoredEntry before = stored_entry();
    QVERIFY(!entry_codec::adds_on_open(before));
    // Reading needs no public key; remembering writes the vault and does.
    QCOMPARE(ssh_add({"--remember"}).code, 2);
    const Result r =
        cli(QStringList{"ssh-add", "1", "--remember"} + keys() + QStringList{"--stdin"}, "\n");
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("whenever the window opens the vault"));
    const StoredEntry after = stored_entry();
    QVERIFY(entry_codec::adds_on_open(after));
    QCOMPARE(entry_codec::decode(after).time, QStringLiteral("GMT+0000 2025-12-01 09:30:00"));
    QCOMPARE(entry_codec::decode(after).sealed_password,
             entry_codec::decode(before).sealed_password);
    run("ssh-add", {"-d", public_file}, agent->env());
}

// --remember --keep-passphrase keeps the passphrase it asked, sealed under the entry's key
// pair (never in the clear); the next ssh-add asks for none. A kept passphrase that no longer
// opens the key (the key changed) is asked for again.
void TestCliSsh::a_kept_passphrase_is_sealed_and_used() {
    const QString file = make("ed25519", 0, "openssh", true);
    const QString public_file = file + ".pub";
    const QString fingerprint = described(public_file).section(' ', 1, 1);
    vault_with_password(read_text(file));
    QCOMPARE(cli(QStringList{"ssh-add", "1", "--keep-passphrase"} + read_args(vault),
                 "\n" + key_passphrase.toUtf8() + "\n")
                 .code,
             2);
    const Result kept = cli(QStringList{"ssh-add", "1", "--remember", "--keep-passphrase"} +
                                keys() + QStringList{"--stdin"},
                            "\n" + key_passphrase.toUtf8() + "\n");
    QVERIFY2(kept.code == 0, qPrintable(kept.err));
    QVERIFY(kept.out.contains("passphrase is kept in the entry"));
    QVERIFY(leaked(kept, read_text(file)).isEmpty());
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    const StoredEntry& entry = entry_codec::entries(*sink.document)->at(0);
    QVERIFY(entry_codec::adds_on_open(entry));
    const QString stored = QString::fromStdString(entry.to_json().dump());
    QVERIFY(!stored.contains(key_passphrase));
    QVERIFY(entry_ssh::keeps_passphrase(entry));
    QCOMPARE(entry_ssh::kept_passphrase(*sink.document, entry), key_passphrase);
    QCOMPARE(run("ssh-add", {"-d", public_file}, agent->env()).code, 0);

    // Asked for nothing beyond the vault's passphrase: no further line is given.
    const Result unasked = ssh_add({});
    QVERIFY2(unasked.code == 0, qPrintable(unasked.err));
    QVERIFY(agent->listed().contains(fingerprint));
    QCOMPARE(run("ssh-add", {"-d", public_file}, agent->env()).code, 0);

    // The same entry keeping a passphrase that does not open its key: asked again.
    entry_codec::set_ssh_settings(
        entry_codec::entries_to_change(*sink.document)[0],
        entry_ssh::with_passphrase(*sink.document, entry_codec::entries(*sink.document)->at(0),
                                   entry_codec::ssh_settings(entry), "not the passphrase"));
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    QCOMPARE(ssh_add({}).code, 1);
    const Result asked = ssh_add({}, key_passphrase.toUtf8() + "\n");
    QVERIFY2(asked.code == 0, qPrintable(asked.err));
    QVERIFY(agent->listed().contains(fingerprint));
    QCOMPARE(run("ssh-add", {"-d", public_file}, agent->env()).code, 0);
}

void TestCliSsh::no_agent_is_said_in_words() {
    const QString file = make("ed25519", 0, "openssh", false);
    store_key(file);
    const QList<QPair<QByteArray, QString>> cases = {
        {QByteArray(), "No SSH agent is known"},
        {QFile::encodeName(dir->filePath("missing.sock")), "cannot be reached"},
    };
    for (const auto& [socket, said] : cases) {
        qputenv("SSH_AUTH_SOCK", socket);
        const Result r = ssh_add({});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(said), qPrintable(r.err));
    }
    qputenv("SSH_AUTH_SOCK", agent->socket.toUtf8());
}

// A send that takes no byte sets no error number: the words must not name whatever failure an
// earlier call left behind. strace makes every send to the agent take nothing.
void TestCliSsh::an_agent_that_takes_nothing_is_said_without_a_stale_error() {
    if (QStandardPaths::findExecutable("strace").isEmpty() ||
        run_program("strace", {"-o", "/dev/null", "true"}).code != 0)
        QSKIP("strace is not installed or may not trace here");
    const QString file = make("ed25519", 0, "openssh", false);
    store_key(file);
    const QStringList before = agent->listed();
    const Result r =
        run_program("strace",
                    QStringList{"-f", "-o", "/dev/null", "-e", "inject=sendto:retval=0",
                                TESSARIN_CLI, "ssh-add", "1"} +
                        read_args(vault),
                    "\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("SSH agent"), qPrintable(r.err));
    // No system error text at all: none applies.
    for (int error = 1; error < 134; ++error) {
        const QString system_text = QString::fromLocal8Bit(std::strerror(error));
        QVERIFY2(!r.err.contains(system_text), qPrintable(r.err));
    }
    QVERIFY(!r.err.contains("Success"));
    QCOMPARE(agent->listed(), before);
}

void TestCliSsh::help_manual_and_completion_know_them() {
    QVERIFY(cli({"--help"}).out.contains("ssh-add"));
    QVERIFY(cli({"add", "--help"}).out.contains("--password-file FILE"));
    const QString help = cli({"ssh-add", "--help"}).out;
    const QString page = QString::fromUtf8(read_file(TESSARIN_MANUAL)).replace("\\-", "-");
    const QString completion = QString::fromUtf8(read_file(TESSARIN_COMPLETION));
    for (const char* word : {"ssh-add", "--password-file", "--lifetime", "--confirm", "--remember",
                             "--keep-passphrase"}) {
        QVERIFY2(page.contains(QLatin1String(word)), word);
        QVERIFY2(completion.contains(QLatin1String(word)), word);
    }
    for (const char* word : {"--lifetime", "--confirm", "--remember", "SSH_AUTH_SOCK"})
        QVERIFY2(help.contains(QLatin1String(word)), word);
}

QTEST_GUILESS_MAIN(TestCliSsh)
#include "tst_cli_ssh.moc"
