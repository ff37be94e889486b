// The window's flows that can be asked for while a task runs, each tried while the task is
// held for as long as the test wants: the start-up key check (its private key a named pipe
// that answers only when fed) and a write (waiting for another writer's lock).
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "guide/HelpGuideDialog.h"
#include "keys/PathConfigDialog.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/VaultLock.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

class TestBusyFlows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void start_up_path_dialog_opens_during_the_key_check();
    void read_during_the_key_check_asks_then_reads();
    void guide_creates_a_vault_after_the_key_check();
    void add_and_write_reads_back_without_a_question();
    void new_vault_over_an_existing_file_says_so();

private:
    std::unique_ptr<WindowHome> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<FifoKeyFile> held_key; // the key check waits on it until fed
    std::unique_ptr<MainUI> window;        // made after the key, gone before it

    // Settings naming the vault (or none) and the held private key.
    void configure(const QString& vault_path, bool guide_done = true);
    MainUI* make_window() {
        window = std::make_unique<MainUI>(test_window_options(prompts));
        return window.get();
    }
    void make_vault() {
        RecordingSink sink;
        vault_file::create_new_password_file(sink, vault, test_keys::default_public());
        vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
        vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    }
    static QString log_of(const MainUI& w) { return part<QTextEdit>(w, "log_text")->toPlainText(); }
};

void TestBusyFlows::init() {
    home = std::make_unique<WindowHome>();
    vault = home->file_path("vault.tsp");
    held_key =
        std::make_unique<FifoKeyFile>(home->file_path("held.tskey"), test_keys::default_private());
}

void TestBusyFlows::cleanup() {
    held_key.reset(); // hands a check still waiting its key, so the window can end
    window.reset();
    home.reset();
}

void TestBusyFlows::configure(const QString& vault_path, bool guide_done) {
    home->configure(vault_path, held_key->path, test_keys::default_public());
    if (guide_done)
        home->guide_done();
}

void TestBusyFlows::start_up_path_dialog_opens_during_the_key_check() {
    configure(QString()); // both keys set, no vault yet: the path dialog is due
    QString seen_vault = "(not shown)";
    auto w = make_window(); // the dialog is due 100 ms after the window is made
    prompts->dialog_handlers = {[&](QDialog& d) {
        seen_vault = std::get<0>(static_cast<PathConfigDialog&>(d).get_paths());
        return int(QDialog::Rejected);
    }};
    QVERIFY(w->vault()->busy());
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run, QStringList{"PathConfigDialog"}, 5000);
    QVERIFY(w->vault()->busy()); // the check was still held while the dialog was open
    QCOMPARE(seen_vault, QString());
    QVERIFY(held_key->feed());
    QTRY_VERIFY_WITH_TIMEOUT(
        part<QTextEdit>(*w, "info_text")->toPlainText().contains("(Length: 2048 bits)"), 20000);
}

void TestBusyFlows::read_during_the_key_check_asks_then_reads() {
    make_vault();
    configure(vault);
    auto w = make_window();
    QVERIFY(w->vault()->busy());
    QCOMPARE(part<QLabel>(*w, "status_label")->text(), QStringLiteral("Checking the key files..."));
    QVERIFY(part<QPushButton>(*w, "decrypt_file_btn")->isEnabled());
    part<QPushButton>(*w, "decrypt_file_btn")->click();
    QCOMPARE(prompts->last()->title, QStringLiteral("Thread Running"));
    QCOMPARE(prompts->last()->text,
             QStringLiteral("Initial operation is in progress, passwords will be read "
                            "automatically after completion"));
    QCOMPARE(prompts->last()->buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
    QVERIFY(!part<QPushButton>(*w, "decrypt_file_btn")->isEnabled()); // one read is enough
    QVERIFY(!w->vault()->is_open());
    QVERIFY(held_key->feed());
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password list loading completed"), 20000);
    QVERIFY(w->vault()->is_open());
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 1);
    QCOMPARE(prompts->titles().count("Thread Running"), 1);
}

