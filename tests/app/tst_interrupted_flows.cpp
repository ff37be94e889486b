// Every window flow that waits (a question, a file dialog, a task) tried with what can come
// while it waits: a lock, a Close, a write in progress. Real keys, real files; the write is held
// by another writer's lock for as long as the test wants. Whatever comes, no error box, no
// success that did not happen, nothing lost, and the log says what happened.
#include "app/MainUI.h"
#include "app/VaultLocker.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultSession.h"
#include "vault/storage/VaultLock.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

namespace {

QStringList accounts_in(const QString& file) {
    return accounts_in_vault(file);
}

} // namespace

class TestInterruptedFlows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void a_waiting_flow_ends_with_words_data();
    void a_waiting_flow_ends_with_words();
    // The same while the event loop runs under each question, as under exec(): what was queued
    // (and a lock's write, a task's end) comes before the answer.
    void a_waiting_flow_ends_with_words_while_events_run_data() {
        a_waiting_flow_ends_with_words_data();
    }
    void a_waiting_flow_ends_with_words_while_events_run() {
        events_run = true;
        a_waiting_flow_ends_with_words();
    }
    void a_new_file_after_saving_keeps_the_configured_vault();
    void the_exit_stops_when_a_lock_could_keep_nothing();

private:
    std::unique_ptr<WindowHome> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<MainUI> window;
    std::unique_ptr<VaultLock> other_writer;
    int quit_calls = 0;
    bool events_run = false; // prompts run the event loop before they answer

    // The vault (alice enabled, bob disabled) read in a window, and carol added, not saved.
    MainUI& open_changed_vault();
    QString log() const { return part<QTextEdit>(*window, "log_text")->toPlainText(); }
    void lock() { part<VaultLocker>(*window, "locker")->request(VaultLocker::Reason::ScreenLock); }
    // The user's Close, answered Yes.
    void close_vault() {
        prompts->answers.prepend(QMessageBox::Yes);
        window->clear_password_data();
    }
    // A Save whose write waits for another writer's lock until release_write().
    void hold_a_write() {
        other_writer = std::make_unique<VaultLock>(vault);
        part<QPushButton>(*window, "encrypt_file_btn")->click();
    }
    void release_write() { other_writer.reset(); }
    // The interruption, run the `nth` time a prompt titled `title` opens.
    void interrupt_at(const QString& title, int nth, const std::function<void()>& interruption);
};

void TestInterruptedFlows::init() {
    home = std::make_unique<WindowHome>();
    home->guide_done();
    vault = home->file_path("vault.tsp");
    home->configure(vault, test_keys::default_private(), test_keys::default_public());
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_ops::add_password(sink, sink.document, "bob", "bob secret", "---", "---");
    vault_ops::enable_password(sink, sink.document, "2", "0");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    quit_calls = 0;
    events_run = false;
}

void TestInterruptedFlows::cleanup() {
    other_writer.reset();
    window.reset();
    home.reset();
}

MainUI& TestInterruptedFlows::open_changed_vault() {
    MainUI::Options options = test_window_options(prompts);
    options.quit_application = [this] { ++quit_calls; };
    window = std::make_unique<MainUI>(std::move(options));
    MainUI& w = *window;
    prompts->events_run_while_open = events_run;
    // A question is answered once the task in progress has ended, unless that task waits for
    // the test's own writer.
    prompts->settled = {[this] { return other_writer || !window->vault()->busy(); }};
    [[maybe_unused]] const bool read = read_in_window(w);
    w.vault()->add(w.vault()->current(), "carol", "carol secret", "---", "---", {});
    [[maybe_unused]] const bool added =
        QTest::qWaitFor([&] { return w.vault()->modified() && !w.vault()->busy(); }, 20000);
    return w;
}

