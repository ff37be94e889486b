// Drives the real main window through its flows with real vault and key files in a
// temporary home folder. Every modal goes through the scripted prompts.
#include "app/MainUI.h"
#include "app/Settings.h"
#include "app/VaultFlows.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "keys/PathConfigDialog.h"
#include "vault/file/VaultFile.h"
#include "vault/session/WorkerThread.h"
#include "vault/storage/VaultLock.h"
#include "views/DecryptResultDialog.h"
#include "views/PasswordTableModel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

namespace {

QString log_of(const MainUI& w) {
    return part<QTextEdit>(w, "log_text")->toPlainText();
}

QStringList accounts_in(const QString& vault) {
    return accounts_in_vault(vault);
}

// While a task runs, no button that reads, writes or changes the document can be pressed; only
// "Read" during the key check, which asks "Thread Running" and reads after it. The menus stay
// usable: their flows wait for the task or touch no document.
// Enables (action 1) or disables (2) entry `index` through the window's status row.
void set_status_in_window(MainUI& w, const QString& index, int action) {
    part<QLineEdit>(w, "manage_index_input")->setText(index);
    part<QComboBox>(w, "enable_combo")->setCurrentIndex(action);
    part<QPushButton>(w, "manage_password_btn")->click();
}

void verify_document_actions_wait(MainUI& w, bool key_check) {
    QCOMPARE(part<QPushButton>(w, "decrypt_file_btn")->isEnabled(), key_check);
    for (QPushButton* b :
         {part<QPushButton>(w, "encrypt_file_btn"), part<QPushButton>(w, "clear_data_btn"),
          part<QPushButton>(w, "refresh_password_btn"), part<QPushButton>(w, "add_password_btn"),
          part<QPushButton>(w, "add_and_write_btn"), part<QPushButton>(w, "manage_password_btn"),
          part<QPushButton>(w, "delete_password_btn"), part<QPushButton>(w, "decrypt_text_btn")})
        QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    QVERIFY(part<QAction>(w, "configure_paths_action")->isEnabled());
    QVERIFY(part<QAction>(w, "new_file_action")->isEnabled());
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void first_start_without_settings();
    void start_with_deleted_vault_path();
    void damaged_settings_files_data();
    void damaged_settings_files();
    void read_then_save_closes_the_vault();
    void read_with_the_wrong_key_changes_nothing();
    void failed_save_keeps_the_data();
    void safe_exit_with_unsaved_changes_saves_then_clears_settings();
    void safe_exit_stays_open_when_the_write_fails();
    void window_close_with_unsaved_changes();
    void new_vault_without_an_open_vault();
    void new_vault_while_a_vault_is_open();
    void new_vault_with_unsaved_changes_saves_first();
    void new_vault_takes_what_the_path_dialog_says();
    void start_up_path_dialog_takes_the_passphrase();
    void leaving_with_yes_but_no_public_key_keeps_the_window_data();
    void busy_window_waits_for_nothing_data();
    void busy_window_waits_for_nothing();
    void another_writer_is_never_overwritten_unseen_data();
    void another_writer_is_never_overwritten_unseen();
    void configure_paths_takes_the_passphrase();
    void entry_actions();
    void add_and_write();
    void filter_search_and_double_click();
    void every_entry_opens_past_9999();
    void no_password_reaches_the_log();
    void keyboard_runs_the_window_flows();

private:
    std::unique_ptr<QTemporaryDir> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    int quit_calls = 0;

    std::unique_ptr<MainUI> make_window();
    void write_config(const Json& config);
    void make_vault(const QStringList& accounts = {});
    void read_vault(MainUI& w);
    QString settings_file() const { return home->path() + "/.config/tessarin/config.json"; }
    Json configured() const {
        Json j = Json::object();
        j["path_keys2"] = vault.toStdString();
        j["path_pris"] = test_keys::default_private().toStdString();
        j["path_pubs"] = test_keys::default_public().toStdString();
        return j;
    }
};

void TestMainWindow::init() {
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    qputenv("HOME", home->path().toUtf8());
    vault = home->filePath("vault.tsp");
    quit_calls = 0;
    // The first-run guide is done: these tests are about the window's own flows.
    QDir().mkpath(home->path() + "/.config/tessarin");
    write_file(
        home->path() + "/.config/tessarin/guide_config.json",
        R"({"versions": {"7.2.3": {"completed": true, "skipped": false, "timestamp": 1.5}}})");
}

void TestMainWindow::cleanup() {
    home.reset();
}

std::unique_ptr<MainUI> TestMainWindow::make_window() {
    MainUI::Options options = test_window_options(prompts);
    options.quit_application = [this] { ++quit_calls; };
    return std::make_unique<MainUI>(std::move(options));
}

void TestMainWindow::write_config(const Json& config) {
    QDir().mkpath(QFileInfo(settings_file()).path());
    write_file(settings_file(), QByteArray::fromStdString(config.dump(4)));
}

void TestMainWindow::make_vault(const QStringList& accounts) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    for (const QString& a : accounts)
        vault_ops::add_password(sink, sink.document, a, "pw-" + a, a == "carol" ? "Mail" : "---",
                                "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
}

void TestMainWindow::read_vault(MainUI& w) {
    // Let the start-up key check end first, so no "Thread Running" question comes up.
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !part<VaultFlows>(w, "flows")->reading(), 20000);
    // A key without a passphrase of its own is read at start by itself.
    if (!w.vault()->is_open()) {
        QVERIFY(part<QPushButton>(w, "decrypt_file_btn")->isEnabled());
        part<QPushButton>(w, "decrypt_file_btn")->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(w, "status_label")->text(),
                              QStringLiteral("Password list loading completed"), 20000);
    QVERIFY(w.vault()->is_open());
}

