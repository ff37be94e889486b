#include "common/TestSupport.h"
#include "vault/base/FileHelpers.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/file/VaultFile.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>
#include <unistd.h>

using namespace vault_file;

namespace {

// The lines with the seconds an operation took: a slow machine may take a second more.
QStringList timeless(QStringList lines) {
    static const QRegularExpression seconds(
        QStringLiteral("0 hours 0 minutes [0-9] seconds \\(total [0-9] seconds\\)$"));
    for (QString& line : lines)
        line.replace(seconds, QStringLiteral("0 hours 0 minutes S seconds (total S seconds)"));
    return lines;
}

} // namespace

class TestVaultFile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void create_then_read();
    void write_progress_and_fresh_session_keys();
    void non_ascii_is_written_as_utf8();
    void damaged_vault_files_data();
    void damaged_vault_files();
    void every_flipped_byte_fails_on_the_tag();
    void private_key_errors_data();
    void private_key_errors();
    void custom_passphrase();
    void public_key_errors_data();
    void public_key_errors();
    void unprotected_private_key_serves_as_public_key();
    void failed_writes_keep_the_previous_vault_data();
    void failed_writes_keep_the_previous_vault();
    void verify_keys_reports_sizes();
    void document_that_is_not_an_object();
    void documents_come_back_byte_for_byte_data();
    void documents_come_back_byte_for_byte();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
    QString in_dir(const QString& name) const { return dir->filePath(name); }
    VaultDocument make_vault(const QString& path);
};

void TestVaultFile::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    vault = in_dir("vault.tsp");
}

VaultDocument TestVaultFile::make_vault(const QString& path) {
    RecordingSink sink;
    create_new_password_file(sink, path, test_keys::default_public());
    return sink.document;
}

void TestVaultFile::create_then_read() {
    RecordingSink created;
    create_new_password_file(created, vault, test_keys::default_public());
    const QString pub = test_keys::default_public();
    QCOMPARE(
        timeless(created.events),
        timeless(QStringList(
            {"result: Starting to create new password file...",
             "result: Encryption public key: " + pub, "result: Write file: " + vault,
             "result: Processing data (0.343750 Kib) starting encryption...",
             "result: New password file created successfully! Creation time: 0 hours 0 minutes 0 "
             "seconds (total 0 seconds)",
             "result: Please keep the encrypted file and the private key used for encryption safe!",
             "file_status: false", "memory_data"})));
    QCOMPARE(QFileInfo(vault).size(), qint64(256 + 16 + 16 + 352));

    RecordingSink read;
    read_password(read, vault, test_keys::default_private(), QString());
    QCOMPARE(
        timeless(read.events),
        timeless(QStringList(
            {"result: Currently using private key: " + test_keys::default_private(),
             "result: File to read: " + vault, "result: Starting to read file for decryption...",
             "memory_data",
             "result: Read successful! Read time: 0 hours 0 minutes 0 seconds (total 0 seconds)",
             "file_status: true"})));
    QCOMPARE(read.document->to_json().dump(), created.document->to_json().dump());
    QVERIFY(read.document != created.document);
}

void TestVaultFile::write_progress_and_fresh_session_keys() {
    auto doc = make_vault(vault);
    RecordingSink sink;
    vault_ops::add_password(sink, doc, "bob", "hunter2", "---", "---");
    const QByteArray text = vault_ops::serialize(*doc);
    RecordingSink first;
    write_password(first, doc, vault, test_keys::default_public());
    QCOMPARE(
        first.events,
        QStringList(
            {"result: Starting to write content!",
             "result: Encryption public key: " + test_keys::default_public(),
             "result: Write file: " + vault,
             "result: Processing data (" + size_text(text.size()) + ") starting encryption...",
             "result: Write successful! Write time: 0 hours 0 minutes 0 seconds (total 0 seconds)",
             "result: Please keep the encrypted file and the private key used for encryption safe!",
             "file_status: false"}));
    QCOMPARE(vault_ops::serialize(*doc), text); // the write changes nothing
    const QByteArray one = read_file(vault);
    write_password(first, doc, vault, test_keys::default_public());
    const QByteArray two = read_file(vault);
    QCOMPARE(one.size(), two.size());
    QVERIFY(one.left(256) != two.left(256));       // fresh session key
    QVERIFY(one.mid(256, 16) != two.mid(256, 16)); // fresh nonce
    write_file(in_dir("one.tsp"), one);
    for (const QString& path : {in_dir("one.tsp"), vault}) {
        RecordingSink read;
        read_password(read, path, test_keys::default_private(), QString());
        QCOMPARE(vault_ops::serialize(*read.document), text);
    }
    QVERIFY(!one.contains("hunter2") && !one.contains("bob"));
}

