// The main window reads, saves and leaves a vault: failed writes keep the data, another
// writer is never overwritten unseen, a busy window waits for nothing. Real files in a
// temporary home folder; every modal goes through the scripted prompts.
#include "MainWindowFixture.h"

// Drives a real main window through reading, saving and leaving a vault, then checks the widgets,
// the vault object, the log and the bytes on disk. A test makes the vault file and settings first,
// because the window takes its paths from them, then builds the window and usually reads the
// vault. Answers for the modal prompts must be queued before the click or call that raises them.
// Reads and writes run as background tasks, so results are polled with a time limit, while plain
// checks right after a call prove that something happened at once.
class TestWindowSave : public MainWindowFixture {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, with cleanup()
    // after it, so rows share no window or vault.
    void init() { set_up(); }
    void cleanup() { tear_down(); }
    void read_then_save_closes_the_vault();
    void read_with_the_wrong_key_changes_nothing();
    void failed_save_keeps_the_changes();
    void safe_exit_with_unsaved_changes_saves_then_clears_settings();
    void safe_exit_stays_open_when_the_write_fails();
    void window_close_with_unsaved_changes();
    void leaving_with_yes_but_no_public_key_keeps_the_changes();
    // Qt Test pairs this slot with the test of the same name by its _data suffix and runs that
    // test once per row. Renaming one without the other would leave the test without its rows.
    void busy_window_waits_for_nothing_data();
    void busy_window_waits_for_nothing();
    void another_writer_is_never_overwritten_unseen_data();
    void another_writer_is_never_overwritten_unseen();
};

void TestWindowSave::read_then_save_closes_the_vault() {
    make_vault({"alice", "bob"});
    write_config(configured());
    auto w = make_window();
    QCOMPARE(part<QGroupBox>(*w, "password_list_group")->title(),
             QStringLiteral("Password List (vault) - Not Read"));
    read_vault(*w);
    QVERIFY(log_of(*w).contains("Password list loading completed, total 2 records"));
    QCOMPARE(part<QGroupBox>(*w, "password_list_group")->title(),
             QStringLiteral("Password List (vault)"));
    QVERIFY(!part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    QVERIFY(part<QPushButton>(*w, "encrypt_file_btn")->isEnabled());
    QVERIFY(part<QPushButton>(*w, "clear_data_btn")->isEnabled());
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3"));
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 2);

    // The vault's bytes are kept so that the save can be shown to have really written the file:
    // nothing was changed in the list, so its content alone would prove nothing.
    const QByteArray before = read_file(vault);
    part<QPushButton>(*w, "encrypt_file_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password file writing completed"), 20000);
    // A successful save drops the document as well as closing the vault, so the table empties and
    // the read button comes back.
    QVERIFY(!w->vault()->has_document());
    QVERIFY(!w->vault()->is_open());
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 0);
    QVERIFY(part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    QCOMPARE(part<QGroupBox>(*w, "password_list_group")->title(),
             QStringLiteral("Password List (vault) - Not Read"));
    QVERIFY(read_file(vault) != before); // written anew under a fresh session key
    QVERIFY(prompts->shown.isEmpty());
}

