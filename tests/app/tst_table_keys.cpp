// The password list's keys: Enter opens the chosen entry, Ctrl+C copies its password (decrypted
// on the worker, no dialog), Ctrl+B its account, Tab leaves the list, Down in the search field
// goes into it.
#include "app/ClipboardClearer.h"
#include "app/MainUI.h"
#include "app/Settings.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "vault/file/VaultFile.h"
#include "views/DecryptResultDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

// Qt Test runs init() and cleanup() around each data row, so no row sees the window, vault or
// clipboard text of another. The tests press keys on real widgets and read the effect from the
// clipboard, the log, the focus or the dialogs that ScriptedPrompts recorded.
class TestTableKeys : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void enter_opens_the_chosen_entry_data();
    void enter_opens_the_chosen_entry();
    void copy_keys_copy_without_a_dialog_data();
    void copy_keys_copy_without_a_dialog();
    void what_comes_while_the_copy_decrypts_data();
    void what_comes_while_the_copy_decrypts();
    void tab_leaves_the_list_and_down_enters_it();
    void window_keys_data();
    void window_keys();
    void lock_key_reaches_the_window_from_a_dialog();
    void quit_keeps_the_settings();
    void add_says_what_happened();

private:
    QTableView* table() const { return part<QTableView>(*window, "password_table"); }
    void choose_row(int row);
    QString log() const { return part<QTextEdit>(*window, "log_text")->toPlainText(); }

    // Declared before the window, so that even without cleanup() the window is destroyed first,
    // while its directory still exists.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<MainUI> window;
    // Filled in by test_window_options() when init() builds the window; the tests do not delete
    // it.
    ScriptedPrompts* prompts = nullptr;
};

void TestTableKeys::init() {
    home = std::make_unique<QTemporaryDir>();
    // Set before MainUI is built, so that the settings it reads and stores lie in the temporary
    // directory and not in the user's own home.
    qputenv("HOME", home->path().toUtf8());
    window = std::make_unique<MainUI>(test_window_options(prompts));
    // The start-up guide, closed by the script, has come and gone.
    QTRY_VERIFY(prompts->dialogs_run.contains("HelpGuideDialog"));
    // The vault file is made directly, without the window. The order of the three entries matters:
    // unfiltered, alice is row 0, bob row 1 and carol row 2, and the log counts them from 1.
    RecordingSink sink;
    auto doc = vault_ops::new_document();
    vault_ops::add_password(sink, doc, "alice", "alice-pw", "mail", "---");
    vault_ops::add_password(sink, doc, "bob", "bob-pw", "bank", "---");
    vault_ops::add_password(sink, doc, "carol", "carol-pw", "shop", "---");
    const QString vault = home->filePath("v.tsp");
    vault_file::write_password(sink, doc, vault, test_keys::default_public());
    window->vault()->set_paths(vault, test_keys::default_private(), test_keys::default_public());
    window->vault()->read();
    // The read runs as a task. The tests may press keys only once it has ended and the table,
    // checked next, has its three rows.
    QTRY_VERIFY_WITH_TIMEOUT(window->vault()->is_open() && !window->vault()->busy(), 20000);
    QTRY_COMPARE(table()->model()->rowCount(), 3);
    window->show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus tests need this window to be active first.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // A known text that no entry contains: a test that finds it later knows nothing was copied,
    // and no password from an earlier row can pass for a new copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Forget the start-up guide, because the tests compare these lists with exactly what their own
    // keys caused.
    prompts->shown.clear();
    prompts->dialogs_run.clear();
}

void TestTableKeys::cleanup() {
    window.reset();
    home.reset();
}

// The row is the one the table shows, not the entry's place in the vault: with the search "shop",
// row 0 is carol. Any search text must therefore be set before the row is chosen.
void TestTableKeys::choose_row(int row) {
    table()->setFocus();
    table()->selectRow(row);
}

void TestTableKeys::enter_opens_the_chosen_entry_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("account");
    // The main Return key and the keypad's Enter are two key codes in Qt, so each needs its own
    // row. The cast to int matches the column's declared type, which QFETCH checks.
    QTest::newRow("Return, second row") << int(Qt::Key_Return) << "" << 1 << "bob";
    QTest::newRow("keypad Enter, last row") << int(Qt::Key_Enter) << "" << 2 << "carol";
    // A filtered list: the row shown first is the third entry.
    QTest::newRow("Return, filtered") << int(Qt::Key_Return) << "shop" << 0 << "carol";
}

