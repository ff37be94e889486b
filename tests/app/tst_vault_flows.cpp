// The vault flows without a window: a bare session, scripted prompts and the flows' signals.
#include "app/VaultFlows.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

class TestVaultFlows : public QObject {
    Q_OBJECT
public:
    // events_run: every question first runs the event loop until the running task has ended.
    explicit TestVaultFlows(bool run_events) : events_run(run_events) {}

private slots:
    void init();
    void cleanup();
    void a_changed_file_is_never_overwritten_unasked_data();
    void a_changed_file_is_never_overwritten_unasked();
    void leaving_waits_for_a_successful_write();
    void add_and_write_reads_back_or_stays_open_data();
    void add_and_write_reads_back_or_stays_open();
    void closing_waits_for_the_running_task();
    void save_and_close_end_with_a_closed_vault();
    void entry_actions_refuse_what_is_missing_data();
    void entry_actions_refuse_what_is_missing();

private:
    const bool events_run;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QWidget> parent; // the boxes' parent, holding the scripted prompts
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<VaultSession> session;
    std::unique_ptr<VaultFlows> flows;
    QString vault;
    QStringList lines;

    bool settle() {
        return QTest::qWaitFor([&] { return !session->busy(); }, 20000);
    }
    int entries_in_file(const QString& path) const {
        RecordingSink sink;
        vault_file::read_password(sink, path, test_keys::default_private(), QString());
        return int(sink.document->entry_count());
    }
};

void TestVaultFlows::init() {
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("vault.tsp");
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());

    parent = std::make_unique<QWidget>();
    prompts = new ScriptedPrompts();
    prompts->setParent(parent.get());
    prompts->events_run_while_open = events_run;
    prompts->settled = {[this] { return !session || !session->busy(); }};
    session = std::make_unique<VaultSession>();
    session->set_paths(vault, test_keys::default_private(), test_keys::default_public());
    flows = std::make_unique<VaultFlows>(*session, parent.get());
    flows->setParent(nullptr); // owned here, destroyed before the session
    lines.clear();
    connect(flows.get(), &VaultFlows::log, this, [this](const QString& l) { lines << l; });
    session->read();
    QVERIFY(settle());
    QVERIFY(session->is_open());
}

void TestVaultFlows::cleanup() {
    flows.reset();
    session.reset();
    parent.reset();
    dir.reset();
}

void TestVaultFlows::a_changed_file_is_never_overwritten_unasked_data() {
    QTest::addColumn<int>("choice"); // Overwrite, Save to Another File, Cancel
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("entries_in_vault");
    QTest::newRow("Overwrite") << 0 << true << 2;
    QTest::newRow("Save to Another File") << 1 << true << 3;
    QTest::newRow("Cancel") << 2 << false << 3;
}

void TestVaultFlows::a_changed_file_is_never_overwritten_unasked() {
    QFETCH(int, choice);
    QFETCH(bool, written);
    QFETCH(int, entries_in_vault);
    session->add(session->current(), "bob", "bob secret", "---", "---", {});
    QVERIFY(settle());
    // Another program adds two entries after the read.
    RecordingSink other;
    vault_file::read_password(other, vault, test_keys::default_private(), QString());
    vault_ops::add_password(other, other.document, "carol", "c", "---", "---");
    vault_ops::add_password(other, other.document, "dave", "d", "---", "---");
    vault_file::write_password(other, other.document, vault, test_keys::default_public());

    const QString copy = dir->filePath("copy.tsp");
    prompts->choices = {choice};
    prompts->file_answers = QStringList{copy};
    QSignalSpy paths(flows.get(), &VaultFlows::paths_changed);
    std::optional<bool> done;
    flows->write([&](const VaultSession::Outcome& o) { done = o.ok; });
    QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 20000);
    QCOMPARE(*done, written);
    QCOMPARE(prompts->titles(), QStringList{"Password File Changed"});
    QCOMPARE(entries_in_file(vault), entries_in_vault);
    QCOMPARE(session->modified(), !written);
    if (choice == 1) {
        QCOMPARE(entries_in_file(copy), 2);
        QCOMPARE(session->vault_path(), copy);
        QCOMPARE(paths.count(), 1);
    }
    if (choice == 2)
        QVERIFY(lines.contains("Nothing was written; the changes stay open in memory, unsaved"));
}

void TestVaultFlows::leaving_waits_for_a_successful_write() {
    session->add(session->current(), "bob", "bob secret", "---", "---", {});
    QVERIFY(settle());
    // The public key has gone: the write fails, and nothing after it runs.
    session->set_paths(vault, test_keys::default_private(), dir->filePath("gone.tspem"));
    QSignalSpy status(flows.get(), &VaultFlows::status);
    bool left = false;
    prompts->answers = {QMessageBox::Yes};
    flows->settle_unsaved("Unsaved Data", [&] { left = true; });
    QVERIFY(settle());
    QCoreApplication::sendPostedEvents(); // what the failed write's end posted
    QVERIFY(!left);
    QVERIFY(session->modified());
    QCOMPARE(status.last().first().toString(), QStringLiteral("Password file writing failed"));

    // With the key back, Yes writes and then goes on; No goes on without writing.
    session->set_paths(vault, test_keys::default_private(), test_keys::default_public());
    prompts->answers = {QMessageBox::Yes};
    flows->settle_unsaved("Unsaved Data", [&] { left = true; });
    QTRY_VERIFY_WITH_TIMEOUT(left, 20000);
    QCOMPARE(entries_in_file(vault), 2);
}

void TestVaultFlows::add_and_write_reads_back_or_stays_open_data() {
    QTest::addColumn<bool>("key_there");
    QTest::newRow("written") << true;
    QTest::newRow("write failed") << false;
}

