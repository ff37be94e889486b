#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "keys/RSAKeyGeneration.h"
#include "vault/KeyFiles.h"
#include "vault/VaultFile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

class TestKeyGeneration : public QObject {
    Q_OBJECT
private slots:
    void elapsed_texts_data();
    void elapsed_texts();
    void checks_in_order_data();
    void checks_in_order();
    void browse_appends_the_extension();
    void a_passphrase_is_typed_twice_data();
    void a_passphrase_is_typed_twice();
    void real_generation_data();
    void real_generation();

private:
    QWidget parent;
    ScriptedPrompts* prompts = new ScriptedPrompts(&parent);
};

void TestKeyGeneration::elapsed_texts_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.34") << 12.34 << "12.3 seconds";
    QTest::newRow("61.5") << 61.5 << "1 minutes 1.5 seconds";
    QTest::newRow("7322") << 7322.0 << "2 hours 2 minutes 2.0 seconds";
    QTest::newRow("59.96") << 59.96 << "60.0 seconds";
    QTest::newRow("0") << 0.0 << "0.0 seconds";
    QTest::newRow("3599.5") << 3599.5 << "59 minutes 59.5 seconds";
}

void TestKeyGeneration::elapsed_texts() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(format_elapsed_time(seconds), text);
}

void TestKeyGeneration::checks_in_order_data() {
    QTest::addColumn<int>("length_item");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("existing"); // "", "public", "both paths empty"
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("boxes"); // titles or texts shown, in order
    QTest::addColumn<bool>("started");
    QTest::newRow("8192 asks, No stops")
        << 7 << ""
        << "" << QStringList{"No"} << QStringList{"Extra Long Key Warning"} << false;
    QTest::newRow("passphrase of 8")
        << 0 << "12345678"
        << "" << QStringList{}
        << QStringList{"Custom key passphrase must be longer than 8 characters!"} << false;
    QTest::newRow("short non-ASCII: length first")
        << 0 << QString::fromUtf8(u8"p\u00e4ss") << "" << QStringList{}
        << QStringList{"Custom key passphrase must be longer than 8 characters!"} << false;
    QTest::newRow("long non-ASCII")
        << 0 << QString::fromUtf8(u8"p\u00e4ssphrase!") << "" << QStringList{}
        << QStringList{"Custom key passphrase can only contain ASCII characters!"} << false;
    QTest::newRow("a path missing")
        << 0 << ""
        << "both paths empty" << QStringList{}
        << QStringList{"Please specify both private and public key save paths"} << false;
    QTest::newRow("public exists, No")
        << 0 << ""
        << "public" << QStringList{"No"} << QStringList{"Confirm Overwrite"} << false;
    QTest::newRow("7168 does not ask")
        << 6 << "12345678"
        << "" << QStringList{}
        << QStringList{"Custom key passphrase must be longer than 8 characters!"} << false;
    QTest::newRow("blanks only mean the default") << 0 << "     "
                                                  << "" << QStringList{} << QStringList{} << true;
}

void TestKeyGeneration::checks_in_order() {
    QFETCH(int, length_item);
    QFETCH(QString, passphrase);
    QFETCH(QString, existing);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, boxes);
    QFETCH(bool, started);
    QTemporaryDir dir;
    prompts->shown.clear();
    prompts->answers.clear();
    for (const QString& a : answers)
        prompts->answers << (a == "Yes" ? QMessageBox::Yes : QMessageBox::No);
    RSAKeyGenerationDialog d(&parent);
    QCOMPARE(d.key_length_combo->currentText(), QStringLiteral("2048 bit"));
    d.key_length_combo->setCurrentIndex(length_item);
    d.passphrase_input->setText(passphrase);
    if (existing != "both paths empty") {
        d.private_key_path->setText(dir.filePath("k.tskey"));
        d.public_key_path->setText(" " + dir.filePath("k.tspem") + " ");
    } else {
        // The suggested names cleared by the user.
        d.private_key_path->clear();
        d.public_key_path->setText("  ");
    }
    if (existing == "public")
        write_file(dir.filePath("k.tspem"), "old");
    if (started) {
        // Stop the real generation from running long: a folder stands where the key goes.
        QDir().mkpath(dir.filePath("k.tskey"));
        prompts->answers = {QMessageBox::Yes}; // the overwrite question for the folder
    }
    d.generate_btn->click();
    QStringList seen;
    for (const auto& s : prompts->shown)
        seen << (s.title == "Warning" ? s.text : s.title);
    if (!started) {
        QCOMPARE(seen, boxes);
        QVERIFY(d.generate_btn->isEnabled());
        QVERIFY(!d.is_generating());
        QVERIFY(d.progress_bar->isHidden());
        QCOMPARE(d.passphrase_input->text(), passphrase);
        return;
    }
    QVERIFY(d.is_generating());
    QVERIFY(!d.generate_btn->isEnabled());
    QCOMPARE(d.status_label->text(), QStringLiteral("Generating 1024-bit RSA key..."));
    d.key_length_combo->setCurrentIndex(5); // changes nothing of the running generation
    QTRY_VERIFY_WITH_TIMEOUT(!d.is_generating(), 600000);
    QCOMPARE(d.status_label->text(), QStringLiteral("Key generation failed"));
    QVERIFY(prompts->last()->text.startsWith("Key generation failed: "));
}

