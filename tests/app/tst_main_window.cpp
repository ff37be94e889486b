// Drives the real main window through its start, its settings and its new vaults with
// real vault and key files in a temporary home folder. Every modal goes through the scripted
// prompts.
#include "MainWindowFixture.h"

// Builds windows over settings and vault files prepared by each test, with queued answers standing
// in for the user, and compares the outcome in the widgets, the log, the session and the files on
// disk. Answers and dialog handlers are queued before the step that raises the modal. The path
// dialog at start-up comes from the event loop after the window is built, so tests that start
// without complete paths wait for it before they go on. Results of file and key work are polled
// for in the same way.
class TestMainWindow : public MainWindowFixture {
    Q_OBJECT
private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }
    void first_start_without_settings();
    void start_with_deleted_vault_path();
    void damaged_settings_files_data();
    void damaged_settings_files();
    void new_vault_without_an_open_vault();
    void new_vault_while_a_vault_is_open();
    void new_vault_with_unsaved_changes_saves_first();
    void new_vault_takes_what_the_path_dialog_says();
    void start_up_path_dialog_takes_the_passphrase();
    void configure_paths_takes_the_passphrase();
};

void TestMainWindow::first_start_without_settings() {
    auto w = make_window();
    QVERIFY(log_of(*w).contains("Configuration file not found, using default configuration"));
    QCOMPARE(part<QGroupBox>(*w, "password_list_group")->title(), QStringLiteral("Password List"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3"));
    // With no paths set there is nothing to read, write or add to, so these actions must be off
    // from the start.
    QVERIFY(!part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    QVERIFY(!part<QPushButton>(*w, "encrypt_file_btn")->isEnabled());
    QVERIFY(!part<QPushButton>(*w, "add_password_btn")->isEnabled());
    QCOMPARE(part<QLabel>(*w, "status_label")->text(),
             QStringLiteral("Configuration loaded successfully"));
    QVERIFY(!QFile::exists(settings_file()));
    // The folder for the settings is made at the start, though the settings file itself is not.
    QVERIFY(QFileInfo(QFileInfo(settings_file()).path()).isDir());
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run, QStringList{"PathConfigDialog"},
                              20000);         // 100 ms later
    QVERIFY(!QFile::exists(settings_file())); // cancelled: nothing written
    const QString info = part<QTextEdit>(*w, "info_text")->toPlainText();
    // No key check runs without keys: nothing is said to be verifying.
    QCOMPARE(info, QStringLiteral("Configuration loaded successfully:\nEncrypted file: \nPrivate "
                                  "key path: \nPublic key path: \n"));
    // MultilineOption lets ^ match at the start of each log line, so the time stamp is found
    // wherever the entry stands in the log.
    QVERIFY(log_of(*w).contains(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] Configuration",
                                                   QRegularExpression::MultilineOption)));
}

void TestMainWindow::start_with_deleted_vault_path() {
    Json config = configured();
    config["theme"] = "light_red.xml";
    config["column_widths"] = Json::object({{"0", 10}});
    // A key the program does not know: saving the cleared path must not drop it.
    config["unknown"] = "kept";
    write_config(config); // the vault file itself was never made
    auto w = make_window();
    // Only the path whose file is missing is emptied; the private key exists and stays set.
    QVERIFY(w->vault()->vault_path().isEmpty());
    QCOMPARE(w->vault()->private_key_path(), test_keys::default_private());
    const QString expected_line = "Encrypted file: " + vault;
    QVERIFY(log_of(*w).contains(
        "The following configuration file paths do not exist and have been cleared: " +
        expected_line));
    // The clearing is written back to disk, so the file is read again to see that the theme, the
    // column width and the unknown key came through the rewrite.
    const Json saved = Json::parse(read_file(settings_file()).toStdString());
    QCOMPARE(saved["path_keys2"], Json(""));
    QCOMPARE(saved["theme"], Json("light_red.xml"));
    QCOMPARE(saved["unknown"], Json("kept"));
    QCOMPARE(saved["column_widths"]["0"], Json(10));
    QTRY_VERIFY_WITH_TIMEOUT(
        prompts->dialogs_run.size() == 1 && prompts->titles().contains("Warning"), 20000);
    QCOMPARE(prompts->shown.first().text,
             "The following configuration file paths do not exist and have been cleared:\n\n" +
                 expected_line + "\n\nPlease reconfigure the file paths.");
    // The settings name the user's key and vault files, so neither the group nor others may read
    // them.
    QFile::Permissions perms = QFileInfo(settings_file()).permissions();
    QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    // The key check still runs for the key paths that were kept, although the vault path was
    // cleared.
    QTRY_VERIFY_WITH_TIMEOUT(
        part<QTextEdit>(*w, "info_text")->toPlainText().contains("(Length: 2048 bits)"), 20000);
}

