// SSH private keys read from an entry's text and handed to a real ssh-agent: the fingerprints
// ssh-keygen prints, signatures ssh-keygen makes through the agent and accepts, the agent's
// constraints, and hostile key texts refused before anything reaches the agent.
#include "common/SshTools.h"
#include "ssh/SshAgent.h"
#include "ssh/SshKey.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <botan/base64.h>

using namespace ssh_tools;

namespace {
const QString passphrase = QStringLiteral("key file passphrase");
} // namespace

class TestSshKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keys_reach_the_agent_and_sign_data();
    void keys_reach_the_agent_and_sign();
    void the_keys_own_header_says_whether_it_is_sealed_data();
    void the_keys_own_header_says_whether_it_is_sealed();
    void a_wrong_or_missing_passphrase_is_asked_for_again_data();
    void a_wrong_or_missing_passphrase_is_asked_for_again();
    void the_public_half_is_read_without_the_passphrase_data();
    void the_public_half_is_read_without_the_passphrase();
    void hostile_keys_are_refused_in_words_data();
    void hostile_keys_are_refused_in_words();
    void the_lifetime_and_confirm_constraints();
    void removing_leaves_keys_added_by_other_means();
    void no_agent_is_said_in_words();

private:
    // Makes a key with ssh-keygen once per run; returns its file.
    QString key_file(const QString& type, int bits, const QString& format, bool with_passphrase);
    QTemporaryDir dir;
    std::unique_ptr<Agent> agent;
};

void TestSshKeys::initTestCase() {
    if (const QString missing = missing_tool(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY(dir.isValid());
    agent = std::make_unique<Agent>(dir.filePath("agent.sock"),
                                    QProcessEnvironment::systemEnvironment());
    QVERIFY(agent->ready());
}

QString TestSshKeys::key_file(const QString& type, int bits, const QString& format,
                              bool with_passphrase) {
    const QString name =
        QString("%1-%2-%3-%4").arg(type).arg(bits).arg(format).arg(with_passphrase);
    const QString path = dir.filePath(name);
    if (QFileInfo::exists(path))
        return path;
    QStringList args{"-q",
                     "-t",
                     type,
                     "-N",
                     with_passphrase ? passphrase : QString(),
                     "-C",
                     "comment of " + name,
                     "-f",
                     path};
    if (bits)
        args << "-b" << QString::number(bits);
    if (format != "openssh")
        args << "-m" << format;
    const Run made = run("ssh-keygen", args);
    return made.code == 0 ? path : QString();
}

void TestSshKeys::keys_reach_the_agent_and_sign_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("format"); // openssh, PEM, PKCS8
    QTest::addColumn<bool>("sealed");
    for (bool sealed : {false, true}) {
        const char* s = sealed ? ", passphrase" : "";
        QTest::addRow("ed25519%s", s) << "ed25519" << 0 << "openssh" << sealed;
        for (int bits : {256, 384, 521})
            QTest::addRow("ecdsa %d%s", bits, s) << "ecdsa" << bits << "openssh" << sealed;
        QTest::addRow("rsa%s", s) << "rsa" << 2048 << "openssh" << sealed;
        for (const char* format : {"PEM", "PKCS8"}) {
            QTest::addRow("rsa %s%s", format, s) << "rsa" << 2048 << format << sealed;
            QTest::addRow("ecdsa %s%s", format, s) << "ecdsa" << 384 << format << sealed;
        }
    }
}

// Read from the entry's text, the key is the one ssh-keygen describes; in the agent, ssh-add
// lists it and ssh-keygen signs with it and accepts the signature; removed, it is gone.
void TestSshKeys::keys_reach_the_agent_and_sign() {
    QFETCH(QString, type);
    QFETCH(int, bits);
    QFETCH(QString, format);
    QFETCH(bool, sealed);
    const QString file = key_file(type, bits, format, sealed);
    QVERIFY(!file.isEmpty());
    const QString text = read_text(file);
    QVERIFY(ssh::looks_like_key(text));
    QCOMPARE(ssh::has_passphrase(text), sealed);
    const ssh::Key key = ssh::read_private_key(text, sealed ? passphrase : QString());

    // "256 SHA256:... comment (ED25519)"; PEM files carry no comment.
    const QString described = run("ssh-keygen", {"-l", "-f", file + ".pub"}).out.trimmed();
    QCOMPARE(key.description().section(' ', 0, 1), described.section(' ', 0, 1));
    QCOMPARE(key.description().section(' ', -1), described.section(' ', -1));
    if (format == "openssh")
        QCOMPARE(key.description(), described);

    ssh::agent::add(agent->socket, key);
    QVERIFY(agent->listed().contains(key.fingerprint()));
    const QString message = dir.filePath("message-" + QFileInfo(file).fileName());
    {
        QFile m(message);
        QVERIFY(m.open(QIODevice::WriteOnly));
        m.write("signed through the agent\n");
    }
    QFile::remove(message + ".sig");
    const Run signed_ =
        run("ssh-keygen", {"-Y", "sign", "-f", file + ".pub", "-n", "file", message}, agent->env());
    QVERIFY2(signed_.code == 0, qPrintable(signed_.err));
    const QString signers = dir.filePath("allowed_signers");
    {
        QFile s(signers);
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("tester " + read_text(file + ".pub").section(' ', 0, 1).toUtf8() + "\n");
    }
    QFile m(message);
    QVERIFY(m.open(QIODevice::ReadOnly));
    const Run verified =
        run("ssh-keygen",
            {"-Y", "verify", "-f", signers, "-I", "tester", "-n", "file", "-s", message + ".sig"},
            {}, m.readAll());
    QVERIFY2(verified.code == 0, qPrintable(verified.err + verified.out));

    QVERIFY(ssh::agent::remove(agent->socket, key.public_blob));
    QVERIFY(!agent->listed().contains(key.fingerprint()));
    QVERIFY(!ssh::agent::remove(agent->socket, key.public_blob)); // no longer there
}

void TestSshKeys::the_keys_own_header_says_whether_it_is_sealed_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("sealed");
    // Where the word ENCRYPTED stands outside the key's own header: "above" the armour, or
    // "header" as a PEM header line of no meaning.
    QTest::addColumn<QString>("word");
    for (const bool sealed : {false, true}) {
        const char* s = sealed ? "sealed" : "not sealed";
        QTest::addRow("openssh, %s, the word above", s)
            << "ed25519" << 0 << "openssh" << sealed << "above";
        QTest::addRow("PEM, %s, the word in a header", s)
            << "rsa" << 2048 << "PEM" << sealed << "header";
        QTest::addRow("PEM EC, %s, the word above", s)
            << "ecdsa" << 256 << "PEM" << sealed << "above";
        QTest::addRow("PKCS8, %s, the word above", s)
            << "ecdsa" << 384 << "PKCS8" << sealed << "above";
    }
}