void TestBusyFlows::guide_creates_a_vault_after_the_key_check() {
    configure(QString(), false); // the first-run guide is due
    const QString created = home->file_path("from-the-guide.tsp");
    QStringList requests_while_held;
    bool fed = false;
    auto w = make_window(); // the guide is due 100 ms after the window is made
    prompts->dialog_handlers = {[&](QDialog& guide) {
        auto& pages = static_cast<HelpGuideDialog&>(guide);
        while (pages.current_step < 2) // welcome, keys, then the page with the button
            pages.next_step();
        QPushButton* create = nullptr;
        for (QPushButton* b : guide.findChildren<QPushButton*>())
            if (b->text() == "Create New Password File")
                create = b;
        if (!create)
            return int(QDialog::Rejected);
        prompts->file_answers = QStringList{created};
        prompts->answers = {QMessageBox::Yes};
        create->click();
        requests_while_held = prompts->file_requests;
        fed = held_key->feed();
        // The guide stays open while the check ends and the flow runs; the test asks below.
        [[maybe_unused]] const bool opened =
            QTest::qWaitFor([&] { return !prompts->file_requests.isEmpty(); }, 20000);
        return int(QDialog::Rejected);
    }};
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run, QStringList{"HelpGuideDialog"}, 5000);
    QVERIFY(fed);
    QCOMPARE(requests_while_held, QStringList());
    QCOMPARE(prompts->file_requests.size(), 1);
    QCOMPARE(prompts->file_requests.first().section('|', 0, 0),
             QStringLiteral("Create New Password File"));
    QVERIFY(log_of(*w).contains("New Password File opens when the running task has ended"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(created) && !w->vault()->busy(), 20000);
    QCOMPARE(w->vault()->vault_path(), created);
}

void TestBusyFlows::add_and_write_reads_back_without_a_question() {
    make_vault();
    configure(vault);
    auto w = make_window();
    QVERIFY(held_key->feed());
    QTRY_VERIFY_WITH_TIMEOUT(!w->vault()->busy(), 20000);
    part<QPushButton>(*w, "decrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->vault()->is_open() && !w->vault()->busy(), 20000);

    auto other_writer = std::make_unique<VaultLock>(vault); // holds the write
    part<QLineEdit>(*w, "account_input")->setText("erin");
    part<QLineEdit>(*w, "password_input")->setText("erin secret");
    part<QPushButton>(*w, "add_and_write_btn")->click();
    QCOMPARE(part<QLabel>(*w, "status_label")->text(),
             QStringLiteral("Adding and saving password..."));
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Saving password file..."), 20000);
    QVERIFY(w->vault()->busy());
    other_writer.reset();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "status_label")->text(),
                              QStringLiteral("Password list loading completed"), 20000);
    QVERIFY(log_of(*w).contains("Password added and written successfully"));
    QVERIFY(!prompts->titles().contains("Thread Running"));
    QVERIFY(w->vault()->is_open());
    QCOMPARE(part<QTableView>(*w, "password_table")->model()->rowCount(), 2);
}

void TestBusyFlows::new_vault_over_an_existing_file_says_so() {
    make_vault();
    configure(QString());
    auto w = make_window(); // its start-up path dialog is cancelled
    QVERIFY(held_key->feed());
    QTRY_VERIFY_WITH_TIMEOUT(!w->vault()->busy() && prompts->dialogs_run.size() == 1, 20000);
    const QByteArray before = read_file(vault);
    prompts->file_answers = QStringList{vault};
    prompts->answers = {QMessageBox::No};
    w->create_new_password_file();
    QCOMPARE(prompts->last()->title, QStringLiteral("Confirm Creation"));
    QVERIFY(prompts->last()->text.startsWith(
        "Are you sure you want to create a new password file?\nFile path: " + vault));
    QVERIFY2(prompts->last()->text.contains("A file already exists at this path") &&
                 prompts->last()->text.contains("every password in it will be lost"),
             qPrintable(prompts->last()->text));
    QCOMPARE(prompts->last()->default_button, QMessageBox::No);
    QTRY_VERIFY_WITH_TIMEOUT(!w->vault()->busy(), 20000);
    QCOMPARE(read_file(vault), before);
}

QTEST_MAIN(TestBusyFlows)
#include "tst_busy_flows.moc"