void TestMainWindow::first_start_without_settings() {
    auto w = make_window();
    QVERIFY(log_of(*w).contains("Configuration file not found, using default configuration"));
    QCOMPARE(part<QGroupBox>(*w, "password_list_group")->title(), QStringLiteral("Password List"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3"));
    QVERIFY(!part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    QVERIFY(!part<QPushButton>(*w, "encrypt_file_btn")->isEnabled());
    QVERIFY(!part<QPushButton>(*w, "add_password_btn")->isEnabled());
    QCOMPARE(part<QLabel>(*w, "status_label")->text(),
             QStringLiteral("Configuration loaded successfully"));
    QVERIFY(!QFile::exists(settings_file()));
    QVERIFY(QFileInfo(QFileInfo(settings_file()).path()).isDir());
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run, QStringList{"PathConfigDialog"},
                              20000);         // 100 ms later
    QVERIFY(!QFile::exists(settings_file())); // cancelled: nothing written
    const QString info = part<QTextEdit>(*w, "info_text")->toPlainText();
    // No key check runs without keys: nothing is said to be verifying.
    QCOMPARE(info, QStringLiteral("Configuration loaded successfully:\nEncrypted file: \nPrivate "
                                  "key path: \nPublic key path: \n"));
    QVERIFY(log_of(*w).contains(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] Configuration",
                                                   QRegularExpression::MultilineOption)));
}

void TestMainWindow::start_with_deleted_vault_path() {
    Json config = configured();
    config["theme"] = "light_red.xml";
    config["column_widths"] = Json::object({{"0", 10}});
    config["unknown"] = "kept";
    write_config(config); // the vault file itself was never made
    auto w = make_window();
    QVERIFY(w->vault()->vault_path().isEmpty());
    QCOMPARE(w->vault()->private_key_path(), test_keys::default_private());
    const QString expected_line = "Encrypted file: " + vault;
    QVERIFY(log_of(*w).contains(
        "The following configuration file paths do not exist and have been cleared: " +
        expected_line));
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
    QFile::Permissions perms = QFileInfo(settings_file()).permissions();
    QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    QTRY_VERIFY_WITH_TIMEOUT(
        part<QTextEdit>(*w, "info_text")->toPlainText().contains("(Length: 2048 bits)"), 20000);
}

void TestMainWindow::damaged_settings_files_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("load_failure");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("not JSON") << QByteArray("{paths: nope") << true;
    QTest::newRow("array") << QByteArray("[1, 2]") << true;
    QTest::newRow("paths not text")
        << QByteArray(R"({"path_keys2": 5, "path_pris": [], "path_pubs": null})") << false;
}

void TestMainWindow::damaged_settings_files() {
    QFETCH(QByteArray, content);
    QFETCH(bool, load_failure);
    QDir().mkpath(QFileInfo(settings_file()).path());
    write_file(settings_file(), content);
    auto w = make_window();
    QCOMPARE(log_of(*w).contains("Failed to load configuration file: "), load_failure);
    QVERIFY(w->vault()->vault_path().isEmpty() && w->vault()->private_key_path().isEmpty() &&
            w->vault()->public_key_path().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run, QStringList{"PathConfigDialog"}, 20000);
    w->save_config(); // the next write starts afresh and works
    QCOMPARE(QString::fromStdString(Json::parse(read_file(settings_file()).toStdString()).dump()),
             QStringLiteral(R"({"path_keys2":"","path_pris":"","path_pubs":""})"));
}