void TestInterruptedFlows::interrupt_at(const QString& title, int nth,
                                        const std::function<void()>& interruption) {
    auto seen = std::make_shared<int>(0);
    auto hook = std::make_shared<std::function<void(const QString&)>>();
    *hook = [this, title, nth, interruption, seen, hook](const QString& shown) {
        if (shown == title && ++*seen == nth) {
            interruption();
            return;
        }
        prompts->while_open = *hook; // not this one: wait for the next prompt
    };
    prompts->while_open = *hook;
}

void TestInterruptedFlows::a_waiting_flow_ends_with_words_data() {
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<QStringList>("in_file");          // the vault file's accounts afterwards
    QTest::addColumn<QString>("said");                 // a line the log must hold
    QTest::addColumn<QString>("never_said");           // a success that did not happen
    const QStringList all = {"alice", "bob", "carol"}; // carol written by the lock
    const QStringList as_read = {"alice", "bob"};
    const QString closed = "the password file was closed or locked meanwhile";
    const QString closed_first = "the password file was closed or locked before it could be done";
    QTest::newRow("delete, lock at the question")
        << "delete"
        << "lock" << all << "Nothing was deleted: " + closed << "Password deletion completed";
    QTest::newRow("delete, Close at the question")
        << "delete"
        << "close" << as_read << "Nothing was deleted: " + closed << "Password deletion completed";
    QTest::newRow("status change, lock while it runs")
        << "status"
        << "lock" << all << "Password management completed"
        << "Error:";
    QTest::newRow("export, lock at the warning")
        << "export"
        << "lock" << all << "Nothing was exported: " + closed << "Export completed";
    QTest::newRow("export, lock at the file dialog")
        << "export at file"
        << "lock" << all << "Nothing was exported: " + closed << "Exporting the passwords";
    QTest::newRow("export, behind a write in progress")
        << "export"
        << "write" << all << "Nothing was exported: " + closed_first << "Exported ";
    QTest::newRow("import, lock at the preview")
        << "import"
        << "lock" << all << "Nothing was imported: " + closed << "Importing ";
    QTest::newRow("import, Close at the file dialog")
        << "import at file"
        << "close" << as_read << "Nothing was imported: " + closed << "Reading ";
    QTest::newRow("changed file, lock at the question")
        << "changed file"
        << "lock" << QStringList{"alice", "bob", "zoe"} << "Nothing was written here: " + closed
        << "Password file writing completed";
    QTest::newRow("safe exit, lock at the unsaved-data question")
        << "exit"
        << "lock" << all << "the lock took care of its changes"
        << "Password file writing failed";
    QTest::newRow("window close, lock at the unsaved-data question")
        << "window close"
        << "lock" << all << "Unsaved changes were written before the lock"
        << "Password file writing failed";
    QTest::newRow("new file, lock at the unsaved-data question")
        << "new file"
        << "lock" << all << "the lock took care of its changes"
        << "Starting to create new password file";
    QTest::newRow("new file, lock at the confirmation")
        << "new file confirm"
        << "lock" << all << "New password file creation completed"
        << "Error:";
    QTest::newRow("add and write, lock while it adds")
        << "add and write"
        << "lock" << QStringList{"alice", "bob", "carol", "dave"}
        << "The new password was added before the lock"
        << "Password added and written";
    QTest::newRow("add and write, lock during its write")
        << "add and write held"
        << "lock" << QStringList{"alice", "bob", "carol", "dave"}
        << "Add and Write ended at the lock"
        << "Password added and written";
    QTest::newRow("double-click, lock before the entry shows") << "double-click now"
                                                               << "lock" << all << "Vault locked"
                                                               << "Decryption completed";
    QTest::newRow("double-click, behind a write in progress")
        << "double-click"
        << "write" << all << "Entry 1 was not opened: " + closed_first
        << "Text decryption completed";
    QTest::newRow("double-click, lock behind a write in progress")
        << "double-click"
        << "lock" << all << "Entry 1 was not opened: " + closed_first
        << "Text decryption completed";
}