void TestMainWindow::damaged_settings_files_data() {
    QTest::addColumn<QByteArray>("content");
    // Whether the log has to report a failed load. All rows must end with empty paths, whatever
    // this says.
    QTest::addColumn<bool>("load_failure");
    // An empty file is not treated like a missing one: it is there but cannot be parsed, so it is
    // reported.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("not JSON") << QByteArray("{paths: nope") << true;
    // Valid JSON, but not an object, so it holds no settings and counts as a failed load.
    QTest::newRow("array") << QByteArray("[1, 2]") << true;
    // This one loads as an object, so no failure is logged; a number, a list and a null in place
    // of the paths are each taken as an empty path.
    QTest::newRow("paths not text")
        << QByteArray(R"({"path_keys2": 5, "path_pris": [], "path_pubs": null})") << false;
}

void TestMainWindow::damaged_settings_files() {
    QFETCH(QByteArray, content);
    QFETCH(bool, load_failure);
    // The file is written before any window exists, so its folder has to be made here.
    QDir().mkpath(QFileInfo(settings_file()).path());
    write_file(settings_file(), content);
    auto w = make_window();
    QCOMPARE(log_of(*w).contains("Failed to load configuration file: "), load_failure);
    QVERIFY(w->vault()->vault_path().isEmpty() && w->vault()->private_key_path().isEmpty() &&
            w->vault()->public_key_path().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run, QStringList{"PathConfigDialog"}, 20000);
    w->save_config(); // the next write starts afresh and works
    // The whole text is compared, not single keys, so anything carried over from the damaged
    // content would show.
    QCOMPARE(QString::fromStdString(Json::parse(read_file(settings_file()).toStdString()).dump()),
             QStringLiteral(R"({"path_keys2":"","path_pris":"","path_pubs":""})"));
}

void TestMainWindow::new_vault_without_an_open_vault() {
    Json config = configured();
    // The keys stay configured and only the vault path is empty, so the new file can be encrypted
    // without asking for keys.
    config["path_keys2"] = "";
    write_config(config);
    auto w = make_window();
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run.size(), 1,
                              20000); // start-up path dialog, cancelled
    // Chosen without an ending, so the file has to be made as fresh.tsp and that full name has to
    // reach the session and the settings.
    const QString chosen = home->filePath("fresh");
    prompts->file_answers = QStringList{chosen};
    prompts->answers = {QMessageBox::Yes};
    w->create_new_password_file();
    // A request is recorded as one text with its parts joined by |. Only the title and the filter
    // are checked, and value(0) gives an empty text instead of an assertion if no file was asked
    // for.
    QVERIFY(prompts->file_requests.value(0).startsWith("Create New Password File|"));
    QVERIFY(prompts->file_requests.value(0).endsWith("|Tessarin Files (*.tsp)"));
    // A name where no file is: nothing can be lost, so nothing is asked.
    QVERIFY(!prompts->titles().contains("Confirm Creation"));
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password list loading completed"), 20000);
    QCOMPARE(w->vault()->vault_path(), chosen + ".tsp");
    QVERIFY(QFile::exists(chosen + ".tsp"));
    QCOMPARE(
        QString::fromStdString(
            Json::parse(read_file(settings_file()).toStdString())["path_keys2"].get<std::string>()),
        chosen + ".tsp");
    // Made while no vault was open, it is opened at once, ready for its first entry.
    QTRY_VERIFY_WITH_TIMEOUT(w->vault()->is_open() && !w->vault()->busy(), 20000);
    // Read is off because the vault is already open, while adding an entry is possible at once.
    QVERIFY(!part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    QVERIFY(part<QPushButton>(*w, "add_and_write_btn")->isEnabled());
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 0);

    // A name that already ends in .tsp stays as chosen (a file there: the question shows it).
    write_file(home->filePath("second.tsp"), "an older file");
    prompts->file_answers = QStringList{home->filePath("second.tsp")};
    // Answering No ends the flow at the question, so the older file is there only to bring the
    // question up.
    prompts->answers = {QMessageBox::No};
    w->create_new_password_file();
    // The newline closes the match: a name given a second ending, second.tsp.tsp, would not
    // contain this text.
    QVERIFY(prompts->last()->text.contains("File path: " + home->filePath("second.tsp") + "\n"));
}