void TestMainWindow::read_then_save_closes_the_vault() {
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

    const QByteArray before = read_file(vault);
    part<QPushButton>(*w, "encrypt_file_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password file writing completed"), 20000);
    QVERIFY(!w->vault()->document());
    QVERIFY(!w->vault()->is_open());
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 0);
    QVERIFY(part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    QCOMPARE(part<QGroupBox>(*w, "password_list_group")->title(),
             QStringLiteral("Password List (vault) - Not Read"));
    QVERIFY(read_file(vault) != before); // written anew under a fresh session key
    QVERIFY(prompts->shown.isEmpty());
}

void TestMainWindow::read_with_the_wrong_key_changes_nothing() {
    make_vault({"alice"});
    Json config = configured();
    config["path_pris"] = test_keys::other_private().toStdString();
    write_config(config);
    auto w = make_window();
    QTRY_VERIFY_WITH_TIMEOUT(part<QPushButton>(*w, "decrypt_file_btn")->isEnabled(),
                             20000); // after the start-up key check
    part<QPushButton>(*w, "decrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompts->titles().contains("Password Decryption Failed"), 20000);
    QCOMPARE(prompts->last()->text, vault_file::mismatch_text(vault, test_keys::other_private()));
    QCOMPARE(prompts->last()->icon, Prompts::Icon::Critical);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Error! Please read the password file first"), 20000);
    QVERIFY(!w->vault()->document());
    QVERIFY(!w->vault()->is_open());
    QVERIFY(part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    QVERIFY(log_of(*w).contains("Error: Password file:"));
}

void TestMainWindow::failed_save_keeps_the_data() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    part<QLineEdit>(*w, "account_input")->setText("dave");
    part<QLineEdit>(*w, "password_input")->setText("dave's secret");
    part<QPushButton>(*w, "add_password_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password added, not saved yet"), 20000);
    QVERIFY(w->vault()->modified());
    // The vault's place becomes unwritable: a folder stands where the file was.
    QFile::remove(vault);
    QDir().mkpath(vault);
    part<QPushButton>(*w, "encrypt_file_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password file writing failed"), 20000);
    QVERIFY(prompts->titles().contains("Password Decryption Failed"));
    QVERIFY(w->vault()->document());
    QVERIFY(w->vault()->modified());
    QVERIFY(w->vault()->is_open());
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3 - [Unsaved]"));
    QCOMPARE((*w->vault()->document())["cip_list"].size(), size_t(2));
    QVERIFY(part<QPushButton>(*w, "encrypt_file_btn")->isEnabled());
}

void TestMainWindow::safe_exit_with_unsaved_changes_saves_then_clears_settings() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    set_status_in_window(*w, "1", 2);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password management completed"), 20000);
    QVERIFY(w->vault()->modified());
    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
    w->exit_application();
    QTRY_COMPARE_WITH_TIMEOUT(quit_calls, 1, 20000);
    QCOMPARE(prompts->titles(), QStringList({"Confirm Exit", "Unsaved Data"}));
    QVERIFY(!QFile::exists(settings_file()));
    QVERIFY(log_of(*w).contains("Configuration file cleared"));
    QVERIFY(w->vault()->vault_path().isEmpty());
    RecordingSink read;
    vault_file::read_password(read, vault, test_keys::default_private(), QString());
    QCOMPARE(vault_ops::member_text((*read.document)["cip_list"][0], "ena"),
             QStringLiteral("False"));
}

void TestMainWindow::safe_exit_stays_open_when_the_write_fails() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    w->vault()->set_modified(true); // a change in memory
    w->vault()->set_paths(w->vault()->vault_path(), w->vault()->private_key_path(),
                          home->filePath("gone.tspem"));
    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
    w->exit_application();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password file writing failed"), 20000);
    QCOMPARE(quit_calls, 0);
    QVERIFY(QFile::exists(settings_file()));
    QVERIFY(w->vault()->document() && w->vault()->modified());
}

