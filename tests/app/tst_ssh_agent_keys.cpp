// The window and a real ssh-agent: the key of an entry marked "add when the vault opens" is in
// the agent after Read and gone after Ctrl+L, the screen lock's signal, Close and the window's
// end; an entry not marked stays out, and a key that ssh-add itself put in stays.
#include "app/MainUI.h"
#include "common/SshTools.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"
#include "vault/model/EntrySsh.h"
#include "views/DecryptResultDialog.h"
#include "views/SshKeyRow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <QPushButton>
#include <QTextEdit>

using namespace ssh_tools;

class TestSshAgentKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keys_leave_with_the_vault_data();
    void keys_leave_with_the_vault();
    void the_detail_dialog_adds_and_marks_the_key();
    void a_sealed_key_asks_for_its_passphrase_data();
    void a_sealed_key_asks_for_its_passphrase();
    void a_kept_passphrase_is_saved_with_the_edit();
    void a_mark_keeps_the_unsaved_edit();
    void no_agent_is_said_in_the_log();

private:
    // A home whose vault holds three keys: entry 1 marked, entry 2 not, entry 3 marked but
    // sealed with a passphrase of its own.
    void make_vault(WindowHome& home, const QString& vault);
    QString fingerprint(const QString& name) const {
        return described(keys.filePath(name) + ".pub").section(' ', 1, 1);
    }
    QTemporaryDir keys;
    std::unique_ptr<Agent> agent;
};