void TestVaultFile::non_ascii_is_written_as_utf8() {
    auto doc = make_vault(vault);
    RecordingSink sink;
    vault_ops::add_password(sink, doc, QString::fromUtf8(u8"J\u00fcrgen \u5bc6"), "x", "caf\u00e9",
                            "---");
    write_password(sink, doc, vault, test_keys::default_public());
    const auto key = import_private_key(test_keys::default_private(), QString());
    const QByteArray text = open(*key, read_file(vault), vault, test_keys::default_private());
    QVERIFY(text.contains(QString::fromUtf8(u8"J\u00fcrgen \u5bc6").toUtf8()));
    QVERIFY(!text.contains("\\u"));
    RecordingSink read;
    read_password(read, vault, test_keys::default_private(), QString());
    QCOMPARE(read.document->entries()->at(0).text(StoredEntry::Account),
             QString::fromUtf8(u8"J\u00fcrgen \u5bc6"));
}

void TestVaultFile::damaged_vault_files_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // "mismatch", "tag" or a text the error holds
    // What no key would open is never blamed on the key.
    QTest::newRow("empty file") << "empty"
                                << " is empty; it is not a password file";
    QTest::newRow("shorter than the key") << "short"
                                          << " is too short (100 bytes) to be a password file";
    QTest::newRow("only the wrapped key") << "key only"
                                          << " is too short (256 bytes) to be a password file";
    QTest::newRow("truncated body") << "truncated"
                                    << "tag";
    QTest::newRow("other key pair") << "other key"
                                    << "mismatch";
    QTest::newRow("first byte changed") << "first byte"
                                        << "mismatch";
    QTest::newRow("missing vault") << "missing"
                                   << "Cannot read ";
    QTest::newRow("vault is a folder") << "folder"
                                       << "";
}

void TestVaultFile::damaged_vault_files() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    make_vault(vault);
    QByteArray bytes = read_file(vault);
    if (kind == "empty")
        bytes.clear();
    else if (kind == "short")
        bytes = bytes.left(100);
    else if (kind == "key only")
        bytes = bytes.left(256);
    else if (kind == "truncated")
        bytes.chop(1);
    else if (kind == "first byte")
        bytes[0] = char(bytes[0] ^ 0x01);
    if (kind == "other key") {
        RecordingSink s;
        create_new_password_file(s, vault, test_keys::other_public());
    } else if (kind == "missing") {
        QFile::remove(vault);
    } else if (kind == "folder") {
        QFile::remove(vault);
        QDir().mkpath(vault);
    } else {
        write_file(vault, bytes);
    }
    RecordingSink sink;
    const QString error =
        error_of([&] { read_password(sink, vault, test_keys::default_private(), QString()); });
    QVERIFY(!error.isEmpty());
    if (expected == "mismatch")
        QCOMPARE(error, mismatch_text(vault, test_keys::default_private()));
    else if (expected == "tag")
        QVERIFY2(error.contains("tag", Qt::CaseInsensitive), qPrintable(error));
    else
        QVERIFY2(error.contains(expected), qPrintable(error));
    QVERIFY(!sink.document);
    QCOMPARE(sink.status_count, 0);
}

void TestVaultFile::every_flipped_byte_fails_on_the_tag() {
    auto doc = make_vault(vault);
    const QByteArray good = read_file(vault);
    const auto key = import_private_key(test_keys::default_private(), QString());
    for (int pos = 256; pos < good.size(); ++pos) {
        QByteArray bad = good;
        bad[pos] = char(bad[pos] ^ (1 << (pos % 8)));
        const QString error = error_of([&] { open(*key, bad, vault, "k"); });
        QVERIFY2(error.contains("tag", Qt::CaseInsensitive),
                 qPrintable(QString::number(pos) + ": " + error));
    }
    QCOMPARE(open(*key, good, vault, "k"), vault_ops::serialize(*doc));
}

