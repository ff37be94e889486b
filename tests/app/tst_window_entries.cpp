// The main window's entry actions: add, enable, disable, delete, filter, search and open
// an entry, by mouse and by keyboard, and no password in the log. Real files in a temporary
// home folder; every modal goes through the scripted prompts.
#include "MainWindowFixture.h"

class TestWindowEntries : public MainWindowFixture {
    Q_OBJECT
private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }
    void entry_actions();
    void add_and_write();
    void filter_search_and_double_click();
    void every_entry_opens_past_9999();
    void no_password_reaches_the_log();
    void keyboard_runs_the_window_flows();
};

void TestWindowEntries::entry_actions() {
    make_vault({"alice", "bob"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);

    // Empty account refused without a task.
    part<QLineEdit>(*w, "password_input")->setText("x");
    part<QPushButton>(*w, "add_password_btn")->click();
    QCOMPARE(prompts->last()->text, QStringLiteral("Account and password cannot be empty"));

    part<QLineEdit>(*w, "account_input")->setText("carol");
    part<QLineEdit>(*w, "password_input")->setText("carol secret");
    part<QPushButton>(*w, "add_password_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(part<QTableView>(*w, "password_table")->model()->rowCount(), 3,
                              20000);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password added, not saved yet"), 20000);
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3 - [Unsaved]"));
    QVERIFY(part<QLineEdit>(*w, "account_input")->text().isEmpty() &&
            part<QLineEdit>(*w, "password_input")->text().isEmpty());
    QCOMPARE(part<PasswordTableModel>(*w, "password_table_model")->get_password_data(2).purpose,
             QStringLiteral("---"));
    QCOMPARE(part<PasswordTableModel>(*w, "password_table_model")->get_password_data(2).remark,
             QStringLiteral("---"));

    // Delete an enabled entry: refused, and the index field is emptied all the same.
    prompts->answers = {QMessageBox::Yes};
    part<QLineEdit>(*w, "delete_index_input")->setText("2");
    part<QPushButton>(*w, "delete_password_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompts->last()->title == "Password Decryption Failed", 20000);
    QCOMPARE(prompts->last()->text,
             QStringLiteral("Can only delete passwords with enabled status set to False"));
    QTRY_VERIFY_WITH_TIMEOUT(part<QLineEdit>(*w, "delete_index_input")->text().isEmpty(), 20000);

    // Disable, then delete.
    set_status_in_window(*w, "2", 2);
    QTRY_COMPARE_WITH_TIMEOUT(
        part<PasswordTableModel>(*w, "password_table_model")->get_password_status(1),
        EntryStatus::Disabled, 20000);
    QCOMPARE(part<QComboBox>(*w, "enable_combo")->currentIndex(), 0);
    QCOMPARE(w->vault()->idle_document()->head()["num_total"]["false"], Json("1"));
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password management completed"), 20000);
    prompts->answers = {QMessageBox::Yes};
    part<QLineEdit>(*w, "delete_index_input")->setText("2");
    part<QPushButton>(*w, "delete_password_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(part<QTableView>(*w, "password_table")->model()->rowCount(), 2,
                              20000);
    QCOMPARE(part<PasswordTableModel>(*w, "password_table_model")->get_password_data(1).account,
             QStringLiteral("carol"));
    // The entry after the deleted one moved up: its number follows.
    QCOMPARE(part<PasswordTableModel>(*w, "password_table_model")->get_password_data(1).number, 2);

    // Select chosen: warning, no task.
    part<QLineEdit>(*w, "manage_index_input")->setText("1");
    part<QPushButton>(*w, "manage_password_btn")->click();
    QCOMPARE(prompts->last()->text, QStringLiteral("Please enter index and select action"));

    // Decrypt beyond the last entry.
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password deletion completed"), 20000);
    part<QSpinBox>(*w, "decrypt_index_input")->setValue(7);
    part<QPushButton>(*w, "decrypt_text_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        prompts->last()->text == "Password with sequence number 7 does not exist", 20000);
}

void TestWindowEntries::add_and_write() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    part<QLineEdit>(*w, "account_input")->setText("erin");
    part<QLineEdit>(*w, "password_input")->setText("erin secret");
    part<QPushButton>(*w, "add_and_write_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(log_of(*w).contains("Password added and written successfully"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(part<QTableView>(*w, "password_table")->model()
                                  ? part<QTableView>(*w, "password_table")->model()->rowCount()
                                  : 0,
                              2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password list loading completed"), 20000);
    QVERIFY(w->vault()->is_open());
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3"));
    RecordingSink read;
    vault_file::read_password(read, vault, test_keys::default_private(), QString());
    QCOMPARE(read.document->entry_count(), size_t(2));
    QCOMPARE(read.document->entries()->at(1).text(StoredEntry::Account), QStringLiteral("erin"));
}

// The decrypt field reaches every entry of a large vault, and a double-click opens the entry it
// names, also beyond 9999.
void TestWindowEntries::every_entry_opens_past_9999() {
    QStringList accounts;
    for (int n = 1; n <= 10050; ++n)
        accounts << QString("user%1").arg(n);
    make_vault(accounts);
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    auto* number = part<QSpinBox>(*w, "decrypt_index_input");
    QCOMPARE(number->maximum(), 10050);
    QString shown;
    prompts->dialog_handlers = {[&](QDialog& d) {
        shown = static_cast<DecryptResultDialog&>(d).result.account;
        return int(QDialog::Rejected);
    }};
    auto* table = part<QTableView>(*w, "password_table");
    w->on_password_double_clicked(table->model()->index(table->model()->rowCount() - 1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringLiteral("user10050"), 20000);
    QCOMPARE(number->value(), 10050);
    QVERIFY(!log_of(*w).contains("cannot be opened"));
}

void TestWindowEntries::filter_search_and_double_click() {
    make_vault({"alice", "bob", "carol", "dave"});
    write_config(configured());
    auto w = make_window();
    part<QLineEdit>(*w, "search_input")->setText("XYZ"); // before any list: no effect yet
    read_vault(*w);
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 0);
    part<QPushButton>(*w, "clear_search_btn")->click();
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 4);

    part<QLineEdit>(*w, "search_input")->setText("MAIL"); // carol's purpose, in other letter case
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 1);
    part<QLineEdit>(*w, "search_input")->setText("(");
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 0);
    part<QLineEdit>(*w, "search_input")->setText("GMT"); // time is never searched
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 0);
    w->clear_search_input();

    // Disable bob; then filter by status.
    set_status_in_window(*w, "2", 2);
    QTRY_COMPARE_WITH_TIMEOUT(
        part<PasswordTableModel>(*w, "password_table_model")->get_password_status(1),
        EntryStatus::Disabled, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password management completed"), 20000);
    part<QComboBox>(*w, "status_filter_combo")->setCurrentIndex(1); // True
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 3);
    part<QComboBox>(*w, "status_filter_combo")->setCurrentIndex(2); // False
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 1);
    part<QComboBox>(*w, "status_filter_combo")->setCurrentIndex(0);

    // Double-click the third visible row of a filtered view: it opens that row's entry.
    part<QComboBox>(*w, "status_filter_combo")->setCurrentIndex(1);
    const QModelIndex third = part<QTableView>(*w, "password_table")->model()->index(2, 1);
    QCOMPARE(third.data().toString(), QStringLiteral("dave"));
    w->on_password_double_clicked(third);
    QCOMPARE(part<QSpinBox>(*w, "decrypt_index_input")->value(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(log_of(*w).contains("Decryption completed: dave"), 20000);
}

// Each shortcut runs the flow of its button or menu entry; Tab walks the panel in reading order.
void TestWindowEntries::keyboard_runs_the_window_flows() {
    make_vault({"alice", "bob"});
    write_config(configured());
    auto w = make_window();
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    read_vault(*w);

    // Tab order through the add fields and their buttons.
    part<QLineEdit>(*w, "account_input")->setFocus();
    const QList<QWidget*> tab_stops = {
        part<QLineEdit>(*w, "password_input"),        part<QPushButton>(*w, "show_password_btn"),
        part<QPushButton>(*w, "generate_random_btn"), part<QPushButton>(*w, "load_key_file_btn"),
        part<QLineEdit>(*w, "purpose_input"),         part<QLineEdit>(*w, "remark_input"),
        part<QPushButton>(*w, "clear_input_btn"),     part<QPushButton>(*w, "add_password_btn")};
    for (QWidget* next : tab_stops) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }

    // Enter in any add field adds the entry, as "Add Password" does.
    const QList<QLineEdit*> fields = {
        part<QLineEdit>(*w, "account_input"), part<QLineEdit>(*w, "password_input"),
        part<QLineEdit>(*w, "purpose_input"), part<QLineEdit>(*w, "remark_input")};
    int rows = 2;
    for (QLineEdit* field : fields) {
        part<QLineEdit>(*w, "account_input")->setText(QStringLiteral("user%1").arg(rows));
        part<QLineEdit>(*w, "password_input")->setText("pw");
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        ++rows;
        QTRY_COMPARE_WITH_TIMEOUT(part<QTableView>(*w, "password_table")->model()->rowCount(), rows,
                                  20000);
        QTRY_COMPARE(part<QLabel>(*w, "status_label")->text(),
                     QStringLiteral("Password added, not saved yet"));
        QVERIFY(part<QLineEdit>(*w, "account_input")->text().isEmpty()); // emptied by the add flow
    }
    QCOMPARE(log_of(*w).count("Password added, not saved yet"), 4);

    // Ctrl+F puts the cursor in the search box; Escape there clears the search.
    part<QLineEdit>(*w, "account_input")->setFocus();
    QTest::keySequence(w.get(), QKeySequence("Ctrl+F"));
    QCOMPARE(QApplication::focusWidget(), part<QLineEdit>(*w, "search_input"));
    QTest::keyClicks(part<QLineEdit>(*w, "search_input"), "alice");
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 1);
    QTest::keyClick(part<QLineEdit>(*w, "search_input"), Qt::Key_Escape);
    QVERIFY(part<QLineEdit>(*w, "search_input")->text().isEmpty());
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), rows);

    // Ctrl+S writes the vault through the Save flow, which closes it afterwards.
    QTest::keySequence(w.get(), QKeySequence("Ctrl+S"));
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password file writing completed"), 20000);
    QVERIFY(!w->vault()->is_open());
    QCOMPARE(accounts_in(vault).size(), rows);

    // Ctrl+S with no vault open: the Save button is disabled, so nothing happens. (Checked
    // here, after the save closed the vault: before the first read, the read at start may
    // already have opened it.)
    QTRY_VERIFY_WITH_TIMEOUT(!w->vault()->busy(), 20000);
    prompts->shown.clear();
    const int saves = log_of(*w).count("Starting to save password file...");
    QTest::keySequence(w.get(), QKeySequence("Ctrl+S"));
    QVERIFY(prompts->shown.isEmpty());
    QCOMPARE(log_of(*w).count("Starting to save password file..."), saves);
    QVERIFY(!w->vault()->busy());

    // Ctrl+Shift+Q is the safe exit: its confirmation comes up; No keeps the program running.
    prompts->shown.clear();
    prompts->answers = {QMessageBox::No};
    QTest::keySequence(w.get(), QKeySequence("Ctrl+Shift+Q"));
    QCOMPARE(prompts->titles(), QStringList{"Confirm Exit"});
    QCOMPARE(quit_calls, 0);
    QVERIFY(QFile::exists(settings_file()));
}

void TestWindowEntries::no_password_reaches_the_log() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    part<QLineEdit>(*w, "account_input")->setText("frank");
    part<QLineEdit>(*w, "password_input")->setText("Sup3r-Secret-Value");
    part<QPushButton>(*w, "add_and_write_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(log_of(*w).contains("Password added and written successfully"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password list loading completed"), 20000);
    part<QSpinBox>(*w, "decrypt_index_input")->setValue(1);
    part<QPushButton>(*w, "decrypt_text_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(log_of(*w).contains("Decryption completed: alice"), 20000);
    QVERIFY(!log_of(*w).contains("Sup3r-Secret-Value"));
    QVERIFY(!log_of(*w).contains("pw-alice"));
    QVERIFY(!part<QTextEdit>(*w, "info_text")->toPlainText().contains("Sup3r"));
}

QTEST_MAIN(TestWindowEntries)
#include "tst_window_entries.moc"