void TestInterruptedFlows::a_waiting_flow_ends_with_words() {
    QFETCH(QString, flow);
    QFETCH(QString, interruption);
    QFETCH(QStringList, in_file);
    QFETCH(QString, said);
    QFETCH(QString, never_said);
    MainUI& w = open_changed_vault();
    const std::function<void()> interrupt = [&] {
        if (interruption == "lock")
            lock();
        else if (interruption == "close")
            close_vault();
    };
    const QString csv_out = home->file_path("out.csv");

    if (flow == "delete") {
        interrupt_at("Confirm Deletion", 1, interrupt);
        prompts->answers = {QMessageBox::Yes};
        part<QLineEdit>(w, "delete_index_input")->setText("2");
        part<QPushButton>(w, "delete_password_btn")->click();
    } else if (flow == "status") {
        part<QLineEdit>(w, "manage_index_input")->setText("2");
        part<QComboBox>(w, "enable_combo")->setCurrentIndex(1);
        part<QPushButton>(w, "manage_password_btn")->click();
        QVERIFY(w.vault()->busy());
        interrupt(); // the status task holds the document: the lock comes after it
    } else if (flow.startsWith("export")) {
        interrupt_at("Export CSV", flow == "export" ? 1 : 2, interrupt);
        prompts->answers = {QMessageBox::Yes};
        prompts->file_answers = QStringList{csv_out};
        if (interruption == "write")
            hold_a_write();
        part<QAction>(w, "export_csv_action")->trigger();
    } else if (flow.startsWith("import")) {
        const QString rows = home->file_path("rows.csv");
        write_file(rows, "account,password\nerin,erin secret\nfred,fred secret\n");
        interrupt_at("Import CSV", flow == "import" ? 2 : 1, interrupt);
        prompts->file_answers = QStringList{rows};
        prompts->choices = {0}; // Import
        part<QAction>(w, "import_csv_action")->trigger();
    } else if (flow == "changed file") {
        // Another program adds zoe after the read.
        RecordingSink sink;
        vault_file::read_password(sink, vault, test_keys::default_private(), QString());
        vault_ops::add_password(sink, sink.document, "zoe", "zoe secret", "---", "---");
        vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
        interrupt_at("Password File Changed", 1, interrupt);
        prompts->choices = {0}; // Overwrite, once the lock has come
        part<QPushButton>(w, "encrypt_file_btn")->click();
    } else if (flow == "exit") {
        interrupt_at("Unsaved Data", 1, interrupt);
        prompts->answers = {QMessageBox::Yes, QMessageBox::Yes};
        w.exit_application();
    } else if (flow == "window close") {
        interrupt_at("Confirm Exit", 1, interrupt);
        prompts->answers = {QMessageBox::Yes};
        w.show();
        // A lock that ended while the question was open has written the changes: the window
        // closes at once; one still under way closes it when it ends.
        QCOMPARE(w.close(), events_run);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
    } else if (flow.startsWith("new file")) {
        interrupt_at(flow == "new file" ? "Unsaved Data" : "Confirm Creation", 1, interrupt);
        prompts->answers = {QMessageBox::No, QMessageBox::Yes};
        if (flow == "new file confirm") {
            // The confirmation comes for a file that is there already.
            prompts->file_answers = QStringList{home->file_path("new.tsp")};
            write_file(home->file_path("new.tsp"), "an older file");
        }
        w.create_new_password_file();
    } else if (flow.startsWith("add and write")) {
        if (flow == "add and write held")
            other_writer = std::make_unique<VaultLock>(vault); // its write waits
        part<QLineEdit>(w, "account_input")->setText("dave");
        part<QLineEdit>(w, "password_input")->setText("dave secret");
        part<QPushButton>(w, "add_and_write_btn")->click();
        QVERIFY(w.vault()->busy());
        if (flow == "add and write held")
            QTRY_VERIFY_WITH_TIMEOUT(w.vault()->running_text() == "Saving password file...", 20000);
        interrupt();
    } else if (flow == "double-click now") {
        auto* table = part<QTableView>(w, "password_table");
        w.on_password_double_clicked(table->model()->index(0, 1));
        QVERIFY(w.vault()->busy()); // the decrypt runs: the lock comes before its entry shows
        interrupt();
    } else if (flow == "double-click") {
        hold_a_write();
        auto* table = part<QTableView>(w, "password_table");
        w.on_password_double_clicked(table->model()->index(0, 1));
        interrupt();
    }
    if (other_writer) {
        // The write waits on the other writer's lock (its lock file open beside the test's).
        QTRY_COMPARE_WITH_TIMEOUT(descriptors_open_on(VaultLock::lock_path(vault)), 2, 20000);
        release_write();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    QCoreApplication::sendPostedEvents(); // what the work's end posted (its log lines)

    const QString lines = log();
    QVERIFY2(!prompts->titles().contains("Password Decryption Failed"), qPrintable(lines));
    QVERIFY2(!prompts->titles().contains("Error"), qPrintable(lines));
    QVERIFY2(lines.contains(said), qPrintable(lines));
    QVERIFY2(!lines.contains(never_said), qPrintable(lines));
    QVERIFY(!w.vault()->is_open() || interruption == "none");
    QCOMPARE(accounts_in(vault), in_file);
    QVERIFY(!QFile::exists(csv_out));
    if (flow == "changed file") {
        // The other program's file stays; the lock kept the changes beside it.
        const QStringList kept_files = VaultSession::recovery_files(vault);
        QCOMPARE(kept_files.size(), 1);
        const QString kept = kept_files.first();
        QCOMPARE(accounts_in(kept), QStringList({"alice", "bob", "carol"}));
    }
    if (flow == "exit")
        QCOMPARE(quit_calls, 1);
    if (flow.startsWith("double-click"))
        QVERIFY(prompts->dialogs_run.isEmpty()); // no entry shown on a locked window
    if (flow == "window close")
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
    if (flow.startsWith("new file"))
        QCOMPARE(w.vault()->vault_path(), vault); // a vault was open: its file stays configured
}

// New Password File with unsaved changes, answered "save first": the save closes the vault,
// and the vault that was open stays the configured one.
void TestInterruptedFlows::a_new_file_after_saving_keeps_the_configured_vault() {
    MainUI& w = open_changed_vault();
    const QString created = home->file_path("new.tsp");
    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes}; // save first; create
    prompts->file_answers = QStringList{created};
    w.create_new_password_file();
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("New password file creation completed"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy(), 20000);
    QCOMPARE(accounts_in(vault), QStringList({"alice", "bob", "carol"}));
    QVERIFY(QFile::exists(created));
    QCOMPARE(w.vault()->vault_path(), vault);
    const Json saved =
        Json::parse(read_file(home->settings_folder() + "/config.json").toStdString());
    QCOMPARE(QString::fromStdString(saved["path_keys2"].get<std::string>()), vault);
}

// The safe exit's question is open when a lock comes that can neither write the changes nor
// keep them (the public key has gone): the vault stays open with them, and the exit stops.
void TestInterruptedFlows::the_exit_stops_when_a_lock_could_keep_nothing() {
    MainUI& w = open_changed_vault();
    w.vault()->set_paths(vault, test_keys::default_private(), home->file_path("gone.tspem"));
    interrupt_at("Unsaved Data", 1, [this] { lock(); });
    prompts->answers = {QMessageBox::Yes, QMessageBox::No}; // exit; do not save
    w.exit_application();
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    QCoreApplication::sendPostedEvents(); // what the lock's end posted (its log lines)
    QVERIFY2(log().contains("The vault was not locked"), qPrintable(log()));
    QVERIFY(log().contains("The lock could not keep the unsaved changes; nothing more was done"));
    QCOMPARE(quit_calls, 0);
    QVERIFY(w.vault()->is_open() && w.vault()->modified());
    QCOMPARE(accounts_in(vault), QStringList({"alice", "bob"}));
    QVERIFY(QFile::exists(home->settings_folder() + "/config.json"));
}

QTEST_MAIN(TestInterruptedFlows)
#include "tst_interrupted_flows.moc"