void TestVaultFile::private_key_errors_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("expected"); // exact text with {path}, or "own:" and a fragment
    QTest::newRow("missing") << "missing"
                             << ""
                             << "Configured private key file does not exist:\n\n{path}";
    QTest::newRow("folder") << "folder"
                            << ""
                            << "{path} is not a regular file (it is a folder); it was not read.";
    QTest::newRow("public key") << "public"
                                << ""
                                << "Loaded {path} file is not a private key file!";
    QTest::newRow("wrong passphrase") << "custom"
                                      << "wrong passphrase!"
                                      << "own:wrong passphrase";
    QTest::newRow("default instead of custom") << "custom"
                                               << ""
                                               << "own:wrong passphrase";
    QTest::newRow("passphrase beyond Latin-1")
        << "default" << QString::fromUtf8(u8"\u5bc6\u7801123456")
        << "Loaded {path} file is not a private key file!";
    QTest::newRow("text beyond Latin-1") << "cjk text"
                                         << ""
                                         << "Loaded {path} file is not a private key file!";
    QTest::newRow("not UTF-8") << "binary"
                               << ""
                               << "own:UTF-8";
    QTest::newRow("not PEM") << "garbage"
                             << ""
                             << "own:damaged";
    QTest::newRow("PEM of something else") << "certificate"
                                           << ""
                                           << "own:CERTIFICATE";
    QTest::newRow("empty file") << "empty"
                                << ""
                                << "own:damaged";
}

void TestVaultFile::private_key_errors() {
    QFETCH(QString, setup);
    QFETCH(QString, passphrase);
    QFETCH(QString, expected);
    make_vault(vault);
    const QByteArray before = read_file(vault);
    QString key = in_dir("key.tskey");
    if (setup == "folder")
        QDir().mkpath(key);
    else if (setup == "public")
        key = test_keys::default_public();
    else if (setup == "custom")
        key = test_keys::custom_private();
    else if (setup == "default")
        key = test_keys::default_private();
    else if (setup == "cjk text")
        write_file(key, QString::fromUtf8(
                            u8"-----BEGIN PRIVATE KEY-----\n\u5bc6\n-----END PRIVATE KEY-----\n")
                            .toUtf8());
    else if (setup == "binary")
        write_file(key, QByteArray("\xff\xfe\x00\x01", 4));
    else if (setup == "garbage")
        write_file(key, "just some text");
    else if (setup == "certificate")
        write_file(key, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    else if (setup == "empty")
        write_file(key, "");
    RecordingSink sink;
    const QString error = error_of([&] { read_password(sink, vault, key, passphrase); });
    if (expected.startsWith("own:")) {
        QVERIFY2(error.contains(expected.mid(4)), qPrintable(error));
        QVERIFY(!error.contains("Password file:"));
    } else {
        QCOMPARE(error, QString(expected).replace("{path}", key));
    }
    QVERIFY(!sink.document);
    QCOMPARE(read_file(vault), before);
}

void TestVaultFile::custom_passphrase() {
    RecordingSink sink;
    create_new_password_file(sink, vault, test_keys::custom_public());
    RecordingSink read;
    read_password(read, vault, test_keys::custom_private(), test_keys::custom_passphrase);
    QCOMPARE(read.status_count, 1);
    QVERIFY(read.status);
}

void TestVaultFile::public_key_errors_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << "missing"
                             << "Configured public key file does not exist:\n\n{path}";
    QTest::newRow("folder") << "folder"
                            << "{path} is not a regular file (it is a folder); it was not read.";
    QTest::newRow("protected private key") << "private"
                                           << "Loaded {path} file is not a public key file!";
    QTest::newRow("garbage") << "garbage"
                             << "Loaded {path} file is not a public key file!";
    QTest::newRow("not UTF-8") << "binary"
                               << "Loaded {path} file is not a public key file!";
    QTest::newRow("empty") << "empty"
                           << "Loaded {path} file is not a public key file!";
}

