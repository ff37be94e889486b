// Locking the window's vault: on request, when idle, on the desktop's screen lock and before
// sleep; unsaved changes written first, nothing of the vault or its key kept afterwards.
#include "app/ClipboardClearer.h"
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/KeyCache.h"
#include "vault/VaultFile.h"
#include "views/DecryptResultDialog.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

class TestLock : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lock_writes_then_forgets_the_vault_and_its_key();
    void a_failed_write_keeps_the_vault_open();
    void idle_lock_is_a_setting_of_its_own();
    void desktop_signals_lock_data();
    void desktop_signals_lock();

private:
    std::unique_ptr<WindowHome> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<MainUI> window;

    // A window with the vault (custom key pair) read and one entry added, not yet saved.
    MainUI& open_changed_vault();
    static QString log_of(const MainUI& w) { return part<QTextEdit>(w, "log_text")->toPlainText(); }
};

void TestLock::init() {
    home = std::make_unique<WindowHome>();
    vault = home->file_path("vault.tsp");
    home->guide_done();
    home->configure(vault, test_keys::custom_private(), test_keys::custom_public());
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::custom_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::custom_public());
}

void TestLock::cleanup() {
    window.reset();
    home.reset();
}

MainUI& TestLock::open_changed_vault() {
    window = std::make_unique<MainUI>(test_window_options(prompts));
    MainUI& w = *window;
    w.vault()->set_passphrase(test_keys::custom_passphrase);
    [[maybe_unused]] const bool read = read_in_window(w);
    w.vault()->add("bob", "bob secret", "---", "---", {});
    [[maybe_unused]] const bool added =
        QTest::qWaitFor([&] { return w.vault()->modified() && !w.vault()->busy(); }, 20000);
    return w;
}

void TestLock::lock_writes_then_forgets_the_vault_and_its_key() {
    MainUI& w = open_changed_vault();
    QVERIFY(w.vault()->modified());
    QVERIFY(w.vault()->keys().kept());
    // An open detail dialog and a copy of the program's on the clipboard.
    DecryptResult record{{"account", "alice"}, {"password", "alice secret"}, {"enabled", "True"}};
    auto* detail = new DecryptResultDialog(record, EntryId{1}, *w.vault(), *prompts, &w);
    detail->show();
    QVERIFY(prompts->copy_text("alice secret"));

    QCOMPARE(part<QAction>(w, "lock_action")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    part<QAction>(w, "lock_action")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(log_of(w).contains("Vault locked on request"), 20000);
    QVERIFY(log_of(w).indexOf("Password file writing completed") <
            log_of(w).indexOf("Vault locked on request"));
    QCOMPARE(part<QLabel>(w, "status_label")->text(), QStringLiteral("Vault locked"));
    QVERIFY(!w.vault()->is_open());
    QVERIFY(!w.vault()->document());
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
    QCOMPARE((*read.document)["cip_list"].size(), size_t(2));

    // Read asks for the passphrase the lock dropped; cancelling reads nothing.
    part<QPushButton>(w, "decrypt_file_btn")->click();
    QCOMPARE(prompts->secret_requests.size(), 1);
    QVERIFY(prompts->secret_requests.first().startsWith("Key Passphrase|"));
    QVERIFY(!w.vault()->busy() && !w.vault()->is_open());
    prompts->secret_answers = {test_keys::custom_passphrase};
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
    part<VaultLocker>(w, "locker")->set_minute(std::chrono::milliseconds(40));
    five->trigger();
    const Json saved =
        Json::parse(read_file(home->settings_folder() + "/config.json").toStdString());
    QCOMPARE(saved["lock_idle_minutes"], Json(5));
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
        QTest::qWait(200);
        QVERIFY(!log_of(w).contains("Vault locked"));
        QVERIFY(w.vault()->is_open());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(log_of(w).contains(line), 20000);
    QVERIFY(!w.vault()->is_open());
}

QTEST_MAIN(TestLock)
#include "tst_lock.moc"
