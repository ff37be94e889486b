// Locking the window's vault: on request, when idle, on the desktop's screen lock and before
// sleep; unsaved changes written first, nothing of the vault or its key kept afterwards.
#include "LockFixture.h"
#include "app/ClipboardClearer.h"
#include "app/MainUI.h"
#include "common/ManualClock.h"
#include "common/PassphraseScript.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/crypto/KeyCache.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultSession.h"
#include "vault/storage/VaultLock.h"
#include "views/DecryptResultDialog.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

using namespace std::chrono_literals;

class TestLock : public QObject, private LockFixture {
    Q_OBJECT
private slots:
    void init() { set_up(); }
    void cleanup() { tear_down(); }
    void lock_writes_then_forgets_the_vault_and_its_key();
    void a_failed_write_keeps_the_vault_open();
    void idle_lock_is_a_setting_of_its_own();
    void desktop_signals_lock_data();
    void desktop_signals_lock();
    void an_edit_left_in_the_detail_dialog_data();
    void an_edit_left_in_the_detail_dialog();
    void an_edit_thrown_away_stays_away_data();
    void an_edit_thrown_away_stays_away();
    void a_lock_during_a_write_locks();
    void a_lock_never_waits_on_a_question();
    void a_second_lock_keeps_the_first_kept_changes();
    void a_lock_that_closes_an_entry_comes_after_it_in_the_log();
    void kept_changes_deleted_or_taken_back_data();
    void kept_changes_deleted_or_taken_back();
};