void TestTableKeys::enter_opens_the_chosen_entry() {
    QFETCH(int, key);
    QFETCH(QString, search);
    QFETCH(int, row);
    QFETCH(QString, account);
    part<QLineEdit>(*window, "search_input")->setText(search);
    choose_row(row);
    QString shown;
    // Runs in place of the user when the result dialog comes up: it takes the account from the
    // first table row and returns Rejected, so the entry is left as it is.
    prompts->dialog_handlers << [&shown](QDialog& d) {
        shown = static_cast<DecryptResultDialog&>(d).result_table->item(0, 1)->text();
        return int(QDialog::Rejected);
    };
    QTest::keyClick(table(), Qt::Key(key));
    // The decryption ends some time after the key press; until the handler has run, the string is
    // empty and the comparison is tried again.
    QTRY_COMPARE_WITH_TIMEOUT(shown, account, 20000);
    // Comparing the whole list also catches a second dialog from the same key press.
    QCOMPARE(prompts->dialogs_run, QStringList{"DecryptResultDialog"});
}

void TestTableKeys::copy_keys_copy_without_a_dialog_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("status");
    QTest::newRow("Ctrl+C: password") << "Ctrl+C"
                                      << "" << 1 << "bob-pw"
                                      << "Password copied to clipboard!";
    QTest::newRow("Ctrl+C filtered: password of the row shown") << "Ctrl+C"
                                                                << "shop" << 0 << "carol-pw"
                                                                << "Password copied to clipboard!";
    QTest::newRow("Ctrl+B: account") << "Ctrl+B"
                                     << "" << 2 << "carol"
                                     << "Account copied to clipboard!";
}

void TestTableKeys::copy_keys_copy_without_a_dialog() {
    QFETCH(QString, keys);
    QFETCH(QString, search);
    QFETCH(int, row);
    QFETCH(QString, copied);
    QFETCH(QString, status);
    // Long enough for the polling below to see the copied text before it is cleared, short enough
    // for the clearing to come within the later wait. Delay and option are both set before the
    // copy starts.
    part<ClipboardClearer>(*window, "clipboard_clearer")->set_delay(300ms);
    part<QAction>(*window, "clear_clipboard_action")->setChecked(true);
    part<QLineEdit>(*window, "search_input")->setText(search);
    choose_row(row);
    // The text from the data row is parsed into a key sequence and sent to the table, so this goes
    // through the same key handling as a real press.
    QTest::keySequence(table(), QKeySequence(keys));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), copied, 20000);
    QCOMPARE(part<QLabel>(*window, "status_label")->text(), status);
    QVERIFY(prompts->dialogs_run.isEmpty());
    QVERIFY(prompts->shown.isEmpty());
    // All three test passwords end in "-pw", so one search shows that none of them reached the
    // log, whichever row was copied.
    QVERIFY(!log().contains(QStringLiteral("-pw")));
    // Cleared as the clipboard option says.
    QTRY_VERIFY(QGuiApplication::clipboard()->text().isEmpty());
    // A later Enter opens the entry again: the copy does not swallow its decryption.
    QTRY_VERIFY_WITH_TIMEOUT(!window->vault()->busy(), 20000);
    // Added only for the Enter that follows; the copy before it has already been checked to have
    // run no dialog.
    prompts->dialog_handlers << [](QDialog&) { return int(QDialog::Rejected); };
    QTest::keyClick(table(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run, QStringList{"DecryptResultDialog"}, 20000);
}

void TestTableKeys::what_comes_while_the_copy_decrypts_data() {
    QTest::addColumn<QString>("interruption");
    QTest::newRow("a lock") << "lock";
    QTest::newRow("a Close") << "close";
    QTest::newRow("a Save") << "save";
}