void TestWindowSave::read_with_the_wrong_key_changes_nothing() {
    make_vault({"alice"});
    Json config = configured();
    // Swaps in a private key that does not fit the vault. It is a usable key file, so the start-up
    // check passes and the failure comes from the read itself.
    config["path_pris"] = test_keys::other_private().toStdString();
    write_config(config);
    auto w = make_window();
    QTRY_VERIFY_WITH_TIMEOUT(part<QPushButton>(*w, "decrypt_file_btn")->isEnabled(),
                             20000); // after the start-up key check
    part<QPushButton>(*w, "decrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompts->titles().contains("Password Decryption Failed"), 20000);
    // The expected text comes from the same function the program uses, so this checks which vault
    // and key are named rather than a copy of the wording.
    QCOMPARE(prompts->last()->text, vault_file::mismatch_text(vault, test_keys::other_private()));
    QCOMPARE(prompts->last()->icon, Prompts::Icon::Critical);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Error! Please read the password file first"), 20000);
    QVERIFY(!w->vault()->has_document());
    QVERIFY(!w->vault()->is_open());
    QVERIFY(part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    QVERIFY(log_of(*w).contains("Error: Password file:"));
}

void TestWindowSave::failed_save_keeps_the_changes() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    part<QLineEdit>(*w, "account_input")->setText("dave");
    part<QLineEdit>(*w, "password_input")->setText("dave's secret");
    part<QPushButton>(*w, "add_password_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password added, not saved yet"), 20000);
    // The change must be pending before the save is broken; otherwise the same flag after the
    // failure would not show that it was kept.
    QVERIFY(w->vault()->modified());
    // The vault's place becomes unwritable: a folder stands where the file was.
    QFile::remove(vault);
    // A folder at the path makes the write fail without relying on file permissions, which would
    // not stop a test run as root.
    QDir().mkpath(vault);
    part<QPushButton>(*w, "encrypt_file_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password file writing failed"), 20000);
    QVERIFY(prompts->titles().contains("Password Decryption Failed"));
    QVERIFY(w->vault()->has_document());
    QVERIFY(w->vault()->modified());
    QVERIFY(w->vault()->is_open());
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3 - [Unsaved]"));
    // The two entries are alice from the file and dave from memory. With the file gone, this
    // document is the last place that holds either.
    QCOMPARE(w->vault()->idle_document()->entry_count(), size_t(2));
    QVERIFY(part<QPushButton>(*w, "encrypt_file_btn")->isEnabled());
}

void TestWindowSave::safe_exit_with_unsaved_changes_saves_then_clears_settings() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    set_status_in_window(*w, "1", 2);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password management completed"), 20000);
    QVERIFY(w->vault()->modified());
    // The answers are used in the order the prompts appear: the first Yes confirms the exit, the
    // second agrees to save the unsaved data.
    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
    w->exit_application();
    // The quit comes after the background write, so it has to be polled; checking the count right
    // after the call would be too early.
    QTRY_COMPARE_WITH_TIMEOUT(quit_calls, 1, 20000);
    QCOMPARE(prompts->titles(), QStringList({"Confirm Exit", "Unsaved Data"}));
    QVERIFY(!QFile::exists(settings_file()));
    QVERIFY(log_of(*w).contains("Configuration file cleared"));
    QVERIFY(w->vault()->vault_path().isEmpty());
    RecordingSink read;
    // Reads the file afresh, apart from the window, to show that the disabled status reached the
    // disk before the settings were cleared.
    vault_file::read_password(read, vault, test_keys::default_private(), QString());
    QCOMPARE(read.document->entries()->at(0).text(StoredEntry::Status), QStringLiteral("False"));
}

void TestWindowSave::safe_exit_stays_open_when_the_write_fails() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    w->vault()->set_modified(true); // a change in memory
    // Changes just the public key path, to a file that does not exist. The path is not empty, so
    // the save starts and then fails, unlike the empty path that is refused up front.
    w->vault()->set_paths(w->vault()->vault_path(), w->vault()->private_key_path(),
                          home->filePath("gone.tspem"));
    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
    w->exit_application();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password file writing failed"), 20000);
    QCOMPARE(quit_calls, 0);
    // The settings must survive a failed write, since clearing them belongs to an exit that went
    // through.
    QVERIFY(QFile::exists(settings_file()));
    QVERIFY(w->vault()->has_document() && w->vault()->modified());
}

void TestWindowSave::window_close_with_unsaved_changes() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    w->show();
    read_vault(*w);
    w->vault()->set_modified(true);
    const QByteArray before = read_file(vault);
    // Cancel must leave the window open and the file untouched. It is also the default button, so
    // a stray Enter does not close the window.
    prompts->answers = {QMessageBox::Cancel};
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(read_file(vault), before);
    QCOMPARE(prompts->last()->title, QStringLiteral("Confirm Exit"));
    QCOMPARE(prompts->last()->default_button, QMessageBox::Cancel);

    prompts->answers = {QMessageBox::Yes};
    QVERIFY(!w->close()); // stays open until the write is done
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 20000);
    // The changed bytes show that the window went away after a write, not by dropping the changes.
    QVERIFY(read_file(vault) != before);
    // Closing the window keeps the settings file, while the safe exit removes it.
    QVERIFY(QFile::exists(settings_file()));
}