void TestVaultFlows::add_and_write_reads_back_or_stays_open() {
    QFETCH(bool, key_there);
    if (!key_there)
        session->set_paths(vault, test_keys::default_private(), dir->filePath("gone.tspem"));
    int used = 0;
    QSignalSpy status(flows.get(), &VaultFlows::status);
    QSignalSpy lists(session.get(), &VaultSession::list_ready);
    flows->add_and_write({"bob", "bob secret", "", ""}, [&used] { ++used; });
    QVERIFY(settle());
    QCOMPARE(used, 1);
    QCOMPARE(status.first().first().toString(), QStringLiteral("Adding and saving password..."));
    QCOMPARE(entries_in_file(vault), key_there ? 2 : 1);
    QCOMPARE(session->modified(), !key_there);
    // Written: read back, without the question a read during a task asks. Failed: the vault
    // stays open with the new entry, unsaved.
    QVERIFY(!prompts->titles().contains("Thread Running"));
    QVERIFY(session->is_open());
    QCOMPARE(session->idle_document()->entry_count(), size_t(2));
    QCOMPARE(lists.count(), key_there ? 1 : 0);
    if (key_there)
        QCOMPARE(lists.first().first().value<PasswordList>().last().purpose, QStringLiteral("---"));
}

void TestVaultFlows::closing_waits_for_the_running_task() {
    // A read held inside its key import for as long as the test wants.
    FifoKeyFile held(dir->filePath("held.tskey"), test_keys::default_private());
    session->forget_key();
    session->close_vault();
    session->set_paths(vault, held.path, test_keys::default_public());
    session->read();
    QVERIFY(session->busy());
    QSignalSpy close(flows.get(), &VaultFlows::close_window);
    QVERIFY(!flows->may_close());
    QVERIFY(prompts->shown.isEmpty()); // nothing asked while the task runs
    flows->on_idle();                  // still busy: the session's idle signal has not come
    connect(session.get(), &VaultSession::activity_changed, flows.get(), [this] {
        if (!session->busy())
            flows->on_idle();
    });
    QVERIFY(held.feed());
    QTRY_COMPARE_WITH_TIMEOUT(close.count(), 1, 20000);
    QVERIFY(settle());
    QVERIFY(flows->may_close()); // nothing unsaved: the window may close now
}

void TestVaultFlows::save_and_close_end_with_a_closed_vault() {
    QSignalSpy closed(flows.get(), &VaultFlows::vault_closed);
    // Close asks first; No keeps the vault.
    prompts->answers = {QMessageBox::No};
    flows->close();
    QVERIFY(settle());
    QCOMPARE(prompts->titles(), QStringList{"Confirm Close"});
    QVERIFY(session->is_open());
    QCOMPARE(closed.count(), 0);

    // Save writes, then closes.
    session->add(session->current(), "bob", "bob secret", "---", "---", {});
    QVERIFY(settle());
    std::optional<bool> saved;
    flows->save([&](bool written) { saved = written; });
    QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 20000);
    QVERIFY(*saved);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!session->has_document());
    QCOMPARE(entries_in_file(vault), 2);

    // Close with Yes while a task holds the document: closed once it has ended.
    session->read();
    QVERIFY(session->busy());
    prompts->answers = {QMessageBox::Yes};
    flows->close();
    // Answered at once, the close waits for the read; answered after the read has ended under
    // the question, it closes in the call.
    QCOMPARE(closed.count(), events_run ? 2 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 2, 20000);
    QVERIFY(!session->has_document());
    QVERIFY(lines.contains("Password data closed, ready to read file again"));
}

void TestVaultFlows::entry_actions_refuse_what_is_missing_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("text"); // what the warning says
    const QString no_vault = "Please read the password file first";
    QTest::newRow("add, no account") << "add" << true << "Account and password cannot be empty";
    QTest::newRow("add and write, no password")
        << "add and write" << true << "Account and password cannot be empty";
    QTest::newRow("status, no action")
        << "status" << true << "Please enter index and select action";
    QTest::newRow("delete, no index")
        << "delete" << true << "Please enter the password index to delete";
    QTest::newRow("add, closed") << "add" << false << no_vault;
    QTest::newRow("decrypt, closed") << "decrypt" << false << no_vault;
    QTest::newRow("status, closed") << "status" << false << no_vault;
    QTest::newRow("delete, closed") << "delete" << false << no_vault;
}

// Nothing starts, nothing is changed and the inputs stay: the warning says what is missing.
void TestVaultFlows::entry_actions_refuse_what_is_missing() {
    QFETCH(QString, action);
    QFETCH(bool, open);
    QFETCH(QString, text);
    if (!open)
        session->close_vault();
    bool used = false;
    const auto mark = [&used] { used = true; };
    if (action == "add")
        flows->add({open ? "" : "bob", "secret", "", ""}, mark);
    else if (action == "add and write")
        flows->add_and_write({"bob", "", "", ""}, mark);
    else if (action == "status")
        flows->set_enabled("1", open ? 0 : 2, mark);
    else if (action == "delete")
        flows->remove(open ? "" : "1", mark);
    else
        flows->decrypt(1);
    QVERIFY(!session->busy());
    QVERIFY(!used);
    QCOMPARE(prompts->titles().size(), 1);
    QCOMPARE(prompts->last()->text, text);
    QVERIFY(!session->modified());
    QCOMPARE(entries_in_file(vault), 1);
}

// Every flow twice: each question answered at once, then after the event loop has run under it
// as under exec(), so that what was queued arrives while the question is open.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestVaultFlows at_once(false);
    TestVaultFlows events_run(true);
    const int failed = QTest::qExec(&at_once, argc, argv);
    return failed + QTest::qExec(&events_run, argc, argv);
}
#include "tst_vault_flows.moc"