// A lock takes the vault before the copy: nothing is copied. A Close or a Save waits for the
// decryption asked for before it: the copy is made and said. Either way no dialog opens, the
// file keeps every entry, and the log says a copy only when one was made.
void TestTableKeys::what_comes_while_the_copy_decrypts() {
    QFETCH(QString, interruption);
    // Taken while the vault is still open, because the file is read again at the end, after the
    // document has gone.
    const QString vault = window->vault()->vault_path();
    choose_row(0);
    // There is no wait after this key, so the interruption below arrives while the decryption it
    // asked for is still outstanding.
    QTest::keySequence(table(), QKeySequence("Ctrl+C"));
    if (interruption == "lock") {
        part<QAction>(*window, "lock_action")->trigger();
    } else if (interruption == "close") {
        // Put ahead of any answers already scripted, so that the question about closing gets this
        // Yes.
        prompts->answers.prepend(QMessageBox::Yes);
        window->clear_password_data();
    } else {
        // The Save button waits for the task; the window's Save itself queues behind it.
        window->vault()->set_modified(true);
        // No entry has changed; the flag alone gives the Save something to do, and the file must
        // come out with the same three accounts.
        window->encrypt_file();
    }
    // All three interruptions end with the document gone and no task running. Waiting for only one
    // of the two could let the checks run too early. On a timeout the message shows the log and
    // the titles of the boxes.
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return !window->vault()->has_document() && !window->vault()->busy(); }, 20000),
        qPrintable(log() + prompts->titles().join(',')));
    // Without this a copy still in the queue would be missed after a Close or Save, and a wrong
    // one after a lock would go unnoticed.
    QCoreApplication::sendPostedEvents(); // what the decryption's end posted (the copy)
    const bool copied = QGuiApplication::clipboard()->text() == QStringLiteral("alice-pw");
    // After a lock the clipboard still holds "before", so this is false; after a Close or a Save
    // it holds alice's password.
    QCOMPARE(copied, interruption != "lock");
    QCOMPARE(log().contains("Password of entry 1 copied to clipboard"), copied);
    QVERIFY(prompts->dialogs_run.isEmpty());
    QCOMPARE(accounts_in_vault(vault), (QStringList{"alice", "bob", "carol"}));
}

void TestTableKeys::tab_leaves_the_list_and_down_enters_it() {
    auto* search = part<QLineEdit>(*window, "search_input");
    search->setFocus();
    QCOMPARE(QApplication::focusWidget(), search);
    QTest::keyClick(search, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), table());
    // value(0) gives an invalid index when nothing is selected. Its row is -1, so the comparison
    // fails cleanly where at(0) would be out of range.
    QCOMPARE(table()->selectionModel()->selectedRows().value(0).row(), 0);
    // A second Down must move on to row 1, which shows that the first left the table ready for the
    // arrow keys and not merely focused.
    QTest::keyClick(table(), Qt::Key_Down);
    QCOMPARE(table()->selectionModel()->selectedRows().value(0).row(), 1);
    // One Tab leaves the list, whichever cell is current.
    QTest::keyClick(table(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != table());
    // A widget inside the table, such as a cell's editor or the viewport, would also mean the list
    // was not left.
    QVERIFY(!table()->isAncestorOf(QApplication::focusWidget()));
}

void TestTableKeys::window_keys_data() {
    QTest::addColumn<QString>("start"); // object name of the widget with the keyboard
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("focus"); // where the keyboard is afterwards ("" to skip)
    QTest::addColumn<QString>("log");   // a line the key leaves in the log ("" for none)
    QTest::newRow("Ctrl+N: a new entry from its account")
        << "password_table" << int(Qt::Key_N) << int(Qt::ControlModifier) << "account_input"
        << "";
    QTest::newRow("Enter on a focused button presses it")
        << "clear_input_btn" << int(Qt::Key_Return) << 0 << ""
        << "Input fields cleared";
    // The keypad modifier comes with a real keypad Enter. The three records are those written by
    // init().
    QTest::newRow("keypad Enter on a focused button")
        << "refresh_password_btn" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << ""
        << "Password list loading completed, total 3 records";
}

void TestTableKeys::window_keys() {
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, focus);
    // This local string hides the method of the same name, hence this->log() below.
    QFETCH(QString, log);
    // The rows name widgets of different classes, so the search is for a plain QWidget by object
    // name; a misspelt name stops the test here.
    auto* from = window->findChild<QWidget*>(start);
    QVERIFY(from);
    from->setFocus();
    // Marks where the old log ends. With two lines there is one line break, so section() below
    // starts at field 2, the first new line. A line left by the set-up read thus cannot pass for
    // one the key caused.
    const int lines_before = this->log().count('\n');
    QTest::keyClick(from, Qt::Key(key), Qt::KeyboardModifiers(mods));
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    if (!log.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(this->log().section('\n', lines_before + 1).contains(log), 20000);
}