void TestWindowSave::leaving_with_yes_but_no_public_key_keeps_the_changes() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    w->show();
    read_vault(*w);
    w->vault()->set_modified(true);
    // With an empty public key path the save is refused before a task starts, so the checks below
    // need no waiting.
    w->vault()->set_paths(vault, test_keys::default_private(), QString());
    const QString missing = "Missing necessary data or public key, unable to write file";

    prompts->answers = {QMessageBox::Yes};
    QVERIFY(!w->close());
    QCOMPARE(prompts->last()->text, missing);
    QVERIFY(w->isVisible());
    QVERIFY(w->vault()->has_document() && w->vault()->modified());

    // The safe exit asks two questions where closing the window asks one, hence two answers here.
    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
    w->exit_application();
    QCOMPARE(prompts->last()->text, missing);
    QCOMPARE(quit_calls, 0);
    QVERIFY(QFile::exists(settings_file()));
    QVERIFY(w->vault()->has_document() && w->vault()->modified());
}

void TestWindowSave::busy_window_waits_for_nothing_data() {
    QTest::addColumn<QString>("task");
    QTest::newRow("start-up key import") << "key import";
    QTest::newRow("save waiting for another writer") << "write";
}

void TestWindowSave::busy_window_waits_for_nothing() {
    QFETCH(QString, task);
    make_vault({"alice"});
    // The key is served through a named pipe: opening or reading it blocks until the test feeds
    // it, which holds the import in progress for as long as needed.
    FifoKeyFile key(home->filePath("pipe.tskey"), test_keys::default_private());
    // Declared outside the branch so that the lock is still held during all the checks and is
    // released at a chosen moment.
    std::unique_ptr<VaultLock> other_writer;
    Json config = configured();
    if (task == "key import")
        config["path_pris"] = key.path.toStdString(); // the import blocks on the pipe
    write_config(config);
    auto w = make_window();
    if (task == "write") {
        read_vault(*w);
        w->vault()->set_modified(true);
        // The lock is taken after the read and before the click, so that it is the save that has
        // to wait.
        other_writer = std::make_unique<VaultLock>(vault);
        part<QPushButton>(*w, "encrypt_file_btn")
            ->click(); // the write waits for the other writer's lock
    }
    QVERIFY(w->vault()->busy());
    QCOMPARE(part<QLabel>(*w, "status_label")->text(),
             task == "write" ? QStringLiteral("Saving password file...")
                             : QStringLiteral("Checking the key files..."));
    // The flag is true just for the key import: there the read may still be asked for, while in
    // the write row the vault is already open.
    verify_document_actions_wait(*w, task == "key import");

    // Flows asked for meanwhile return at once: the path dialog opens (it touches no
    // document; cancelled here), New Password File waits for the task and says so.
    const int dialogs = prompts->dialogs_run.size();
    w->configure_paths();
    QCOMPARE(prompts->dialogs_run.size(), dialogs + 1);
    QCOMPARE(prompts->dialogs_run.last(), QStringLiteral("PathConfigDialog"));
    w->create_new_password_file();
    QVERIFY(prompts->file_requests.isEmpty());
    QVERIFY(log_of(*w).contains("New Password File opens when the running task has ended"));
    w->decrypt_file(); // queued behind the task
    QCOMPARE(prompts->last()->title, QStringLiteral("Thread Running"));
    QVERIFY(w->vault()->busy());
    verify_document_actions_wait(*w, false); // the read waits: it cannot be asked for twice
    if (task == "write") {
        // The detail dialog's changing buttons wait too.
        DecryptResult record;
        record.account = "alice";
        record.password = "x";
        record.status = EntryStatus::Enabled;
        DecryptResultDialog d(record, w->vault()->id_at(1), *w->vault(), *prompts, w.get());
        QVERIFY(!d.toggle_enabled_btn->isEnabled() && !d.edit_btn->isEnabled());
    }

    if (task == "key import")
        QVERIFY(key.feed());
    // Releases the lock in the write row; in the key import row the pointer is empty and this does
    // nothing.
    other_writer.reset();
    // Both rows end with the queued read. In the write row the save closes the vault first and the
    // read then opens it again, so the list status is the last one shown.
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password list loading completed"), 20000);
    QVERIFY(w->vault()->is_open());
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 1);
    QCOMPARE(w->vault()->keys().imports(), 1); // the start-up check and the reads share one
    // New Password File asked for its file once the task had ended (cancelled here).
    QCOMPARE(prompts->file_requests.size(), 1);
    QVERIFY(prompts->file_requests.first().startsWith("Create New Password File|"));
    if (task == "write")
        QVERIFY(log_of(*w).contains("Password file writing completed"));
}

