/*
 * Drives the RSA key generation dialog through its own widgets and checks the refusals, the
 * questions, the started generation and the key files that come out. A scripted object stands in
 * for the user's answers to message boxes and file dialogs and records what was shown. It is
 * shared by all test functions, so a test must clear the records it reads and set its answers
 * before it clicks. The checks run inside the click, while the generation ends later through the
 * event loop, so tests wait for its end before they look at the outcome.
 */
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "keys/RSAKeyGeneration.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/file/VaultFile.h"

#include <QApplication>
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
    void enter_in_the_confirmation_generates();

private:
    QWidget parent;
    // The parent widget is declared first because its address goes into this initializer. The
    // dialogs get the same parent. One object serves all rows, so records and unused answers of an
    // earlier row are still there when the next one starts.
    ScriptedPrompts* prompts = new ScriptedPrompts(&parent);
};

void TestKeyGeneration::elapsed_texts_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.34") << 12.34 << "12.3 seconds";
    // 61.5 is 1 * 60 + 1.5. The unit names do not change with the number, hence "1 minutes".
    QTest::newRow("61.5") << 61.5 << "1 minutes 1.5 seconds";
    QTest::newRow("7322") << 7322.0 << "2 hours 2 minutes 2.0 seconds";
    // The unit is chosen from the unrounded value: 59.96 is below 60, so there is no minutes part,
    // and rounding to one decimal then gives 60.0.
    QTest::newRow("59.96") << 59.96 << "60.0 seconds";
    QTest::newRow("0") << 0.0 << "0.0 seconds";
    // Half a second below the hour: 59 * 60 + 59.5, so no hours part appears.
    QTest::newRow("3599.5") << 3599.5 << "59 minutes 59.5 seconds";
}

void TestKeyGeneration::elapsed_texts() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(format_elapsed_time(seconds), text);
}