// Only the key's own header tells: the cipher an OpenSSH key names, a PEM key's label or its
// Proc-Type line. The word ENCRYPTED elsewhere in the entry's text does not seal a key, and a
// key that is not sealed is read without a passphrase.
void TestSshKeys::the_keys_own_header_says_whether_it_is_sealed() {
    QFETCH(QString, type);
    QFETCH(int, bits);
    QFETCH(QString, format);
    QFETCH(bool, sealed);
    QFETCH(QString, word);
    const QString file = key_file(type, bits, format, sealed);
    QVERIFY(!file.isEmpty());
    QString text = read_text(file);
    if (word == "above") {
        text.prepend("Kept ENCRYPTED on the old laptop; ENCRYPTED PRIVATE KEY backups too\n");
    } else {
        const int line_end = text.indexOf('\n');
        text.insert(line_end + 1, "Comment: ENCRYPTED\n");
    }
    QVERIFY(ssh::looks_like_key(text));
    QCOMPARE(ssh::has_passphrase(text), sealed);
    const ssh::Key key = ssh::read_private_key(text, sealed ? passphrase : QString());
    QCOMPARE(key.fingerprint(),
             run("ssh-keygen", {"-l", "-f", file + ".pub"}).out.section(' ', 1, 1));
}

void TestSshKeys::a_wrong_or_missing_passphrase_is_asked_for_again_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("format");
    QTest::newRow("openssh") << "ed25519" << 0 << "openssh";
    QTest::newRow("PEM") << "rsa" << 2048 << "PEM";
    QTest::newRow("PKCS8") << "ecdsa" << 384 << "PKCS8";
}

void TestSshKeys::a_wrong_or_missing_passphrase_is_asked_for_again() {
    QFETCH(QString, type);
    QFETCH(int, bits);
    QFETCH(QString, format);
    const QString text = read_text(key_file(type, bits, format, true));
    for (const QString& given : {QString(), QStringLiteral("not the passphrase")}) {
        try {
            ssh::read_private_key(text, given);
            QFAIL("the key was read without its passphrase");
        } catch (const ssh::KeyError& e) {
            QVERIFY2(e.wrong_passphrase, qPrintable(e.why()));
        }
    }
}