void TestVaultFile::public_key_errors() {
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    QString key = in_dir("key.tspem");
    if (setup == "folder")
        QDir().mkpath(key);
    else if (setup == "private")
        key = test_keys::default_private();
    else if (setup == "garbage")
        write_file(key,
                   "-----BEGIN PUBLIC KEY-----\nnot base64 at all\n-----END PUBLIC KEY-----\n");
    else if (setup == "binary")
        write_file(key, QByteArray("\x80\x81", 2));
    else if (setup == "empty")
        write_file(key, "");
    expected.replace("{path}", key);
    RecordingSink create;
    QCOMPARE(error_of([&] { create_new_password_file(create, vault, key); }), expected);
    QVERIFY(!QFile::exists(vault));
    QVERIFY(!create.document);
    auto doc = vault_ops::new_document();
    RecordingSink write;
    QCOMPARE(error_of([&] { write_password(write, doc, vault, key); }), expected);
    QVERIFY(!QFile::exists(vault));
    QCOMPARE(write.status_count, 0);
}

void TestVaultFile::unprotected_private_key_serves_as_public_key() {
    RecordingSink sink;
    create_new_password_file(sink, vault, test_keys::plain_private());
    RecordingSink read;
    read_password(read, vault, test_keys::plain_private(), QString());
    QCOMPARE(read.document->to_json().dump(), sink.document->to_json().dump());
}

void TestVaultFile::failed_writes_keep_the_previous_vault_data() {
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing public key") << "missing key";
    QTest::newRow("public key is not a key") << "bad key";
    QTest::newRow("unwritable folder") << "read-only folder";
    QTest::newRow("vault path is a folder") << "folder";
}

void TestVaultFile::failed_writes_keep_the_previous_vault() {
    QFETCH(QString, cause);
    const QString folder = in_dir("sub");
    QDir().mkpath(folder);
    QString target = folder + "/vault.tsp";
    make_vault(target);
    const QByteArray before = read_file(target);
    QString pub = test_keys::default_public();
    if (cause == "missing key")
        pub = in_dir("nothing.tspem");
    else if (cause == "bad key")
        write_file(pub = in_dir("bad.tspem"), "nonsense");
    else if (cause == "read-only folder") {
        if (geteuid() == 0)
            QSKIP("permissions do not bind root");
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    } else if (cause == "folder")
        target = folder;
    auto doc = vault_ops::new_document();
    RecordingSink sink;
    const QString error = error_of([&] { write_password(sink, doc, target, pub); });
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!error.isEmpty());
    QCOMPARE(sink.status_count, 0);
    QCOMPARE(read_file(folder + "/vault.tsp"), before);
    // No leftovers beside the vault, apart from the lock file writers share.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("vault.tsp.lock"));
    QCOMPARE(left, QStringList{"vault.tsp"});
}