void TestSshAgentKeys::initTestCase() {
    if (const QString missing = missing_tool(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    agent = std::make_unique<Agent>(keys.filePath("agent.sock"),
                                    QProcessEnvironment::systemEnvironment());
    QVERIFY(agent->ready());
    qputenv("SSH_AUTH_SOCK", agent->socket.toUtf8());
    for (const char* name : {"marked", "not-marked", "by-ssh-add"})
        QVERIFY(!make_key(keys.filePath(name), "ed25519", 0, "openssh", {}, name).isEmpty());
    QVERIFY(!make_key(keys.filePath("sealed"), "ecdsa", 256, "openssh", "own passphrase", "sealed")
                 .isEmpty());
}

void TestSshAgentKeys::make_vault(WindowHome& home, const QString& vault) {
    home.guide_done();
    home.configure(vault, test_keys::default_private(), test_keys::default_public());
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    const QList<QPair<QString, bool>> entries = {
        {"marked", true}, {"not-marked", false}, {"sealed", true}};
    for (const auto& [name, marked] : entries) {
        vault_ops::add_password(sink, sink.document, name, read_text(keys.filePath(name)), "---",
                                "---");
        if (marked)
            entry_codec::set_ssh_settings(entry_codec::entries_to_change(*sink.document).back(),
                                          Json{{entry_codec::ssh_add_on_open, true}});
    }
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
}

void TestSshAgentKeys::keys_leave_with_the_vault_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+L") << "ctrl+l";
    QTest::newRow("screen lock") << "screen lock";
    QTest::newRow("Close") << "close";
    QTest::newRow("the window ends") << "end";
}

void TestSshAgentKeys::keys_leave_with_the_vault() {
    QFETCH(QString, how);
    const QString theirs = fingerprint("by-ssh-add");
    const QString ours = fingerprint("marked");
    QCOMPARE(run("ssh-add", {keys.filePath("by-ssh-add")}, agent->env()).code, 0);
    WindowHome home;
    const QString vault = home.file_path("vault.tsp");
    make_vault(home, vault);
    ScriptedPrompts* prompts = nullptr;
    auto window = std::make_unique<MainUI>(test_window_options(prompts));
    window->show();
    QVERIFY(read_in_window(*window));
    QTRY_VERIFY_WITH_TIMEOUT(agent->listed().contains(ours), 20000);
    QVERIFY(!agent->listed().contains(fingerprint("not-marked")));
    QVERIFY(!agent->listed().contains(fingerprint("sealed")));
    const auto log = [&] { return part<QTextEdit>(*window, "log_text")->toPlainText(); };
    // The sealed key's entry keeps no passphrase: said in the log, nothing asked after a read.
    QTRY_VERIFY(log().contains("Entry 3's SSH key needs its passphrase"));
    QVERIFY(prompts->secret_requests.isEmpty());
    QVERIFY(!log().contains("PRIVATE KEY"));

    if (how == "ctrl+l") {
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    } else if (how == "screen lock") {
        // The desktop's signal, as D-Bus delivers it.
        QVERIFY(QMetaObject::invokeMethod(part<VaultLocker>(*window, "locker"),
                                          "screen_saver_changed", Q_ARG(bool, true)));
    } else if (how == "close") {
        prompts->answers = {QMessageBox::Yes};
        part<QPushButton>(*window, "clear_data_btn")->click();
    } else {
        window.reset();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!agent->listed().contains(ours), 20000);
    if (window)
        QVERIFY(!window->vault()->is_open());
    QVERIFY(agent->listed().contains(theirs));
    QCOMPARE(run("ssh-add", {"-D"}, agent->env()).code, 0);
}

// The dialog of a key entry not marked: the key described as ssh-keygen does, "Add to SSH Agent"
// puts it in the agent (and it leaves with the window's other keys at the lock), the check box
// marks the entry in the open vault.
void TestSshAgentKeys::the_detail_dialog_adds_and_marks_the_key() {
    WindowHome home;
    const QString vault = home.file_path("vault.tsp");
    make_vault(home, vault);
    ScriptedPrompts* prompts = nullptr;
    MainUI window(test_window_options(prompts));
    QVERIFY(read_in_window(window));
    const QString key = fingerprint("not-marked");
    QString description;
    QString outcome;
    bool was_checked = true;
    prompts->dialog_handlers << [&](QDialog& d) {
        auto& dialog = static_cast<DecryptResultDialog&>(d);
        if (!dialog.ssh_row)
            return int(QDialog::Rejected);
        SshKeyRow& row = *dialog.ssh_row;
        [[maybe_unused]] const bool read =
            QTest::qWaitFor([&] { return row.description->text().contains("SHA256:"); }, 20000);
        description = row.description->text();
        was_checked = row.add_on_open->isChecked();
        row.add_btn->click();
        [[maybe_unused]] const bool added = QTest::qWaitFor(
            [&] { return row.outcome->text().contains("added to the agent"); }, 20000);
        outcome = row.outcome->text();
        row.add_on_open->setChecked(true);
        return int(QDialog::Accepted);
    };
    window.vault()->decrypt(window.vault()->current(), window.vault()->id_at(2));
    QTRY_VERIFY_WITH_TIMEOUT(prompts->dialog_handlers.isEmpty(), 20000);
    QCOMPARE(description, "SSH key: " + described(keys.filePath("not-marked") + ".pub"));
    QVERIFY(!was_checked);
    QVERIFY2(outcome.contains(key), qPrintable(outcome));
    QVERIFY(agent->listed().contains(key));
    QTRY_VERIFY(!window.vault()->busy());
    QVERIFY(window.vault()->modified());
    QVERIFY(
        entry_codec::adds_on_open(entry_codec::entries(*window.vault()->idle_document())->at(1)));

    part<VaultLocker>(window, "locker")->request(VaultLocker::Reason::Request);
    QTRY_VERIFY_WITH_TIMEOUT(!agent->listed().contains(key), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!agent->listed().contains(fingerprint("marked")), 20000);
}

namespace {

// Runs `act` on the detail dialog of entry `number` once it shows its key; `act` returns the
// dialog's result.
void on_dialog(ScriptedPrompts& prompts, const std::function<int(DecryptResultDialog&)>& act) {
    prompts.dialog_handlers << [act](QDialog& d) {
        auto& dialog = static_cast<DecryptResultDialog&>(d);
        if (!dialog.ssh_row ||
            !QTest::qWaitFor(
                [&] { return !dialog.ssh_row->description->text().contains("reading it"); }, 20000))
            return int(QDialog::Rejected);
        return act(dialog);
    };
}

const QString own_passphrase = QStringLiteral("own passphrase");

} // namespace

void TestSshAgentKeys::a_sealed_key_asks_for_its_passphrase_data() {
    // The answers to the passphrase questions in order; an empty one cancels.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("added");
    const QString wrong = QStringLiteral("not the passphrase");
    QTest::newRow("right at once") << QStringList{own_passphrase} << true;
    QTest::newRow("wrong, then right") << QStringList{wrong, wrong, own_passphrase} << true;
    QTest::newRow("cancelled") << QStringList{QString()} << false;
    QTest::newRow("wrong, then cancelled") << QStringList{wrong, QString()} << false;
}

// "Add to SSH Agent" on a key sealed with a passphrase the entry does not keep: the passphrase
// is asked for through the prompts, again with words when it is wrong, until it opens the key
// or the user stops; a stop adds nothing and says why.
void TestSshAgentKeys::a_sealed_key_asks_for_its_passphrase() {
    QFETCH(QStringList, answers);
    QFETCH(bool, added);
    WindowHome home;
    const QString vault = home.file_path("vault.tsp");
    make_vault(home, vault);
    ScriptedPrompts* prompts = nullptr;
    MainUI window(test_window_options(prompts));
    QVERIFY(read_in_window(window));
    const QString key = fingerprint("sealed");
    QVERIFY(!agent->listed().contains(key));
    for (const QString& answer : answers)
        prompts->secret_answers << (answer.isEmpty() ? std::nullopt
                                                     : std::optional<QString>(answer));
    QString outcome;
    QString description;
    on_dialog(*prompts, [&](DecryptResultDialog& dialog) {
        SshKeyRow& row = *dialog.ssh_row;
        description = row.description->text();
        row.add_btn->click();
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] { return row.add_btn->isEnabled() && !row.outcome->text().startsWith("Adding"); },
            20000);
        outcome = row.outcome->text();
        return int(QDialog::Accepted);
    });
    window.vault()->decrypt(window.vault()->current(), window.vault()->id_at(3));
    QTRY_VERIFY_WITH_TIMEOUT(prompts->dialog_handlers.isEmpty(), 20000);
    QVERIFY2(description.contains("passphrase of its own"), qPrintable(description));
    QCOMPARE(prompts->secret_requests.size(), answers.size());
    for (int i = 0; i < answers.size(); ++i)
        QCOMPARE(prompts->secret_requests[i].contains("does not open the key"),
                 i > 0 && !answers[i - 1].isEmpty());
    QCOMPARE(agent->listed().contains(key), added);
    QVERIFY2(outcome.contains(added ? key : QString("needs its passphrase")), qPrintable(outcome));
    const QString log = part<QTextEdit>(window, "log_text")->toPlainText();
    QVERIFY(!log.contains(own_passphrase) && !log.contains("not the passphrase"));
    part<VaultLocker>(window, "locker")->request(VaultLocker::Reason::Request);
    QTRY_VERIFY_WITH_TIMEOUT(!agent->listed().contains(key), 20000);
}

