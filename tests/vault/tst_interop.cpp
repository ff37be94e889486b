// Round trips with files made by an independent implementation (pycryptodome): see
// tests/fixtures/make_interop_fixtures.py and check_with_pycryptodome.py.
#include "common/TestSupport.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"
#include "vault/model/EntrySsh.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

static const QString passphrase = QStringLiteral("interop passphrase");

class TestInterop : public QObject {
    Q_OBJECT
private slots:
    void reads_vaults_and_keys_made_elsewhere_data();
    void reads_vaults_and_keys_made_elsewhere();
    void files_written_here_read_elsewhere();
};

void TestInterop::reads_vaults_and_keys_made_elsewhere_data() {
    QTest::addColumn<QString>("private_key");
    QTest::newRow("PBES2 scrypt + AES-256-GCM") << fixture_path("interop_gcm.tskey");
    QTest::newRow("PBES2 scrypt + AES-256-CBC") << fixture_path("interop_cbc.tskey");
}

void TestInterop::reads_vaults_and_keys_made_elsewhere() {
    QFETCH(QString, private_key);
    RecordingSink read;
    vault_file::read_password(read, fixture_path("interop.tsp"), private_key, passphrase);
    QVERIFY(read.document);
    // The document text is byte-for-byte what the other implementation wrote.
    QCOMPARE(vault_ops::serialize(*read.document),
             read_file(fixture_path("interop_document.json")));

    const QJsonObject expected =
        QJsonDocument::fromJson(read_file(fixture_path("interop_expected.json"))).object();
    RecordingSink list;
    vault_ops::load_password_list(list, read.document);
    QCOMPARE(list.list.size(), expected.size());
    for (const PasswordListItem& item : list.list) {
        RecordingSink one;
        vault_ops::decrypt_text(one, read.document, QString::number(item.number));
        QCOMPARE(one.decrypted.password, expected.value(item.account).toString());
        QCOMPARE(one.decrypted.key_pair, item.account == "dave" ? vault_ops::global_pair_text
                                                                : vault_ops::unique_pair_text);
    }

    RecordingSink sizes;
    vault_file::verify_keys(sizes, private_key, fixture_path("interop_public.tspem"), passphrase);
    QVERIFY(sizes.results.value(0).contains("(Length: 2048 bits)\nPublic key path"));
    QVERIFY(sizes.results.value(0).endsWith("(Length: 2048 bits)\n"));
}

void TestInterop::files_written_here_read_elsewhere() {
    QTemporaryDir dir;
    const QString pri = dir.filePath("k.tskey"), pub = dir.filePath("k.tspem"),
                  vault = dir.filePath("v.tsp");
    keyfiles::generate_key_files(2048, pri, pub, passphrase, {16384, 8, 1});
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, pub);
    const VaultDocument doc = sink.document;
    vault_ops::add_password(sink, doc, "erin", QString::fromUtf8(u8"p\u00e4ss \U0001F510"), "", "");
    vault_ops::add_password(sink, doc, "frank", QString(40, 'f'), "", "");
    // A member of this program's own in an entry (an SSH key's settings, its passphrase kept
    // sealed among them): other readers pass over what they do not know.
    StoredEntry& frank = entry_codec::entries_to_change(*doc).back();
    entry_codec::set_ssh_settings(
        frank, entry_ssh::with_passphrase(*doc, frank, Json{{entry_codec::ssh_add_on_open, true}},
                                          QStringLiteral("key passphrase")));
    // An entry offered to other programs on the session bus carries a member of its own, which
    // a reader that does not know it passes over.
    entry_codec::entries_to_change(*doc).front().change([](Json& entry) {
        entry["secret_service"] = {
            {"id", "a1"}, {"label", "Mail"}, {"attributes", {{"service", "mail"}}}};
    });
    vault_file::write_password(sink, doc, vault, pub);

    QProcess python;
    python.setWorkingDirectory(QStringLiteral(TESSARIN_TEST_FIXTURES_DIR));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PYTHONDONTWRITEBYTECODE", "1");
    python.setProcessEnvironment(env);
    python.start("/usr/bin/python3", {fixture_path("check_with_pycryptodome.py"), vault, pri});
    QVERIFY(python.waitForStarted());
    python.write(passphrase.toLatin1() + "\n");
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(120000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    QCOMPARE(out.value("bits").toInt(), 2048);
    const QJsonObject passwords = out.value("passwords").toObject();
    QCOMPARE(passwords.value("erin").toString(), QString::fromUtf8(u8"p\u00e4ss \U0001F510"));
    QCOMPARE(passwords.value("frank").toString(), QString(40, 'f'));
}

QTEST_GUILESS_MAIN(TestInterop)
#include "tst_interop.moc"