void TestWindowSave::another_writer_is_never_overwritten_unseen_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("in_vault");
    QTest::addColumn<QStringList>("in_copy");
    // The number is the button picked in the prompt. The window holds alice and dave, the file
    // alice and erin: overwriting loses erin, cancelling leaves the file as it is, and saving
    // elsewhere keeps both versions. An empty last column means that no copy may exist.
    QTest::newRow("overwrite") << 0 << QStringList{"alice", "dave"} << QStringList{};
    QTest::newRow("save to another file")
        << 1 << QStringList{"alice", "erin"} << QStringList{"alice", "dave"};
    QTest::newRow("cancel") << 2 << QStringList{"alice", "erin"} << QStringList{};
}

void TestWindowSave::another_writer_is_never_overwritten_unseen() {
    QFETCH(int, choice);
    QFETCH(QStringList, in_vault);
    QFETCH(QStringList, in_copy);
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    part<QLineEdit>(*w, "account_input")->setText("dave");
    part<QLineEdit>(*w, "password_input")->setText("dave secret");
    part<QPushButton>(*w, "add_password_btn")->click();
    // Waiting for the add task to end as well keeps it from overlapping with the command line's
    // write.
    QTRY_VERIFY_WITH_TIMEOUT(w->vault()->modified() && !w->vault()->busy(), 20000);

    // Meanwhile the command line adds an entry to the same file.
    QProcess cli;
    cli.start(QStringLiteral(TESSARIN_CLI),
              {"add", "--stdin", "--vault", vault, "--private-key", test_keys::default_private(),
               "--public-key", test_keys::default_public(), "--account", "erin"});
    cli.write("\nerin secret\n");
    cli.closeWriteChannel();
    // The other write must be finished before the save starts, so that the window meets a file
    // that differs from the one it read.
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);

    const QString copy = home->filePath("copy.tsp");
    prompts->choices = {choice};
    // The file name is offered in all rows, so a copy appearing after overwrite or cancel would be
    // caught below.
    prompts->file_answers = QStringList{copy};
    part<QPushButton>(*w, "encrypt_file_btn")->click();
    // The common start of the text matches both "completed" and "failed", because the outcome
    // depends on the row.
    QTRY_VERIFY_WITH_TIMEOUT(
        !w->vault()->busy() &&
            part<QLabel>(*w, "status_label")->text().startsWith("Password file writing"),
        20000);
    QVERIFY(prompts->titles().contains("Password File Changed"));
    QCOMPARE(accounts_in(vault), in_vault);
    QCOMPARE(QFile::exists(copy), !in_copy.isEmpty());
    if (!in_copy.isEmpty()) {
        QCOMPARE(accounts_in(copy), in_copy);
        // After saving elsewhere the window goes on with the copy, so a later read or save does
        // not touch the other writer's file.
        QCOMPARE(w->vault()->vault_path(), copy);
    }
    if (choice == 2) {
        // Everything stays in memory, marked unsaved.
        QCOMPARE(part<QLabel>(*w, "status_label")->text(),
                 QStringLiteral("Password file writing failed"));
        QVERIFY(w->vault()->modified() && w->vault()->is_open());
        // Still alice and dave: erin is not merged into the document in memory.
        QCOMPARE(w->vault()->idle_document()->entry_count(), size_t(2));
        QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3 - [Unsaved]"));
    } else {
        QCOMPARE(part<QLabel>(*w, "status_label")->text(),
                 QStringLiteral("Password file writing completed"));
    }
}

// Supplies main() with the application object that widgets need. The moc file is included below it
// because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestWindowSave)
#include "tst_window_save.moc"