// The passphrase typed beside the key in the dialog's Editor is kept with "Save", sealed in
// the entry (never in the clear); after the next read the window adds the marked key with it,
// asking nothing.
void TestSshAgentKeys::a_kept_passphrase_is_saved_with_the_edit() {
    WindowHome home;
    const QString vault = home.file_path("vault.tsp");
    make_vault(home, vault);
    ScriptedPrompts* prompts = nullptr;
    MainUI window(test_window_options(prompts));
    QVERIFY(read_in_window(window));
    const QString key = fingerprint("sealed");
    bool shown = false;
    bool enabled_before_editing = true;
    on_dialog(*prompts, [&](DecryptResultDialog& dialog) {
        SshKeyRow& row = *dialog.ssh_row;
        shown = !row.passphrase->isHidden();
        enabled_before_editing = row.passphrase->isEnabled();
        if (!QTest::qWaitFor([&] { return dialog.edit_btn->isEnabled(); }, 20000))
            return int(QDialog::Rejected);
        dialog.edit_btn->click(); // Editor
        QTest::keyClicks(row.passphrase, own_passphrase);
        dialog.edit_btn->click(); // Save
        return int(QDialog::Accepted);
    });
    window.vault()->decrypt(window.vault()->current(), window.vault()->id_at(3));
    QTRY_VERIFY_WITH_TIMEOUT(prompts->dialog_handlers.isEmpty(), 20000);
    QVERIFY(shown);
    QVERIFY(!enabled_before_editing);
    QTRY_VERIFY(!window.vault()->busy());
    const StoredEntry entry = entry_codec::entries(*window.vault()->idle_document())->at(2);
    QVERIFY(entry_ssh::keeps_passphrase(entry));
    QVERIFY(!QString::fromStdString(entry.to_json().dump()).contains(own_passphrase));
    QCOMPARE(entry_ssh::kept_passphrase(*window.vault()->idle_document(), entry), own_passphrase);

    // The lock writes the change; the next read adds the key with the kept passphrase.
    part<VaultLocker>(window, "locker")->request(VaultLocker::Reason::Request);
    QTRY_VERIFY_WITH_TIMEOUT(!window.vault()->is_open() && !window.vault()->busy(), 20000);
    QVERIFY(!agent->listed().contains(key));
    QVERIFY(read_in_window(window));
    QTRY_VERIFY_WITH_TIMEOUT(agent->listed().contains(key), 20000);
    QVERIFY(prompts->secret_requests.isEmpty());
    const QString log = part<QTextEdit>(window, "log_text")->toPlainText();
    QVERIFY(!log.contains(own_passphrase));
    QVERIFY(!QString::fromLatin1(read_file(vault)).contains(own_passphrase));
    part<VaultLocker>(window, "locker")->request(VaultLocker::Reason::Request);
    QTRY_VERIFY_WITH_TIMEOUT(!agent->listed().contains(key), 20000);
}