void TestKeyGeneration::browse_appends_the_extension() {
    RSAKeyGenerationDialog d(&parent);
    d.key_length_combo->setCurrentIndex(2);
    prompts->file_answers = QStringList{"/keys/mine", "/keys/pub.tspem"};
    d.browse_private_key();
    QCOMPARE(d.private_key_path->text(), QStringLiteral("/keys/mine.tskey"));
    QVERIFY(prompts->file_requests.last().startsWith("Save Private Key|"));
    QVERIFY(prompts->file_requests.last().contains("/RSA-3072.tskey|Private Key Files (*.tskey)"));
    d.browse_public_key();
    QCOMPARE(d.public_key_path->text(), QStringLiteral("/keys/pub.tspem"));
    d.browse_public_key(); // cancelled
    QCOMPARE(d.public_key_path->text(), QStringLiteral("/keys/pub.tspem"));
}

void TestKeyGeneration::a_passphrase_is_typed_twice_data() {
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("started");
    QTest::newRow("one letter off") << "correct horse battery"
                                    << "correct horse batterx" << false;
    QTest::newRow("confirmation left empty") << "correct horse battery"
                                             << "" << false;
    QTest::newRow("confirmation without a passphrase") << ""
                                                       << "correct horse battery" << false;
    QTest::newRow("the same, blanks around") << "correct horse battery"
                                             << " correct horse battery" << true;
    QTest::newRow("both empty: the default") << ""
                                             << "" << true;
}

void TestKeyGeneration::a_passphrase_is_typed_twice() {
    QFETCH(QString, passphrase);
    QFETCH(QString, confirmation);
    QFETCH(bool, started);
    QTemporaryDir dir;
    prompts->shown.clear();
    RSAKeyGenerationDialog d(&parent);
    d.key_length_combo->setCurrentIndex(0);
    d.private_key_path->setText(dir.filePath("k.tskey"));
    d.public_key_path->setText(dir.filePath("k.tspem"));
    // A folder where the private key goes ends a started generation soon, with an error.
    QDir().mkpath(dir.filePath("k.tskey"));
    prompts->answers = {QMessageBox::Yes}; // the overwrite question for that folder
    d.passphrase_input->setText(passphrase);
    d.confirm_input->setText(confirmation);
    d.generate_btn->click();
    QCOMPARE(d.is_generating(), started);
    if (!started) {
        QCOMPARE(prompts->last()->title, QStringLiteral("Warning"));
        QCOMPARE(prompts->last()->text,
                 QStringLiteral("The passphrase and its confirmation do not match! Nothing was "
                                "written."));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!d.is_generating(), 600000);
}

void TestKeyGeneration::real_generation_data() {
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("note");
    QTest::newRow("default passphrase") << ""
                                        << "Note: Private key file is protected with default "
                                           "passphrase! No passphrase required when using it.";
    QTest::newRow("custom passphrase")
        << "a custom passphrase"
        << "Note: Private key file is protected with custom passphrase! You'll need to enter this "
           "passphrase when using it.";
}

// Pays for the real scrypt parameters: once to write, once to read, per row.
void TestKeyGeneration::real_generation() {
    QFETCH(QString, passphrase);
    QFETCH(QString, note);
    QTemporaryDir dir;
    prompts->shown.clear();
    RSAKeyGenerationDialog d(&parent);
    d.key_length_combo->setCurrentIndex(0);
    d.private_key_path->setText(dir.filePath("RSA-1024.tskey"));
    d.public_key_path->setText(dir.filePath("RSA-1024.tspem"));
    d.passphrase_input->setText(passphrase);
    d.confirm_input->setText(passphrase);
    QSignalSpy ended(&d, &RSAKeyGenerationDialog::generation_ended);
    d.generate_btn->click();
    QVERIFY(ended.wait(120000));
    QCOMPARE(prompts->last()->title, QStringLiteral("Success"));
    QVERIFY(prompts->last()->text.endsWith(note));
    QVERIFY(d.status_label->text().startsWith("Key generation completed! Total time: "));
    QVERIFY(d.generate_btn->isEnabled());
    RecordingSink sink;
    vault_file::verify_keys(sink, dir.filePath("RSA-1024.tskey"), dir.filePath("RSA-1024.tspem"),
                            passphrase);
    QCOMPARE(
        sink.results.value(0),
        QStringLiteral(
            "Private key path: %1 (Length: 1024 bits)\nPublic key path: %2 (Length: 1024 bits)\n")
            .arg(dir.filePath("RSA-1024.tskey"), dir.filePath("RSA-1024.tspem")));
}

QTEST_MAIN(TestKeyGeneration)
#include "tst_key_generation.moc"