void TestTableKeys::lock_key_reaches_the_window_from_a_dialog() {
    // Ctrl+E opens the chosen entry in its editor; Ctrl+L there locks the vault.
    choose_row(1);
    // The handler only records what it saw: QVERIFY returns without a value, so it cannot be used
    // inside a lambda that returns int.
    bool editing = false;
    bool locked_from_dialog = false;
    prompts->dialog_handlers << [&](QDialog& d) {
        auto& detail = static_cast<DecryptResultDialog&>(d);
        // In the editor the account cell holds a line edit; in the plain view cellWidget() gives
        // no such widget and the flag stays false.
        editing = qobject_cast<QLineEdit*>(detail.result_table->cellWidget(0, 1)) != nullptr;
        // The handler stands in for exec(), so it shows and activates the dialog itself. The key
        // then starts from the dialog, not from the main window behind it.
        detail.show();
        QApplication::setActiveWindow(&detail);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget*>(&detail),
                        Qt::Key_L, Qt::ControlModifier);
        // Both states count as success: the lock may have been carried out already or still be
        // waiting.
        locked_from_dialog = window->vault()->lock_pending() || !window->vault()->is_open();
        return int(QDialog::Rejected);
    };
    QTest::keyClick(table(), Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(prompts->dialog_handlers.isEmpty(), 20000);
    QVERIFY(editing);
    QVERIFY(locked_from_dialog);
    // A lock that was only pending must also complete once the dialog has returned.
    QTRY_VERIFY_WITH_TIMEOUT(!window->vault()->is_open() && !window->vault()->busy(), 20000);
    QVERIFY(log().contains("Vault locked"));
}

void TestTableKeys::quit_keeps_the_settings() {
    // The menus open with Alt and their letter.
    QStringList menus;
    for (QAction* a : window->menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList{"&File", "&Tools", "&Help"}));
    auto* quit = part<QAction>(*window, "quit_action");
    auto* safe_exit = part<QAction>(*window, "exit_action");
    QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QCOMPARE(safe_exit->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    // Differs from the default dark_blue.xml, so finding it after the quit proves that the stored
    // value survived and was not replaced by the default.
    settings::save_theme("dark_red.xml");
    const QString config = settings::get_config_path();
    QTest::keyClick(table(), Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!window->isVisible());
    // Nothing in the vault is unsaved, so quitting has nothing to ask.
    QVERIFY(prompts->shown.isEmpty());
    QCOMPARE(settings::theme(), QStringLiteral("dark_red.xml"));
    QVERIFY(QFileInfo::exists(config));
}

// After Add the meter reads as empty as the field, and the log says the entry is not saved.
void TestTableKeys::add_says_what_happened() {
    part<QLineEdit>(*window, "account_input")->setText("dave");
    // Strong enough for the top rating, so the "None" checked after the Add is a real change of
    // the meter.
    part<QLineEdit>(*window, "password_input")->setText("Xq7!vR2#pL9$wZ4&");
    QCOMPARE(part<QLabel>(*window, "strength_status")->text(), QStringLiteral("Very Secure"));
    // Return in the password field adds the entry, as the Add button would.
    QTest::keyClick(part<QLineEdit>(*window, "password_input"), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(window->vault()->modified() && !window->vault()->busy(), 20000);
    QVERIFY(part<QLineEdit>(*window, "password_input")->text().isEmpty());
    QCOMPARE(part<QLabel>(*window, "strength_status")->text(), QStringLiteral("None"));
    // The new entry is only in memory: the vault counts as modified and no write may be reported.
    // It is the fourth after the three from init().
    QVERIFY(!log().contains("written successfully"));
    QVERIFY(log().contains("Password added as entry 4"));
    QVERIFY(log().contains("Password added, not saved yet"));
    // The key check ran at start-up: no length is left "Verifying".
    QVERIFY(!part<QTextEdit>(*window, "info_text")->toPlainText().contains("Verifying"));
}

QTEST_MAIN(TestTableKeys)
#include "tst_table_keys.moc"