void TestVaultFile::verify_keys_reports_sizes() {
    struct Case {
        QString pri, pub, pass, pri_size, pub_size;
    };
    write_file(in_dir("blank.tskey"), "  \n\t ");
    const QList<Case> cases = {
        {test_keys::default_private(), test_keys::default_public(), "", "2048 bits", "2048 bits"},
        {test_keys::custom_private(), test_keys::custom_public(), test_keys::custom_passphrase,
         "1024 bits", "1024 bits"},
        {test_keys::custom_private(), test_keys::custom_public(), "", "unknown", "1024 bits"},
        {in_dir("blank.tskey"), in_dir("missing.tspem"), "", "unknown", "unknown"},
        {test_keys::default_public(), test_keys::default_private(), "", "unknown", "unknown"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        verify_keys(sink, c.pri, c.pub, c.pass);
        QCOMPARE(sink.events,
                 QStringList{QStringLiteral("result: Private key path: %1 (Length: %2)\nPublic "
                                            "key path: %3 (Length: %4)\n")
                                 .arg(c.pri, c.pri_size, c.pub, c.pub_size)});
    }
}

void TestVaultFile::document_that_is_not_an_object() {
    const auto pub = import_public_key(test_keys::default_public());
    write_file(vault, seal(*pub, "[1, 2, 3]"));
    RecordingSink read;
    read_password(read, vault, test_keys::default_private(), QString());
    QVERIFY(read.document->head().is_array()); // accepted; the operations refuse it with a text
    RecordingSink op;
    QVERIFY(!error_of([&] { vault_ops::load_password_list(op, read.document); }).isEmpty());

    write_file(vault, seal(*pub, "{\"a\": "));
    RecordingSink bad;
    QVERIFY(error_of([&] {
                read_password(bad, vault, test_keys::default_private(), QString());
            }).startsWith("Failed to parse JSON data: "));
    write_file(vault, seal(*pub, "{\"a\": \"\xc3\x28\"}"));
    QVERIFY(error_of([&] {
                read_password(bad, vault, test_keys::default_private(), QString());
            }).startsWith("Failed to parse JSON data: "));
    QVERIFY(!bad.document);
}

void TestVaultFile::documents_come_back_byte_for_byte_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("listed"); // entries in the list the read gives; -1: no list
    QTest::newRow("members of other programs everywhere")
        << QByteArray(R"({"zz_first": {"b": 1, "a": [true, null, "x"]}, "iniheader": {"name": "n"},
            "cip": {"cky": "k", "civ": "i", "extra": 0.10},
            "num_total": {"true": "1", "all": "2", "x": 1.0e5, "false": "1"},
            "cip_list": [
              {"ssh": {"key": "-----", "lifetime": 600}, "acc": "a\u00e9\u0001\"", "cip": "c",
               "pur": "p", "rem": "r", "ena": "True", "tim": "t", "cky": "", "civ": "",
               "secret_service": {"attributes": {"b": "2", "a": "1"}}},
              {"tim": "t2", "ena": "False", "acc": "b", "big": 123456789012345678901234567890}],
            "zz_last": [1, 2.50, -0.0, "end"]})")
        << 2;
    QTest::newRow("entries that are not objects")
        << QByteArray(R"({"cip_list": ["text", 5, {"acc": "x"}, [], null]})") << 5;
    QTest::newRow("entry list named twice")
        << QByteArray(R"({"cip_list": [{"acc": "a"}], "other": 1, "cip_list": [{"acc": "b"}, {}]})")
        << 2;
    QTest::newRow("entry list damaged") << QByteArray(R"({"cip_list": {"acc": "a"}})") << -1;
    QTest::newRow("no object") << QByteArray(R"(["cip_list", {"acc": "a"}])") << -1;
}

// What a vault file holds comes back byte for byte when it is read and written again, whatever
// members and numbers other programs put in it and in whatever order; the list the read gives
// is the one the document gives.
void TestVaultFile::documents_come_back_byte_for_byte() {
    QFETCH(QByteArray, json);
    QFETCH(int, listed);
    const QByteArray text = vault_ops::serialize(*vault_ops::parse(json)); // the stored layout
    const auto pub = import_public_key(test_keys::default_public());
    write_file(vault, seal(*pub, text));

    RecordingSink read;
    std::optional<PasswordList> list;
    read_password(read, vault, test_keys::default_private(), QString(), nullptr, &list);
    QVERIFY(read.document);
    QCOMPARE(list.has_value(), listed >= 0);
    if (list) {
        QCOMPARE(list->size(), listed);
        RecordingSink loaded;
        vault_ops::load_password_list(loaded, read.document);
        for (int i = 0; i < listed; ++i)
            QCOMPARE(
                QStringList({QString::number(list->at(i).number), list->at(i).account,
                             list->at(i).purpose, list->at(i).remark,
                             status_text(list->at(i).status), list->at(i).time}),
                QStringList({QString::number(loaded.list.at(i).number), loaded.list.at(i).account,
                             loaded.list.at(i).purpose, loaded.list.at(i).remark,
                             status_text(loaded.list.at(i).status), loaded.list.at(i).time}));
    }

    const QString again = in_dir("again.tsp");
    RecordingSink written;
    write_password(written, read.document, again, test_keys::default_public());
    const auto key = import_private_key(test_keys::default_private(), QString());
    QCOMPARE(open(*key, read_file(again), again, test_keys::default_private()), text);
}

QTEST_GUILESS_MAIN(TestVaultFile)
#include "tst_vault_file.moc"