void TestMainWindow::window_close_with_unsaved_changes() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    w->show();
    read_vault(*w);
    w->vault()->set_modified(true);
    const QByteArray before = read_file(vault);
    prompts->answers = {QMessageBox::Cancel};
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(read_file(vault), before);
    QCOMPARE(prompts->last()->title, QStringLiteral("Confirm Exit"));
    QCOMPARE(prompts->last()->default_button, QMessageBox::Cancel);

    prompts->answers = {QMessageBox::Yes};
    QVERIFY(!w->close()); // stays open until the write is done
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 20000);
    QVERIFY(read_file(vault) != before);
    QVERIFY(QFile::exists(settings_file()));
}

void TestMainWindow::new_vault_without_an_open_vault() {
    Json config = configured();
    config["path_keys2"] = "";
    write_config(config);
    auto w = make_window();
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run.size(), 1,
                              20000); // start-up path dialog, cancelled
    const QString chosen = home->filePath("fresh");
    prompts->file_answers = QStringList{chosen};
    prompts->answers = {QMessageBox::Yes};
    w->create_new_password_file();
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
    QVERIFY(!part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    QVERIFY(part<QPushButton>(*w, "add_and_write_btn")->isEnabled());
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 0);

    // A name that already ends in .tsp stays as chosen (a file there: the question shows it).
    write_file(home->filePath("second.tsp"), "an older file");
    prompts->file_answers = QStringList{home->filePath("second.tsp")};
    prompts->answers = {QMessageBox::No};
    w->create_new_password_file();
    QVERIFY(prompts->last()->text.contains("File path: " + home->filePath("second.tsp") + "\n"));
}

void TestMainWindow::new_vault_while_a_vault_is_open() {
    make_vault({"alice", "bob"});
    write_config(configured());
    auto w = make_window();
    read_vault(*w);
    w->vault()->set_modified(true);
    QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3 - [Unsaved]"));

    // Unsaved changes are asked about first; Cancel changes nothing.
    prompts->answers = {QMessageBox::Cancel};
    w->create_new_password_file();
    QCOMPARE(prompts->last()->title, QStringLiteral("Unsaved Data"));
    QCOMPARE(prompts->last()->default_button, QMessageBox::Cancel);
    QVERIFY(prompts->file_requests.isEmpty());
    QVERIFY(w->vault()->modified() && w->vault()->is_open());

    // No: the new empty document replaces the open one, and the title follows.
    prompts->file_answers = QStringList{home->filePath("other.tsp")};
    prompts->answers = {QMessageBox::No, QMessageBox::Yes};
    w->create_new_password_file();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password list loading completed"), 20000);
    QCOMPARE(w->vault()->vault_path(), vault);
    QVERIFY(w->vault()->document() && (*w->vault()->document())["cip_list"].empty());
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
    QTRY_VERIFY_WITH_TIMEOUT(w->vault()->modified() && !w->vault()->busy(), 20000);
    prompts->file_answers = QStringList{home->filePath("other.tsp")};
    prompts->answers = {QMessageBox::Yes}; // save first
    w->create_new_password_file();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home->filePath("other.tsp")) && !w->vault()->busy(),
                             20000);
    QCOMPARE(prompts->titles(), QStringList({"Unsaved Data"}));
    RecordingSink read;
    vault_file::read_password(read, vault, test_keys::default_private(), QString());
    QCOMPARE((*read.document)["cip_list"].size(), size_t(2)); // dave was written first
}

void TestMainWindow::new_vault_takes_what_the_path_dialog_says() {
    write_config(Json::object());
    auto w = make_window();
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run.size(), 1,
                              20000); // start-up path dialog, cancelled
    RecordingSink sink;
    const QString picked = home->filePath("picked.tsp");
    prompts->file_answers = QStringList{home->filePath("first-choice.tsp")};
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
    QVERIFY(!QFile::exists(home->filePath("first-choice.tsp")));
    QCOMPARE(w->vault()->vault_path(), picked);
    QCOMPARE(w->vault()->passphrase().value_or(""), test_keys::custom_passphrase);
    // Opened at once: the typed passphrase opens the custom key without asking.
    QTRY_VERIFY_WITH_TIMEOUT(w->vault()->is_open() && !w->vault()->busy(), 20000);
    QVERIFY(prompts->secret_requests.isEmpty());
}

void TestMainWindow::start_up_path_dialog_takes_the_passphrase() {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::custom_public());
    prompts = nullptr;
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
    QTRY_VERIFY_WITH_TIMEOUT(
        part<QTextEdit>(w, "info_text")->toPlainText().contains(" (Length: 1024 bits)\nPublic"),
        20000);
    read_vault(w);
    QVERIFY(!prompts->titles().contains("Password Decryption Failed"));
}