void TestKeyGeneration::checks_in_order_data() {
    // Index into the length list, which goes up in steps of 1024 bits from 1024: item 0 is 1024,
    // item 2 is 3072, item 7 is 8192.
    QTest::addColumn<int>("length_item");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("existing"); // "", "public", "both paths empty"
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("boxes"); // titles or texts shown, in order
    QTest::addColumn<bool>("started");
    // The passphrase is empty too, yet only the length warning is expected: that question comes
    // first, and No ends the checks there.
    QTest::newRow("8192 asks, No stops")
        << 7 << ""
        << "" << QStringList{"No"} << QStringList{"Extra Long Key Warning"} << false;
    // The boundary: exactly 8 characters are still refused.
    QTest::newRow("passphrase of 8")
        << 0 << "12345678"
        << "" << QStringList{}
        << QStringList{"Custom key passphrase must be longer than 8 characters!"} << false;
    // Four characters, one of them not ASCII, break both rules; only the length is reported.
    QTest::newRow("short non-ASCII: length first")
        << 0 << QString::fromUtf8(u8"p\u00e4ss") << "" << QStringList{}
        << QStringList{"Custom key passphrase must be longer than 8 characters!"} << false;
    // Eleven characters pass the length rule, so the ASCII rule is the one that stops this row.
    QTest::newRow("long non-ASCII")
        << 0 << QString::fromUtf8(u8"p\u00e4ssphrase!") << "" << QStringList{}
        << QStringList{"Custom key passphrase can only contain ASCII characters!"} << false;
    // No answer is scripted and the passphrase is empty, so the paths have to be checked before
    // the question about a missing passphrase.
    QTest::newRow("a path missing")
        << 0 << ""
        << "both paths empty" << QStringList{}
        << QStringList{"Please specify both private and public key save paths"} << false;
    // An empty passphrase is said and asked about before anything starts; No goes back.
    QTest::newRow("no passphrase, back")
        << 0 << ""
        << "" << QStringList{"No"} << QStringList{"No Key Passphrase"} << false;
    // Yes gets past the passphrase question and No stops at the overwrite question, which fixes
    // the order of the two.
    QTest::newRow("public exists, No")
        << 0 << ""
        << "public" << QStringList{"Yes", "No"}
        << QStringList{"No Key Passphrase", "Confirm Overwrite"} << false;
    // One step below the length that asks. The short passphrase ends the row before a long
    // generation could start, and an additional length warning would make the list of boxes
    // differ.
    QTest::newRow("7168 does not ask")
        << 6 << "12345678"
        << "" << QStringList{}
        << QStringList{"Custom key passphrase must be longer than 8 characters!"} << false;
    // Five blanks would fail the length rule if they counted as a passphrase. The boxes column is
    // compared only for rows that do not start, so its empty list says nothing about the questions
    // shown here.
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
    // The confirmation stays empty in all rows, so the rows with a bad passphrase also show that
    // its length and characters are checked before the two fields are compared.
    d.passphrase_input->setText(passphrase);
    if (existing != "both paths empty") {
        d.private_key_path->setText(dir.filePath("k.tskey"));
        // The blanks must be trimmed by the dialog: the "public" row puts its file at the path
        // without them, and the overwrite question appears only if that file is found.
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
        // No passphrase of one's own: Yes; the overwrite question for the folder: Yes.
        prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
    }
    d.generate_btn->click();
    QStringList seen;
    // Warnings share one title, so their text tells them apart; questions are known by their
    // title.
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
    // The fixed 1024 holds because the only started row uses item 0; a started row with another
    // length needs its own expected text.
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
    // A recorded request joins the title, the suggested path and the filter with "|". The
    // suggested name follows the chosen length, here item 2.
    QVERIFY(prompts->file_requests.last().startsWith("Save Private Key|"));
    QVERIFY(prompts->file_requests.last().contains("/RSA-3072.tskey|Private Key Files (*.tskey)"));
    d.browse_public_key();
    QCOMPARE(d.public_key_path->text(), QStringLiteral("/keys/pub.tspem"));
    // Both scripted file answers are used up by now, so this third request counts as cancelled and
    // must leave the path alone.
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
    // An empty passphrase means the default only when the confirmation is empty as well.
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
    // Without a passphrase: Yes to the question about that; then the overwrite question for
    // the folder.
    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
    // The question about a missing passphrase is not asked in these rows. Left in the list, its
    // Yes would be out of step with the questions; dropping it leaves one Yes for the overwrite
    // question.
    if (!passphrase.isEmpty() || !confirmation.isEmpty())
        prompts->answers.removeFirst();
    d.passphrase_input->setText(passphrase);
    d.confirm_input->setText(confirmation);
    d.generate_btn->click();
    QCOMPARE(d.is_generating(), started);
    if (!started) {
        QCOMPARE(prompts->last()->title, QStringLiteral("Warning"));
        QCOMPARE(prompts->last()->text,
                 QStringLiteral("The passphrase and its confirmation do not match! Nothing was "
                                "written."));
        // Only files are listed, so the folder made above does not count and an empty list means
        // that no key file was written.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        return;
    }
    // The dialog and the temporary folder go away when this function returns, so the generation
    // has to be over first.
    QTRY_VERIFY_WITH_TIMEOUT(!d.is_generating(), 600000);
}

