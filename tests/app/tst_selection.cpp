// The X11 selection (what a middle click pastes) on a real X screen: text selected in the window
// stays readable there, served by the window, until the vault closes or locks.
#include "app/MainUI.h"
#include "app/VaultLocker.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/file/VaultFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestSelection : public QObject {
    Q_OBJECT
private slots:
    void selected_text_is_let_go_when_the_vault_closes_data();
    void selected_text_is_let_go_when_the_vault_closes();
};

// Both ways of ending access to the vault run through the same test body, and both must give up
// the selection.
void TestSelection::selected_text_is_let_go_when_the_vault_closes_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("lock") << "lock";
    QTest::newRow("Close") << "close";
}

void TestSelection::selected_text_is_let_go_when_the_vault_closes() {
    QFETCH(QString, how);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("This display has no selection (run under X)");
    // The home, its settings and a vault with one entry have to exist before MainUI is built,
    // since the window then reads this vault.
    WindowHome home;
    home.guide_done();
    const QString vault = home.file_path("vault.tsp");
    home.configure(vault, test_keys::default_private(), test_keys::default_public());
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());

    // Filled in by test_window_options(), so it may be used only after the window's construction
    // below.
    ScriptedPrompts* prompts = nullptr;
    MainUI w(test_window_options(prompts));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(read_in_window(w));
    auto* account = part<QLineEdit>(w, "account_input");
    account->setText("typed account name");
    account->setFocus();
    QTest::keyClick(account, Qt::Key_A, Qt::ControlModifier); // as typed: Ctrl+A
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("typed account name"));
    // Ownership is checked while the text is selected, so that its loss at the end means
    // something.
    QVERIFY(clipboard->ownsSelection());

    if (how == "lock") {
        part<VaultLocker>(w, "locker")->request(VaultLocker::Reason::ScreenLock);
    } else {
        // Closing asks a question first, so the answer is queued before the click; the lock
        // request needs none.
        prompts->answers = {QMessageBox::Yes};
        part<QPushButton>(w, "clear_data_btn")->click();
    }
    // Closing may still be under way when the call returns, so the test waits until the vault is
    // neither open nor busy.
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->is_open() && !w.vault()->busy(), 20000);
    QTRY_VERIFY(clipboard->text(QClipboard::Selection).isEmpty());
    // Empty text alone would also fit a window that still owns an empty selection.
    QVERIFY(!clipboard->ownsSelection());
}

QTEST_MAIN(TestSelection)
#include "tst_selection.moc"