void TestMainWindow::leaving_with_yes_but_no_public_key_keeps_the_window_data() {
    make_vault({"alice"});
    write_config(configured());
    auto w = make_window();
    w->show();
    read_vault(*w);
    w->vault()->set_modified(true);
    w->vault()->set_paths(vault, test_keys::default_private(), QString());
    const QString missing = "Missing necessary data or public key, unable to write file";

    prompts->answers = {QMessageBox::Yes};
    QVERIFY(!w->close());
    QCOMPARE(prompts->last()->text, missing);
    QVERIFY(w->isVisible());
    QVERIFY(w->vault()->document() && w->vault()->modified());

    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
    w->exit_application();
    QCOMPARE(prompts->last()->text, missing);
    QCOMPARE(quit_calls, 0);
    QVERIFY(QFile::exists(settings_file()));
    QVERIFY(w->vault()->document() && w->vault()->modified());
}

void TestMainWindow::busy_window_waits_for_nothing_data() {
    QTest::addColumn<QString>("task");
    QTest::newRow("start-up key import") << "key import";
    QTest::newRow("save waiting for another writer") << "write";
}

void TestMainWindow::busy_window_waits_for_nothing() {
    QFETCH(QString, task);
    make_vault({"alice"});
    FifoKeyFile key(home->filePath("pipe.tskey"), test_keys::default_private());
    std::unique_ptr<VaultLock> other_writer;
    Json config = configured();
    if (task == "key import")
        config["path_pris"] = key.path.toStdString(); // the import blocks on the pipe
    write_config(config);
    auto w = make_window();
    if (task == "write") {
        read_vault(*w);
        w->vault()->set_modified(true);
        other_writer = std::make_unique<VaultLock>(vault);
        part<QPushButton>(*w, "encrypt_file_btn")
            ->click(); // the write waits for the other writer's lock
    }
    QVERIFY(w->vault()->busy());
    QCOMPARE(part<QLabel>(*w, "status_label")->text(),
             task == "write" ? QStringLiteral("Saving password file...")
                             : QStringLiteral("Checking the key files..."));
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
        DecryptResult record{{"account", "alice"}, {"password", "x"}, {"enabled", "True"}};
        DecryptResultDialog d(record, EntryId{1}, *w->vault(), *prompts, w.get());
        QVERIFY(!d.toggle_enabled_btn->isEnabled() && !d.edit_btn->isEnabled());
    }

    if (task == "key import")
        QVERIFY(key.feed());
    other_writer.reset();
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

void TestMainWindow::another_writer_is_never_overwritten_unseen_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("in_vault");
    QTest::addColumn<QStringList>("in_copy");
    QTest::newRow("overwrite") << 0 << QStringList{"alice", "dave"} << QStringList{};
    QTest::newRow("save to another file")
        << 1 << QStringList{"alice", "erin"} << QStringList{"alice", "dave"};
    QTest::newRow("cancel") << 2 << QStringList{"alice", "erin"} << QStringList{};
}

void TestMainWindow::another_writer_is_never_overwritten_unseen() {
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
    QTRY_VERIFY_WITH_TIMEOUT(w->vault()->modified() && !w->vault()->busy(), 20000);

    // Meanwhile the command line adds an entry to the same file.
    QProcess cli;
    cli.start(QStringLiteral(TESSARIN_CLI),
              {"add", "--stdin", "--vault", vault, "--private-key", test_keys::default_private(),
               "--public-key", test_keys::default_public(), "--account", "erin"});
    cli.write("\nerin secret\n");
    cli.closeWriteChannel();
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);

    const QString copy = home->filePath("copy.tsp");
    prompts->choices = {choice};
    prompts->file_answers = QStringList{copy};
    part<QPushButton>(*w, "encrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        !w->vault()->busy() &&
            part<QLabel>(*w, "status_label")->text().startsWith("Password file writing"),
        20000);
    QVERIFY(prompts->titles().contains("Password File Changed"));
    QCOMPARE(accounts_in(vault), in_vault);
    QCOMPARE(QFile::exists(copy), !in_copy.isEmpty());
    if (!in_copy.isEmpty()) {
        QCOMPARE(accounts_in(copy), in_copy);
        QCOMPARE(w->vault()->vault_path(), copy);
    }
    if (choice == 2) {
        // Everything stays in memory, marked unsaved.
        QCOMPARE(part<QLabel>(*w, "status_label")->text(),
                 QStringLiteral("Password file writing failed"));
        QVERIFY(w->vault()->modified() && w->vault()->is_open());
        QCOMPARE((*w->vault()->document())["cip_list"].size(), size_t(2));
        QCOMPARE(w->windowTitle(), QStringLiteral("Tessarin v7.2.3 - [Unsaved]"));
    } else {
        QCOMPARE(part<QLabel>(*w, "status_label")->text(),
                 QStringLiteral("Password file writing completed"));
    }
}