void TestKeyGeneration::real_generation_data() {
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("note");
    QTest::newRow("default passphrase") << ""
                                        << "RSA key pair generated without a passphrase";
    QTest::newRow("custom passphrase")
        << "a custom passphrase"
        << "RSA key pair generated; the private key opens only with its passphrase";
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
    // The spy must exist before the click, or it could miss the signal.
    QSignalSpy ended(&d, &RSAKeyGenerationDialog::generation_ended);
    prompts->notices.clear();
    prompts->answers = {QMessageBox::Yes}; // asked only without a passphrase
    d.generate_btn->click();
    QVERIFY(ended.wait(120000));
    // Said as a notice: no box to click away.
    QCOMPARE(prompts->notices, QStringList{note});
    QVERIFY(!prompts->titles().contains("Success"));
    // A dialog's result starts as Rejected, so Accepted shows that it closed itself after the
    // success.
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.status_label->text().startsWith("Key generation completed! Total time: "));
    QVERIFY(d.generate_btn->isEnabled());
    RecordingSink sink;
    // Reads the pair back from disk with the same passphrase, so the test does not rest on the
    // dialog's own report.
    vault_file::verify_keys(sink, dir.filePath("RSA-1024.tskey"), dir.filePath("RSA-1024.tspem"),
                            passphrase);
    QCOMPARE(
        sink.results.value(0),
        QStringLiteral(
            "Private key path: %1 (Length: 1024 bits)\nPublic key path: %2 (Length: 1024 bits)\n")
            .arg(dir.filePath("RSA-1024.tskey"), dir.filePath("RSA-1024.tspem")));
}

// One length proposed, the others behind "Other Lengths"; Enter in the confirmation generates
// (no file dialog opens).
void TestKeyGeneration::enter_in_the_confirmation_generates() {
    QTemporaryDir dir;
    prompts->shown.clear();
    // The browse test leaves its requests in this list, and the check below needs it to be empty
    // unless this test opens a file dialog.
    prompts->file_requests.clear();
    RSAKeyGenerationDialog d(&parent);
    for (QLabel* label : d.findChildren<QLabel*>())
        QVERIFY2(!label->text().contains("exponentially"), qPrintable(label->text()));
    // The dialog is not shown yet, so isVisible() would be false for each child; isHidden() tells
    // whether the widget itself was hidden.
    QVERIFY(d.key_length_combo->isHidden());
    QCOMPARE(d.proposed_length_label->text(), QStringLiteral("2048 bit (recommended)"));
    {
        // A second dialog is unfolded, so the first keeps its folded state for the keyboard part.
        RSAKeyGenerationDialog other(&parent);
        other.other_lengths_btn->click();
        QVERIFY(!other.key_length_combo->isHidden());
        QVERIFY(other.proposed_length_label->isHidden());
    }
    // The combo box decides the length even while it is hidden.
    d.key_length_combo->setCurrentIndex(0); // a short key, for a quick test
    // A folder where the private key goes: the generation fails at once once started.
    QDir().mkpath(dir.filePath("k.tskey"));
    d.private_key_path->setText(dir.filePath("k.tskey"));
    d.public_key_path->setText(dir.filePath("k.tspem"));
    prompts->answers = {QMessageBox::Yes}; // overwrite the folder
    d.show();
    QApplication::setActiveWindow(&d);
    // No widget has the keyboard focus until the window is active, so the focus checks and key
    // presses have to wait for it.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QTRY_COMPARE(QApplication::focusWidget(), d.passphrase_input);
    QTest::keyClicks(d.passphrase_input, "a custom passphrase");
    QTest::keyClick(d.passphrase_input, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), d.confirm_input);
    QTest::keyClicks(d.confirm_input, "a custom passphrase");
    QSignalSpy ended(&d, &RSAKeyGenerationDialog::generation_ended);
    // Return in a dialog can press a push button other than the intended one; a browse button
    // would leave a file request behind.
    QTest::keyClick(d.confirm_input, Qt::Key_Return);
    QVERIFY(prompts->file_requests.isEmpty());
    // The generation may already have ended while the key press was handled. wait() looks only for
    // a further signal, so the count is checked first.
    QVERIFY(ended.count() == 1 || ended.wait(60000));
    QCOMPARE(d.status_label->text(), QStringLiteral("Key generation failed"));
}

// The widgets, the parent member included, need a QApplication, which this macro creates before
// the test object.
QTEST_MAIN(TestKeyGeneration)
#include "tst_key_generation.moc"