// The check box changes the entry in the open vault at once; an edit typed in the dialog's
// Editor and not saved yet stays staged beside it, so the lock that follows keeps both.
void TestSshAgentKeys::a_mark_keeps_the_unsaved_edit() {
    WindowHome home;
    const QString vault = home.file_path("vault.tsp");
    make_vault(home, vault);
    ScriptedPrompts* prompts = nullptr;
    MainUI window(test_window_options(prompts));
    window.show();
    QVERIFY(read_in_window(window));
    bool staged_after_mark = false;
    on_dialog(*prompts, [&](DecryptResultDialog& dialog) {
        dialog.show();
        if (!QTest::qWaitForWindowActive(&dialog) ||
            !QTest::qWaitFor([&] { return dialog.edit_btn->isEnabled(); }, 20000))
            return int(QDialog::Rejected);
        dialog.edit_btn->click(); // Editor
        auto* account = qobject_cast<QLineEdit*>(dialog.result_table->cellWidget(0, 1));
        QTest::mouseClick(account, Qt::LeftButton);
        account->selectAll();
        QTest::keyClicks(account, "renamed deploy key");
        QTest::keyClick(account, Qt::Key_Return); // the edit ends: it is staged
        if (!QTest::qWaitFor([&] { return dialog.ssh_row->add_on_open->isEnabled(); }, 20000))
            return int(QDialog::Rejected);
        dialog.ssh_row->add_on_open->click();
        staged_after_mark = window.vault()->has_staged_edits();
        // The lock closes the dialog and applies what is staged.
        part<VaultLocker>(window, "locker")->request(VaultLocker::Reason::Request);
        return int(QDialog::Rejected);
    });
    window.vault()->decrypt(window.vault()->current(), window.vault()->id_at(2));
    QTRY_VERIFY_WITH_TIMEOUT(prompts->dialog_handlers.isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.vault()->is_open() && !window.vault()->busy(), 20000);
    QVERIFY(staged_after_mark);
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    const StoredEntry& entry = entry_codec::entries(*sink.document)->at(1);
    QCOMPARE(entry_codec::decode(entry).account, QStringLiteral("renamed deploy key"));
    QVERIFY(entry_codec::adds_on_open(entry));
}

void TestSshAgentKeys::no_agent_is_said_in_the_log() {
    WindowHome home;
    const QString vault = home.file_path("vault.tsp");
    make_vault(home, vault);
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(keys.filePath("no-agent.sock")));
    ScriptedPrompts* prompts = nullptr;
    MainUI window(test_window_options(prompts));
    QVERIFY(read_in_window(window));
    QTRY_VERIFY(part<QTextEdit>(window, "log_text")
                    ->toPlainText()
                    .contains("SSH keys were not added to the agent"));
    qputenv("SSH_AUTH_SOCK", agent->socket.toUtf8());
}

QTEST_MAIN(TestSshAgentKeys)
#include "tst_ssh_agent_keys.moc"