void TestMainWindow::configure_paths_takes_the_passphrase() {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::custom_public());
    auto w = make_window();
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run.size(), 1, 20000);
    prompts->dialog_handlers = {[this](QDialog& d) {
        auto& dialog = static_cast<PathConfigDialog&>(d);
        dialog.path_keys2 = vault;
        dialog.keys2_label->setText(vault);
        dialog.pris_edit->setText("  " + test_keys::custom_private() + " ");
        dialog.pubs_edit->setText(test_keys::custom_public());
        dialog.passphrase_edit->setText(" " + test_keys::custom_passphrase + " ");
        return int(QDialog::Accepted);
    }};
    w->configure_paths();
    QCOMPARE(w->vault()->private_key_path(), test_keys::custom_private());
    QCOMPARE(w->vault()->passphrase().value_or(""), test_keys::custom_passphrase);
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
    QCOMPARE(w->vault()->keys().imports(), 1);
}

void TestMainWindow::entry_actions() {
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
        QStringLiteral("False"), 20000);
    QCOMPARE(part<QComboBox>(*w, "enable_combo")->currentIndex(), 0);
    QCOMPARE((*w->vault()->document())["num_total"]["false"], Json("1"));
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
    QCOMPARE(part<PasswordTableModel>(*w, "password_table_model")->get_password_data(1).id,
             QStringLiteral("2"));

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

void TestMainWindow::add_and_write() {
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
    QCOMPARE((*read.document)["cip_list"].size(), size_t(2));
    QCOMPARE(vault_ops::member_text((*read.document)["cip_list"][1], "acc"),
             QStringLiteral("erin"));
}

// The decrypt field reaches every entry of a large vault, and a double-click opens the entry it
// names, also beyond 9999.
void TestMainWindow::every_entry_opens_past_9999() {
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
        shown = static_cast<DecryptResultDialog&>(d).result.value("account");
        return int(QDialog::Rejected);
    }};
    auto* table = part<QTableView>(*w, "password_table");
    w->on_password_double_clicked(table->model()->index(table->model()->rowCount() - 1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringLiteral("user10050"), 20000);
    QCOMPARE(number->value(), 10050);
    QVERIFY(!log_of(*w).contains("cannot be opened"));
}

void TestMainWindow::filter_search_and_double_click() {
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
        QStringLiteral("False"), 20000);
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
void TestMainWindow::keyboard_runs_the_window_flows() {
    make_vault({"alice", "bob"});
    write_config(configured());
    auto w = make_window();
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!w->vault()->busy(), 20000);
    // Ctrl+S with no vault open: the Save button is disabled, so nothing happens.
    QTest::keySequence(w.get(), QKeySequence("Ctrl+S"));
    QVERIFY(prompts->shown.isEmpty());
    QVERIFY(!log_of(*w).contains("Starting to save password file..."));
    read_vault(*w);

    // Tab order through the add fields and their buttons.
    part<QLineEdit>(*w, "account_input")->setFocus();
    const QList<QWidget*> tab_stops = {
        part<QLineEdit>(*w, "password_input"),        part<QPushButton>(*w, "show_password_btn"),
        part<QPushButton>(*w, "generate_random_btn"), part<QLineEdit>(*w, "purpose_input"),
        part<QLineEdit>(*w, "remark_input"),          part<QPushButton>(*w, "clear_input_btn"),
        part<QPushButton>(*w, "add_password_btn")};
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

    // Ctrl+Shift+Q is the safe exit: its confirmation comes up; No keeps the program running.
    prompts->shown.clear();
    prompts->answers = {QMessageBox::No};
    QTest::keySequence(w.get(), QKeySequence("Ctrl+Shift+Q"));
    QCOMPARE(prompts->titles(), QStringList{"Confirm Exit"});
    QCOMPARE(quit_calls, 0);
    QVERIFY(QFile::exists(settings_file()));
}

void TestMainWindow::no_password_reaches_the_log() {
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

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
