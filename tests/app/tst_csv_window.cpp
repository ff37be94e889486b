// CSV files in and out of the window's open vault, through the scripted prompts.
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/VaultLock.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>
#include <sys/stat.h>

// Drives a MainUI window through CSV import and export, with ScriptedPrompts standing in for the
// user at the boxes and file dialogs. init() writes a vault file with one entry, and open_vault()
// then builds the window and reads that file in. The prompts pointer is filled in by open_vault(),
// so a test calls that first, then queues its answers, then triggers the action that uses them up.
// Outcomes are checked against the window's widgets, the recorded prompts and the vault file,
// which accounts_on_disk() reads back apart from the window.
class TestCsvWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void import_previews_then_adds_unsaved_rows();
    void import_refused_or_cancelled_changes_nothing_data();
    void import_refused_or_cancelled_changes_nothing();
    void export_warns_then_writes_a_private_file();

private:
    std::unique_ptr<WindowHome> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<MainUI> window;
    MainUI& open_vault();
    QStringList accounts_on_disk() const { return accounts_in_vault(vault); }
};

// The paths are configured before a window exists, because open_vault() builds the window on them.
// The entry is added to sink.document in memory and reaches the disk with write_password(). Its
// account, password and purpose (alice, alice secret, Mail) match rows in the import tests, which
// therefore count as already held.
void TestCsvWindow::init() {
    home = std::make_unique<WindowHome>();
    vault = home->file_path("vault.tsp");
    home->guide_done();
    home->configure(vault, test_keys::default_private(), test_keys::default_public());
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "Mail", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
}

// The window goes first, while the home holding its vault still exists.
void TestCsvWindow::cleanup() {
    window.reset();
    home.reset();
}

// The result of the read is dropped here: this function returns a reference, so it cannot use
// QVERIFY, which leaves by a bare return.
MainUI& TestCsvWindow::open_vault() {
    window = std::make_unique<MainUI>(test_window_options(prompts));
    [[maybe_unused]] const bool read = read_in_window(*window);
    return *window;
}