void TestLock::lock_writes_then_forgets_the_vault_and_its_key() {
    MainUI& w = open_changed_vault();
    QVERIFY(w.vault()->modified());
    QVERIFY(w.vault()->keys().kept());
    // An open detail dialog and a copy of the program's on the clipboard.
    DecryptResult record;
    record.account = "alice";
    record.password = "alice secret";
    record.status = EntryStatus::Enabled;
    auto* detail = new DecryptResultDialog(record, w.vault()->id_at(1), *w.vault(), *prompts, &w);
    detail->show();
    QVERIFY(prompts->copy_text("alice secret"));

    QCOMPARE(part<QAction>(w, "lock_action")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    part<QAction>(w, "lock_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(log_of(w).contains("Vault locked on request"), 20000);
    QVERIFY(log_of(w).indexOf("Password file writing completed") <
            log_of(w).indexOf("Vault locked on request"));
    QCOMPARE(part<QLabel>(w, "status_label")->text(), QStringLiteral("Vault locked"));
    QVERIFY(!w.vault()->is_open());
    QVERIFY(!w.vault()->has_document());
    QVERIFY(!w.vault()->modified());
    QVERIFY(!w.vault()->passphrase());
    QVERIFY(!w.vault()->keys().kept());
    QCOMPARE(part<QTableView>(w, "password_table")->model()
                 ? part<QTableView>(w, "password_table")->model()->rowCount()
                 : 0,
             0);
    QTRY_VERIFY(!detail->isVisible());
    QCOMPARE(detail->QDialog::result(), int(QDialog::Rejected));
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());

    // The changes are in the file.
    RecordingSink read;
    vault_file::read_password(read, vault, test_keys::custom_private(),
                              test_keys::custom_passphrase);
    QCOMPARE(read.document->entry_count(), size_t(2));

    // Read asks for the passphrase the lock dropped; cancelling reads nothing.
    PassphraseScript script(w);
    part<QPushButton>(w, "decrypt_file_btn")->click();
    QTRY_COMPARE(script.asked.size(), 1);
    QVERIFY(script.asked.first().startsWith("The vault was locked."));
    QTRY_VERIFY(part<QWidget>(w, "unlock_row")->isHidden());
    QVERIFY(!w.vault()->busy() && !w.vault()->is_open());
    script.answers = {test_keys::custom_passphrase};
    part<QPushButton>(w, "decrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.vault()->is_open() && !w.vault()->busy(), 20000);
    QCOMPARE(part<QTableView>(w, "password_table")->model()->rowCount(), 2);
}

void TestLock::a_failed_write_keeps_the_vault_open() {
    MainUI& w = open_changed_vault();
    // The public key has gone missing since the read: the changes cannot be written.
    w.vault()->set_paths(vault, test_keys::custom_private(), home->file_path("gone.tspem"));
    part<QAction>(w, "lock_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(log_of(w).contains("The vault was not locked"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy(), 20000);
    QVERIFY(!log_of(w).contains("Vault locked"));
    QCOMPARE(part<QLabel>(w, "status_label")->text(), QStringLiteral("Vault not locked"));
    QVERIFY(w.vault()->is_open() && w.vault()->modified());
    QVERIFY(w.vault()->passphrase());
}

void TestLock::idle_lock_is_a_setting_of_its_own() {
    MainUI& w = open_changed_vault();
    QAction* five = nullptr;
    QStringList choices;
    for (QAction* a : part<QMenu>(w, "lock_idle_menu")->actions()) {
        choices << a->text();
        if (a->text() == "After 5 Minutes")
            five = a;
    }
    QCOMPARE(choices, QStringList({"Off", "After 5 Minutes", "After 10 Minutes", "After 15 Minutes",
                                   "After 30 Minutes", "After 60 Minutes"}));
    QVERIFY(part<QMenu>(w, "lock_idle_menu")->actions().first()->isChecked()); // off by default
    five->trigger();
    const Json saved =
        Json::parse(read_file(home->settings_folder() + "/config.json").toStdString());
    QCOMPARE(saved["lock_idle_minutes"], Json(5));
    // Input restarts the wait: the lock comes five minutes after the last key, not before.
    clock.advance(4min);
    QTest::keyClick(&w, Qt::Key_Shift);
    clock.advance(5min - 1ms);
    QVERIFY(!log_of(w).contains("Vault locked"));
    QVERIFY(w.vault()->is_open());
    clock.advance(1ms);
    QTRY_VERIFY_WITH_TIMEOUT(log_of(w).contains("Vault locked after 5 minutes without input"),
                             20000);
    QVERIFY(!w.vault()->is_open());

    // The next window starts with the setting.
    window.reset();
    window = std::make_unique<MainUI>(test_window_options(prompts));
    QCOMPARE(part<VaultLocker>(*window, "locker")->idle_minutes(), 5);
}

void TestLock::desktop_signals_lock_data() {
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<bool>("argument");
    QTest::addColumn<QString>("line");
    QTest::newRow("screen saver on")
        << QByteArray("screen_saver_changed") << true << "Vault locked: the screen was locked";
    QTest::newRow("session locked")
        << QByteArray("session_locked") << false << "Vault locked: the screen was locked";
    QTest::newRow("going to sleep") << QByteArray("preparing_for_sleep") << true
                                    << "Vault locked: the computer is going to sleep";
    QTest::newRow("screen saver off") << QByteArray("screen_saver_changed") << false << "";
    QTest::newRow("woken up") << QByteArray("preparing_for_sleep") << false << "";
}

void TestLock::desktop_signals_lock() {
    QFETCH(QByteArray, slot);
    QFETCH(bool, argument);
    QFETCH(QString, line);
    MainUI& w = open_changed_vault();
    // As the desktop's D-Bus signals arrive.
    if (slot == "session_locked")
        QVERIFY(QMetaObject::invokeMethod(part<VaultLocker>(w, "locker"), slot.constData()));
    else
        QVERIFY(QMetaObject::invokeMethod(part<VaultLocker>(w, "locker"), slot.constData(),
                                          Q_ARG(bool, argument)));
    if (line.isEmpty()) {
        // A lock would have begun in the call: the list hidden, the lock under way.
        QVERIFY(!w.vault()->lock_pending());
        QVERIFY(part<QTableView>(w, "password_table")->model()->rowCount() > 0);
        QVERIFY(!log_of(w).contains("Vault locked"));
        QVERIFY(w.vault()->is_open());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(log_of(w).contains(line), 20000);
    QVERIFY(!w.vault()->is_open());
}

void TestLock::an_edit_left_in_the_detail_dialog_data() {
    QTest::addColumn<bool>("finished"); // the edit was finished (Tab) before the close
    QTest::addColumn<bool>("by_lock");  // a lock closed the dialog, not the user
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::newRow("finished, then a lock") << true << true << "alice2"
                                           << "new secret";
    QTest::newRow("still typing, then a lock") << false << true << "alice2"
                                               << "new secret";
    // The user's own close saves nothing, as before.
    QTest::newRow("finished, then the user's close") << true << false << "alice"
                                                     << "alice secret";
}

void TestLock::an_edit_left_in_the_detail_dialog() {
    QFETCH(bool, finished);
    QFETCH(bool, by_lock);
    QFETCH(QString, account);
    QFETCH(QString, password);
    MainUI& w = open_changed_vault();
    prompts->dialog_handlers = {[&](QDialog& dialog) {
        auto& detail = static_cast<DecryptResultDialog&>(dialog);
        detail.toggle_edit_mode();
        const QList<QPair<int, QString>> typed = {{0, "alice2"}, {1, "new secret"}};
        for (const auto& [row, text] : typed) {
            auto* field = qobject_cast<QLineEdit*>(detail.result_table->cellWidget(row, 1));
            field->setText(text);
            if (finished)
                emit field->editingFinished();
        }
        if (finished)
            [&] { QCOMPARE(w.windowTitle(), QStringLiteral("Tessarin v7.2.3 - [Unsaved]")); }();
        if (by_lock)
            lock(w); // while the dialog is open
        else
            detail.reject();
        return detail.QDialog::result();
    }};
    w.on_password_double_clicked(part<QTableView>(w, "password_table")->model()->index(0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run.size(), 1, 20000);
    if (!by_lock)
        lock(w);
    QTRY_VERIFY_WITH_TIMEOUT(log_of(w).contains("Vault locked after"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    QVERIFY(!prompts->titles().contains("Password Decryption Failed"));
    QCOMPARE(entry_in(vault, 1), std::make_pair(account, password));
    QCOMPARE(accounts_in(vault).size(), 2); // bob, added before, was written too
    QCOMPARE(log_of(w).contains("The changes made in an open entry were applied before the lock"),
             by_lock);
    // The entry was decrypted when it was shown, never after the lock that closed it.
    const int decrypted = log_of(w).indexOf("Decryption completed: alice");
    QVERIFY(decrypted >= 0);
    QVERIFY2(decrypted < log_of(w).indexOf("Vault locked after"), qPrintable(log_of(w)));
    QVERIFY(log_of(w).contains("Unsaved changes were written before the lock"));
}

void TestLock::an_edit_thrown_away_stays_away_data() {
    QTest::addColumn<int>("row"); // of the detail dialog's table
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("how"); // the user closes the dialog
    for (const auto& [row, field] : {std::pair<int, QString>{2, "purpose"}, {1, "password"}})
        for (const char* how : {"Escape", "close button", "Enter then Escape"})
            QTest::addRow("%s, %s", qPrintable(field), how) << row << field << QString(how);
}

// The user types into a field of the detail dialog and closes it without "Save"; a lock that
// follows writes the vault without the thrown-away text, and says nothing of an open entry.
void TestLock::an_edit_thrown_away_stays_away() {
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QString, how);
    const QString before = field_in(vault, 1, field);
    MainUI& w = open_changed_vault();
    w.show();
    prompts->dialog_handlers = {[&](QDialog& dialog) {
        auto& detail = static_cast<DecryptResultDialog&>(dialog);
        detail.show();
        // Editor waits for the decryption's task to end.
        if (!QTest::qWaitForWindowActive(&detail) ||
            !QTest::qWaitFor([&] { return detail.edit_btn->isEnabled(); }, 20000))
            return -1;
        detail.edit_btn->click();
        auto* edit = qobject_cast<QLineEdit*>(detail.result_table->cellWidget(row, 1));
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, "thrown away");
        if (how == "Enter then Escape")
            QTest::keyClick(edit, Qt::Key_Return);
        if (how == "close button")
            detail.close();
        else
            QTest::keyClick(edit, Qt::Key_Escape);
        return detail.isVisible() ? -1 : detail.QDialog::result();
    }};
    w.on_password_double_clicked(part<QTableView>(w, "password_table")->model()->index(0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run.size(), 1, 20000);
    QVERIFY(prompts->dialog_handlers.isEmpty());
    QVERIFY(!w.vault()->has_staged_edits());
    lock(w);
    QTRY_VERIFY_WITH_TIMEOUT(log_of(w).contains("Vault locked after"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    QVERIFY(!log_of(w).contains("The changes made in an open entry were applied"));
    QCOMPARE(field_in(vault, 1, field), before);
    QCOMPARE(accounts_in(vault), QStringList({"alice", "bob"}));
}

// A lock asked for while Save's write waits for another writer: it waits for the write, then
// locks; no error, and the key is gone.
void TestLock::a_lock_during_a_write_locks() {
    MainUI& w = open_changed_vault();
    auto other_writer = std::make_unique<VaultLock>(vault);
    part<QPushButton>(w, "encrypt_file_btn")->click();
    QVERIFY(w.vault()->busy());
    part<QAction>(w, "lock_action")->trigger();
    QVERIFY(part<QTableView>(w, "password_table")->model()->rowCount() == 0); // hidden at once
    // The write waits on the other writer's lock (its lock file open beside the test's).
    QTRY_COMPARE(descriptors_open_on(VaultLock::lock_path(vault)), 2);
    other_writer.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    QVERIFY2(prompts->shown.isEmpty(), qPrintable(prompts->titles().join(", ")));
    QVERIFY(log_of(w).contains("Vault locked on request"));
    QVERIFY(log_of(w).contains("Password file writing completed"));
    QVERIFY(!log_of(w).contains("not locked"));
    QVERIFY(!log_of(w).contains("Error:"));
    QVERIFY(!w.vault()->is_open() && !w.vault()->has_document());
    QVERIFY(!w.vault()->keys().kept());
    QVERIFY(!w.vault()->passphrase());
    QCOMPARE(accounts_in(vault), QStringList({"alice", "bob"}));
}

// Another program changed the file: the lock asks nothing, closes at once and keeps the changes
// beside the vault; the next Read offers them back, and Save asks before it replaces the file.
void TestLock::a_lock_never_waits_on_a_question() {
    MainUI& w = open_changed_vault();
    another_program_adds("zoe", "zoe secret");
    lock(w);
    // Closed and hidden before anything was written, without a question.
    QVERIFY(!w.vault()->is_open() && !w.vault()->has_document());
    QCOMPARE(part<QTableView>(w, "password_table")->model()->rowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    QVERIFY2(prompts->shown.isEmpty(), qPrintable(prompts->titles().join(", ")));
    QCOMPARE(VaultSession::recovery_files(vault).size(), 1);
    const QString kept = VaultSession::recovery_files(vault).first();
    QVERIFY(log_of(w).contains("they were kept in " + kept));
    QCOMPARE(accounts_in(vault), QStringList({"alice", "zoe"})); // the other program's file
    QCOMPARE(accounts_in(kept), QStringList({"alice", "bob"}));
    QCOMPARE(QFileInfo(kept).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFileDevice::Permissions());

    // Read offers them back: "Open Them".
    PassphraseScript script(w);
    script.answers = {test_keys::custom_passphrase};
    prompts->choices = {0};
    part<QPushButton>(w, "decrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.vault()->modified() && !w.vault()->busy(), 20000);
    QVERIFY(prompts->titles().contains("Recovered Changes"));
    QCOMPARE(part<QTableView>(w, "password_table")->model()->rowCount(), 2);
    QCOMPARE(w.windowTitle(), QStringLiteral("Tessarin v7.2.3 - [Unsaved]"));
    // Save asks before it replaces what the other program wrote; Overwrite.
    prompts->choices = {0};
    part<QPushButton>(w, "encrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->has_document() && !w.vault()->busy(), 20000);
    QVERIFY(prompts->titles().contains("Password File Changed"));
    QCOMPARE(accounts_in(vault), QStringList({"alice", "bob"}));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(kept), 20000); // it has served
}

// Kept changes left for later are never replaced by the next lock's.
void TestLock::a_second_lock_keeps_the_first_kept_changes() {
    MainUI& w = open_changed_vault(); // bob, unsaved
    another_program_adds("zoe", "secret");
    lock(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    // Read, keep the kept changes for later, change something else, and lock again.
    PassphraseScript script(w);
    script.answers = {test_keys::custom_passphrase};
    prompts->choices = {1}; // Keep for Later
    part<QPushButton>(w, "decrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.vault()->is_open() && !w.vault()->busy(), 20000);
    w.vault()->add(w.vault()->current(), "carl", "carl secret", "---", "---", {});
    QTRY_VERIFY_WITH_TIMEOUT(w.vault()->modified() && !w.vault()->busy(), 20000);
    another_program_adds("yves", "secret");
    lock(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    const QStringList kept = VaultSession::recovery_files(vault);
    QCOMPARE(kept.size(), 2);
    QCOMPARE(accounts_in(kept.first()), QStringList({"alice", "bob"}));
    QCOMPARE(accounts_in(kept.last()), QStringList({"alice", "zoe", "carl"}));
    QCOMPARE(accounts_in(vault), QStringList({"alice", "zoe", "yves"}));
}

// Nothing unsaved: the lock ends at once, inside the entry's dialog. The log says the entry was
// decrypted, then locked, never the other way round.
void TestLock::a_lock_that_closes_an_entry_comes_after_it_in_the_log() {
    window = std::make_unique<MainUI>(test_window_options(prompts));
    MainUI& w = *window;
    w.vault()->set_passphrase(test_keys::custom_passphrase);
    QVERIFY(read_in_window(w));
    prompts->dialog_handlers = {[&](QDialog& dialog) {
        // As under exec(): the decrypting task ends while the entry is shown.
        [[maybe_unused]] const bool ended =
            QTest::qWaitFor([&] { return !w.vault()->busy(); }, 20000);
        lock(w);
        return dialog.result();
    }};
    w.on_password_double_clicked(part<QTableView>(w, "password_table")->model()->index(0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(prompts->dialogs_run.size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    const QString log = log_of(w);
    const int decrypted = log.indexOf("Decryption completed: alice");
    QVERIFY2(decrypted >= 0 && decrypted < log.indexOf("Vault locked"), qPrintable(log));
}

void TestLock::kept_changes_deleted_or_taken_back_data() {
    QTest::addColumn<int>("choice"); // at "Recovered Changes": 0 Open Them, 2 Delete
    QTest::newRow("deleted") << 2;
    QTest::newRow("taken back, then locked again") << 0;
}

// Deleting kept changes leaves the open vault's status line alone; changes taken back and kept
// again by the next lock live in one file, the newest, never twice.
void TestLock::kept_changes_deleted_or_taken_back() {
    QFETCH(int, choice);
    MainUI& w = open_changed_vault(); // bob, unsaved
    another_program_adds("zoe", "zoe secret");
    lock(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    const QStringList first = VaultSession::recovery_files(vault);
    QCOMPARE(first.size(), 1);

    PassphraseScript script(w);
    script.answers = {test_keys::custom_passphrase};
    prompts->choices = {choice};
    part<QPushButton>(w, "decrypt_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(prompts->titles().contains("Recovered Changes"), 20000);
    auto* status = part<QLabel>(w, "status_label");
    if (choice == 2) {
        QTRY_VERIFY_WITH_TIMEOUT(log_of(w).contains("Recovered changes removed"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy(), 20000);
        QVERIFY(w.vault()->is_open());
        QVERIFY(VaultSession::recovery_files(vault).isEmpty());
        QVERIFY2(status->text() != "Vault locked" && status->text() != "Password data closed",
                 qPrintable(status->text()));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.vault()->modified() && !w.vault()->busy(), 20000);
    w.vault()->add(w.vault()->current(), "carl", "carl secret", "---", "---", {});
    QTRY_COMPARE_WITH_TIMEOUT(part<QTableView>(w, "password_table")->model()->rowCount(), 3, 20000);
    lock(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(first.first()), 20000);
    const QStringList kept = VaultSession::recovery_files(vault);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(accounts_in(kept.first()), QStringList({"alice", "bob", "carl"}));
    QCOMPARE(accounts_in(vault), QStringList({"alice", "zoe"}));
}

QTEST_MAIN(TestLock)
#include "tst_lock.moc"