namespace {

// The Base64 body of an OpenSSH key, changed by `change`, armoured again.
QString changed_openssh(const QString& text, const std::function<void(std::string&)>& change) {
    QString body = text.section("-----", 2, 2);
    body.remove(QRegularExpression("\\s"));
    const auto bytes = Botan::base64_decode(body.toStdString());
    std::string raw(bytes.begin(), bytes.end());
    change(raw);
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" +
           QString::fromStdString(
               Botan::base64_encode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size())) +
           "\n-----END OPENSSH PRIVATE KEY-----\n";
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

void TestSshKeys::the_public_half_is_read_without_the_passphrase_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("sealed");
    for (const bool sealed : {false, true}) {
        const char* s = sealed ? "sealed" : "not sealed";
        QTest::addRow("ed25519, %s", s) << "ed25519" << 0 << "openssh" << sealed;
        QTest::addRow("ecdsa 256, %s", s) << "ecdsa" << 256 << "openssh" << sealed;
        QTest::addRow("ecdsa 384, %s", s) << "ecdsa" << 384 << "openssh" << sealed;
        QTest::addRow("ecdsa 521, %s", s) << "ecdsa" << 521 << "openssh" << sealed;
        QTest::addRow("rsa, %s", s) << "rsa" << 2048 << "openssh" << sealed;
        QTest::addRow("PEM rsa, %s", s) << "rsa" << 2048 << "PEM" << sealed;
    }
}

// What `ssh-keygen -l` prints for the private key file alone (no .pub beside it): an OpenSSH
// key's public half is in the clear, its comment sealed with the rest. A PEM key has none.
void TestSshKeys::the_public_half_is_read_without_the_passphrase() {
    QFETCH(QString, type);
    QFETCH(int, bits);
    QFETCH(QString, format);
    QFETCH(bool, sealed);
    const QString file = key_file(type, bits, format, sealed);
    QVERIFY(!file.isEmpty());
    const auto half = ssh::read_public_half(read_text(file));
    if (format != "openssh") {
        QVERIFY(!half);
        return;
    }
    QVERIFY(half);
    const QString alone = dir.filePath("alone-" + QFileInfo(file).fileName());
    QFile::remove(alone);
    QVERIFY(QFile::copy(file, alone));
    const Run printed = run("ssh-keygen", {"-l", "-f", alone});
    QCOMPARE(printed.code, 0);
    const QString line = printed.out.trimmed();
    // A key not sealed shows ssh-keygen its comment too; the public half never holds it.
    QCOMPARE(half->description(),
             sealed ? line : line.section(' ', 0, 1) + " no comment " + line.section(' ', -1));
    QVERIFY(half->private_fields.empty());
}

void TestSshKeys::hostile_keys_are_refused_in_words_data() {
    QTest::addColumn<QString>("hostile");
    QTest::addColumn<QString>("said");
    const QString plain = read_text(key_file("ed25519", 0, "openssh", false));
    const QString sealed = read_text(key_file("ed25519", 0, "openssh", true));
    const QString pem = read_text(key_file("rsa", 2048, "PEM", false));
    QTest::newRow("cut short") << plain.left(plain.size() / 2) +
                                      "\n-----END OPENSSH PRIVATE KEY-----"
                               << "ends inside";
    QTest::newRow("check numbers differ") << changed_openssh(plain, [](std::string& raw) {
        // The first check number sits right after the private section's length.
        const size_t at = raw.rfind("ssh-ed25519") - 4 - 8;
        raw[at] = char(raw[at] ^ 0x5a);
    }) << "check numbers differ";
    QTest::newRow("unknown cipher") << changed_openssh(sealed, [](std::string& raw) {
        replace_all(raw, "aes256-ctr", "aes256-xyz");
    }) << "cipher \"aes256-xyz\" is not one";
    QTest::newRow("unknown key type") << changed_openssh(plain, [](std::string& raw) {
        replace_all(raw, "ssh-ed25519", "ssh-ed99999");
    }) << "key type \"ssh-ed99999\" is not one";
    QTest::newRow("rounds without end") << changed_openssh(sealed, [](std::string& raw) {
        // The rounds follow the 16-byte salt in the key derivation's options.
        const size_t at = raw.find("bcrypt") + 6 + 4 + 4 + 16;
        raw[at] = char(0x7f);
    }) << "rounds";
    QTest::newRow("100 kB") << plain + QString(100 * 1024, 'A')
                            << "longer than any SSH private key";
    QTest::newRow("damaged PEM") << QString(pem).replace(200, 40, QString(40, 'B')) << "damaged";
    QTest::newRow("not a key")
        << QString("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")
        << "not an SSH private key";
}