void TestMainWindow::new_vault_while_a_vault_is_open() {
    make_vault({"alice", "bob"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    // Sets the flag directly, without an edit, as the title and the question about unsaved data
    // depend only on it.
    w->vault()->set_modified(true);
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3 - [Unsaved]"));

    // Unsaved changes are asked about first; Cancel changes nothing.
    prompts->answers = {QMessageBox::Cancel};
    w->create_new_password_file();
    QCOMPARE(prompts->last()->title, QStringLiteral("Unsaved Data"));
    // Cancel is the default, so pressing Enter by habit discards nothing.
    QCOMPARE(prompts->last()->default_button, QMessageBox::Cancel);
    // The question comes before the file dialog, so after a Cancel no file name has been asked
    // for.
    QVERIFY(prompts->file_requests.isEmpty());
    QVERIFY(w->vault()->modified() && w->vault()->is_open());

    // No: the new empty document replaces the open one, and the title follows.
    prompts->file_answers = QStringList{home->filePath("other.tsp")};
    prompts->answers = {QMessageBox::No, QMessageBox::Yes};
    w->create_new_password_file();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password list loading completed"), 20000);
    // With a vault already open, the new file is written but the configured path stays on the old
    // vault, unlike a file made while none was open.
    QCOMPARE(w->vault()->vault_path(), vault);
    // Having a document and being open are two states: the window now holds an empty document, yet
    // is_open() is false. Code that needs a vault read from its file must not go by
    // has_document().
    QVERIFY(w->vault()->has_document() && (w->vault()->idle_document()->entry_count() == 0));
    QVERIFY(!w->vault()->is_open());
    QVERIFY(!w->vault()->modified());
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3"));
    QVERIFY(QFile::exists(home->filePath("other.tsp")));
}

void TestMainWindow::new_vault_with_unsaved_changes_saves_first() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    part<QLineEdit>(*w, "account_input")->setText("dave");
    part<QLineEdit>(*w, "password_input")->setText("dave secret");
    part<QPushButton>(*w, "add_password_btn")->click();
    // The entry is added by work that may outlast the click, so the test waits for the changed
    // flag and an idle vault before it asks for a new file.
    QTRY_VERIFY_WITH_TIMEOUT(w->vault()->modified() && !w->vault()->busy(), 20000);
    prompts->file_answers = QStringList{home->filePath("other.tsp")};
    prompts->answers = {QMessageBox::Yes}; // save first
    w->create_new_password_file();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home->filePath("other.tsp")) && !w->vault()->busy(),
                             20000);
    // The exact list shows that saving and creating raised no further message.
    QCOMPARE(prompts->titles(), QStringList({"Unsaved Data"}));
    RecordingSink read;
    // Reads the old vault from disk, apart from the window, so the count proves a finished write:
    // alice from make_vault plus dave makes 2.
    vault_file::read_password(read, vault, test_keys::default_private(), QString());
    QCOMPARE(read.document->entry_count(), size_t(2)); // dave was written first
}

void TestMainWindow::new_vault_takes_what_the_path_dialog_says() {
    // An empty object loads without error but gives no paths, so the flow below has to get its
    // keys from the path dialog.
    write_config(Json::object());
    auto w = make_window();
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run.size(), 1,
                              20000); // start-up path dialog, cancelled
    RecordingSink sink;
    const QString picked = home->filePath("picked.tsp");
    prompts->file_answers = QStringList{home->filePath("first-choice.tsp")};
    // Plays the user in the path dialog that create_new_password_file raises. The returned code is
    // taken as the dialog's result, so Accepted makes the window use these fields.
    prompts->dialog_handlers = {[&picked](QDialog& d) {
        auto& dialog = static_cast<PathConfigDialog&>(d);
        dialog.path_keys2 = picked; // the user picks another vault file in the dialog
        dialog.pris_edit->setText(test_keys::custom_private());
        dialog.pubs_edit->setText(test_keys::custom_public());
        dialog.passphrase_edit->setText(test_keys::custom_passphrase);
        return int(QDialog::Accepted);
    }};
    prompts->answers = {QMessageBox::Yes};
    w->create_new_password_file();
    QVERIFY(!prompts->titles().contains("Confirm Creation")); // nothing there to lose
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(picked) && !w->vault()->busy(), 20000);
    // The dialog's vault path overrides the name chosen first, and no file may be left behind
    // under that first name.
    QVERIFY(!QFile::exists(home->filePath("first-choice.tsp")));
    QCOMPARE(w->vault()->vault_path(), picked);
    // value_or turns a missing passphrase into an empty text, so the comparison fails with a
    // message instead of throwing.
    QCOMPARE(w->vault()->passphrase().value_or(""), test_keys::custom_passphrase);
    // Opened at once: the typed passphrase opens the custom key without asking.
    QTRY_VERIFY_WITH_TIMEOUT(w->vault()->is_open() && !w->vault()->busy(), 20000);
    QVERIFY(prompts->secret_requests.isEmpty());
}