void TestCsvWindow::import_previews_then_adds_unsaved_rows() {
    MainUI& w = open_vault();
    QVERIFY(part<QAction>(w, "import_csv_action")->isEnabled());
    const QString file = home->file_path("cloud.csv");
    write_file(file, "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
                     "login_password,login_totp\n"
                     ",0,login,Mail,,,0,,alice,alice secret,\n"
                     "Work,0,login,Shop,,,0,https://shop.example,bob,bob secret,JBSWY3DP\n"
                     ",0,note,Recipe,just a note,,0,,,,\n");
    const QByteArray before = read_file(vault);
    prompts->file_answers = QStringList{file};
    prompts->choices = {0}; // Import
    part<QAction>(w, "import_csv_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(prompts->titles().contains("Import CSV"), 20000);
    const QString preview = prompts->last()->text;
    for (const char* part :
         {"Rows to import: 1", "Rows the vault holds already: 1 (left out)",
          "login_username \u2192 account", "login_password \u2192 password", "name \u2192 purpose",
          "login_uri \u2192 web address", "folder \u2192 group", "login_totp \u2192 one-time code",
          "Columns left out: favorite, type, fields, reprompt", "Rows skipped: 1",
          "line 4: no password"})
        QVERIFY2(preview.contains(QString::fromUtf8(part)), qPrintable(preview));
    // Both passwords in the file end in "secret" and no header or other field contains the word,
    // so this one search covers them both.
    QVERIFY(!preview.contains("secret"));
    // A picture of the preview as the real box shows it, when asked for.
    if (const QString pictures = qEnvironmentVariable("TESSARIN_PICTURES"); !pictures.isEmpty()) {
        QMessageBox box(QMessageBox::Question, "Import CSV", preview, QMessageBox::NoButton, &w);
        box.addButton("Import", QMessageBox::AcceptRole);
        box.addButton("Cancel", QMessageBox::RejectRole);
        // show() returns at once, where exec() would wait for a click; the picture is taken once
        // the box is exposed on the screen.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.grab().save(pictures + "/import_preview.png");
    }
    // Two rows are alice from the vault and bob from the file. Waiting for the vault to fall idle
    // as well keeps the checks below from running in the middle of the task.
    QTRY_VERIFY_WITH_TIMEOUT(part<QTableView>(w, "password_table")->model()->rowCount() == 2 &&
                                 !w.vault()->busy(),
                             20000);
    QVERIFY(part<QTextEdit>(w, "log_text")->toPlainText().contains("Imported 1 entries"));
    QVERIFY(part<QTextEdit>(w, "log_text")
                ->toPlainText()
                .contains("1 rows the vault already holds were left out"));
    QVERIFY(w.vault()->modified());
    QVERIFY(w.windowTitle().endsWith(" - [Unsaved]"));
    QCOMPARE(read_file(vault), before); // nothing written before Save

    // Saving meets the question about another program's change, like any save.
    {
        // A second document, read from the same file and written back, plays the other program.
        // The disk now holds alice and carol, while the window holds alice and bob.
        RecordingSink other;
        vault_file::read_password(other, vault, test_keys::default_private(), QString());
        vault_ops::add_password(other, other.document, "carol", "c", "---", "---");
        vault_file::write_password(other, other.document, vault, test_keys::default_public());
    }
    prompts->choices = {2}; // Cancel
    part<QPushButton>(w, "encrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompts->titles().contains("Password File Changed"), 20000);
    // The title is recorded when the question comes up, so the file is looked at only after the
    // save has wound down.
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy(), 20000);
    QVERIFY(w.vault()->modified());
    QCOMPARE(accounts_on_disk(), QStringList({"alice", "carol"}));
    prompts->choices = {0}; // Overwrite
    part<QPushButton>(w, "encrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->modified() && !w.vault()->busy(), 20000);
    // Overwrite replaces the file with the window's document and does not merge: bob arrives and
    // carol is gone.
    QCOMPARE(accounts_on_disk(), QStringList({"alice", "bob"}));
}

// The choice is the index of the button pressed, 0 for Import and 1 for Cancel. The box column is
// either the whole title or a part of the text of the box expected last.
void TestCsvWindow::import_refused_or_cancelled_changes_nothing_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("box");
    QTest::newRow("cancelled at the preview")
        << QByteArray("account,password\nbob,pw\n") << 1 << "Import CSV";
    QTest::newRow("no password column")
        << QByteArray("account;secret\nbob;pw\n") << 0 << "cannot be imported: line 1: no password";
    // The quote opened before bob is not closed by the end of the text.
    QTest::newRow("unbalanced quotes")
        << QByteArray("account,password\n\"bob,pw\n") << 0 << "unbalanced quotes";
    // Imported, but every row is one the vault holds: nothing to save.
    QTest::newRow("every row already held")
        << QByteArray("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
                      "login_password,login_totp\n,0,login,Mail,,,0,,alice,alice secret,\n")
        << 0 << "Import CSV";
}

void TestCsvWindow::import_refused_or_cancelled_changes_nothing() {
    QFETCH(QByteArray, text);
    QFETCH(int, choice);
    QFETCH(QString, box);
    MainUI& w = open_vault();
    const QString file = home->file_path("rows.csv");
    write_file(file, text);
    prompts->file_answers = QStringList{file};
    prompts->choices = {choice};
    // Counted after the vault was read, so a box from the reading is not mistaken for one from the
    // import.
    const int shown = prompts->shown.size();
    part<QAction>(w, "import_csv_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(prompts->shown.size() > shown, 20000);
    QVERIFY2(prompts->last()->title == box || prompts->last()->text.contains(box),
             qPrintable(prompts->last()->text));
    QCoreApplication::sendPostedEvents(); // what the answer posted (a task it queued) is under way
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy(), 20000);
    QVERIFY(!w.vault()->modified());
    // The plain title, without the " - [Unsaved]" that a real import adds.
    QCOMPARE(w.windowTitle(), QStringLiteral("Tessarin v7.2.3"));
    QCOMPARE(part<QTableView>(w, "password_table")->model()->rowCount(), 1);
}

void TestCsvWindow::export_warns_then_writes_a_private_file() {
    MainUI& w = open_vault();
    // Given without a suffix: the export is expected to add ".csv" itself.
    const QString file = home->file_path("out");
    prompts->answers = {QMessageBox::No};
    part<QAction>(w, "export_csv_action")->trigger();
    QVERIFY(prompts->last()->text.contains("every password in the clear"));
    QCOMPARE(prompts->last()->default_button, QMessageBox::No);
    QVERIFY(prompts->file_requests.isEmpty()); // declined: no file asked for

    prompts->answers = {QMessageBox::Yes};
    prompts->file_answers = QStringList{file};
    part<QAction>(w, "export_csv_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file + ".csv") && !w.vault()->busy(), 20000);
    // The start of alice's row: account, password, purpose, the "---" she was stored with, and
    // True.
    QVERIFY(read_file(file + ".csv").contains("alice,alice secret,Mail,---,True,"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(file + ".csv").constData(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits with setuid,
    // setgid and sticky. 0600 means the owner may read and write, and nobody else has access.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(part<QLabel>(w, "status_label")->text(), QStringLiteral("Export completed"));
    QVERIFY(!part<QTextEdit>(w, "log_text")->toPlainText().contains("alice secret"));
}

QTEST_MAIN(TestCsvWindow)
#include "tst_csv_window.moc"