// Refused with words that say what is wrong, and nothing reaches the agent.
void TestSshKeys::hostile_keys_are_refused_in_words() {
    QFETCH(QString, hostile);
    QFETCH(QString, said);
    const QStringList before = agent->listed();
    try {
        const ssh::Key key = ssh::read_private_key(hostile);
        ssh::agent::add(agent->socket, key);
        QFAIL("a hostile key was read");
    } catch (const ssh::KeyError& e) {
        QVERIFY2(e.why().contains(said), qPrintable(e.why()));
        QVERIFY(!e.wrong_passphrase);
    }
    // The public half's reader gives what it can read of them, or refuses in words (a
    // KeyError: anything else thrown fails the test).
    try {
        (void)ssh::read_public_half(hostile);
    } catch (const ssh::KeyError&) {
    }
    QCOMPARE(agent->listed(), before);
}

void TestSshKeys::the_lifetime_and_confirm_constraints() {
    const ssh::Key key = ssh::read_private_key(read_text(key_file("ed25519", 0, "openssh", false)));
    ssh::agent::add(agent->socket, key, {1, false});
    QVERIFY(agent->listed().contains(key.fingerprint()));
    QTRY_VERIFY_WITH_TIMEOUT(!agent->listed().contains(key.fingerprint()), 15000);

    // The agent asks before each use: a helper that says yes, then one that says no.
    for (const bool yes : {true, false}) {
        const QString askpass = dir.filePath(yes ? "say-yes" : "say-no");
        {
            QFile f(askpass);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(yes ? "#!/bin/sh\nexit 0\n" : "#!/bin/sh\nexit 1\n");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SSH_ASKPASS", askpass);
        env.insert("SSH_ASKPASS_REQUIRE", "force");
        env.insert("DISPLAY", env.value("DISPLAY", ":0"));
        Agent asking(dir.filePath(yes ? "yes.sock" : "no.sock"), env);
        QVERIFY(asking.ready());
        ssh::agent::add(asking.socket, key, {std::nullopt, true});
        const QString file = this->key_file("ed25519", 0, "openssh", false);
        const QString message = dir.filePath(yes ? "confirmed" : "denied");
        {
            QFile m(message);
            QVERIFY(m.open(QIODevice::WriteOnly));
            m.write("asks first\n");
        }
        const Run signed_ = run(
            "ssh-keygen", {"-Y", "sign", "-f", file + ".pub", "-n", "file", message}, asking.env());
        QCOMPARE(signed_.code == 0, yes);
    }
}

// The program takes out only what it put in.
void TestSshKeys::removing_leaves_keys_added_by_other_means() {
    const QString theirs = key_file("ecdsa", 256, "openssh", false);
    const Run added = run("ssh-add", {theirs}, agent->env());
    QVERIFY2(added.code == 0, qPrintable(added.err));
    const ssh::Key ours = ssh::read_private_key(read_text(key_file("rsa", 2048, "openssh", false)));
    ssh::agent::add(agent->socket, ours);
    QVERIFY(ssh::agent::remove(agent->socket, ours.public_blob));
    const QString their_print =
        run("ssh-keygen", {"-l", "-f", theirs + ".pub"}).out.section(' ', 1, 1);
    QCOMPARE(agent->listed(), QStringList{their_print});
    QCOMPARE(ssh::agent::list(agent->socket).size(), 1);
    run("ssh-add", {"-D"}, agent->env());
}

void TestSshKeys::no_agent_is_said_in_words() {
    const ssh::Key key = ssh::read_private_key(read_text(key_file("ed25519", 0, "openssh", false)));
    const QString not_socket = dir.filePath("not-a-socket");
    QFile(not_socket).open(QIODevice::WriteOnly);
    const QList<QPair<QString, QString>> cases = {
        {QString(), "No SSH agent is known"},
        {dir.filePath("missing.sock"), "cannot be reached"},
        {not_socket, "is not an SSH agent's socket"},
    };
    for (const auto& [socket, said] : cases) {
        try {
            ssh::agent::add(socket, key);
            QFAIL("a key was added without an agent");
        } catch (const ssh::agent::AgentError& e) {
            QVERIFY2(e.why().contains(said), qPrintable(e.why()));
        }
    }
    qputenv("SSH_AUTH_SOCK", "");
    QCOMPARE(ssh::agent::socket_path("/configured.sock"), QStringLiteral("/configured.sock"));
    qputenv("SSH_AUTH_SOCK", agent->socket.toUtf8());
    QCOMPARE(ssh::agent::socket_path("/configured.sock"), agent->socket);
}

QTEST_GUILESS_MAIN(TestSshKeys)
#include "tst_ssh_keys.moc"