void TestMainWindow::start_up_path_dialog_takes_the_passphrase() {
    RecordingSink sink;
    // Encrypted for the custom key, so the vault can only be read once the passphrase typed in the
    // dialog has opened that private key.
    vault_file::create_new_password_file(sink, vault, test_keys::custom_public());
    prompts = nullptr;
    // The options are made here and not through make_window, because they supply the prompts
    // object: the handler must be queued in it before the window exists, as the dialog opens
    // without any call from the test.
    MainUI::Options options = test_window_options(prompts);
    prompts->dialog_handlers = {[this](QDialog& d) {
        auto& dialog = static_cast<PathConfigDialog&>(d);
        dialog.path_keys2 = vault;
        dialog.pris_edit->setText(test_keys::custom_private());
        dialog.pubs_edit->setText(test_keys::custom_public());
        dialog.passphrase_edit->setText(test_keys::custom_passphrase);
        return int(QDialog::Accepted);
    }};
    MainUI w(std::move(options));
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run, QStringList{"PathConfigDialog"}, 20000);
    QCOMPARE(w.vault()->passphrase().value_or(""), test_keys::custom_passphrase);
    // The text runs on into the line of the public key, so the length found is that of the private
    // key, which shows that it was opened with the passphrase.
    QTRY_VERIFY_WITH_TIMEOUT(
        part<QTextEdit>(w, "info_text")->toPlainText().contains(" (Length: 1024 bits)\nPublic"),
        20000);
    read_vault(w);
    QVERIFY(!prompts->titles().contains("Password Decryption Failed"));
}

void TestMainWindow::configure_paths_takes_the_passphrase() {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::custom_public());
    auto w = make_window();
    // Lets the dialog of the start-up pass, cancelled, before the handler is queued; otherwise
    // that dialog would take the handler meant for configure_paths.
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run.size(), 1, 20000);
    prompts->dialog_handlers = {[this](QDialog& d) {
        auto& dialog = static_cast<PathConfigDialog&>(d);
        dialog.path_keys2 = vault;
        dialog.keys2_label->setText(vault);
        // The blanks around the key path and the passphrase are put there to be removed: the
        // session must hold both without them.
        dialog.pris_edit->setText("  " + test_keys::custom_private() + " ");
        dialog.pubs_edit->setText(test_keys::custom_public());
        dialog.passphrase_edit->setText(" " + test_keys::custom_passphrase + " ");
        return int(QDialog::Accepted);
    }};
    w->configure_paths();
    QCOMPARE(w->vault()->private_key_path(), test_keys::custom_private());
    QCOMPARE(w->vault()->passphrase().value_or(""), test_keys::custom_passphrase);
    // The passphrase is kept by the session only and must not reach the settings file, which
    // configure_paths has written with the new paths.
    QVERIFY(!read_file(settings_file()).contains(test_keys::custom_passphrase.toUtf8()));
    // The key check opens the key with that passphrase, and the Read after it reuses the key.
    QTRY_VERIFY_WITH_TIMEOUT(part<QTextEdit>(*w, "info_text")
                                 ->toPlainText()
                                 .endsWith("Private key path: " + test_keys::custom_private() +
                                           " (Length: 1024 bits)\nPublic key path: " +
                                           test_keys::custom_public() + " (Length: 1024 bits)\n"),
                             20000);
    QVERIFY(part<QTextEdit>(*w, "info_text")->toPlainText().contains("Configuration updated:\n"));
    read_vault(*w);
    // No keys were configured at the start, so the single import is that of the key check. A count
    // of 2 would mean that the read had opened the private key again.
    QCOMPARE(w->vault()->keys().imports(), 1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
