// Tools, "Password Health Report" in the window: the report, a double-click, and a lock or a
// Close that comes while the check runs.
#include "app/MainUI.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "tools/PasswordHealthDialog.h"
#include "vault/file/VaultFile.h"
#include "views/DecryptResultDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

// Opens the password health report on a vault of four entries, one of them disabled, and checks
// its counts, its rows and what happens when the vault goes away under it. Dialogs are played by
// the functions queued in prompts->dialog_handlers: a handler acts as the user and returns the
// dialog's result code. They are queued before open_report() in the order the dialogs will open,
// and the report's handler lets events run, so detail dialogs open while it is still at work.
// init() leaves the vault read and the list of shown boxes empty.
class TestHealthReport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void report_counts_lists_and_opens_entries();
    void a_lock_or_close_during_the_check_shows_nothing_data();
    void a_lock_or_close_during_the_check_shows_nothing();
    void without_a_vault_it_says_so();

private:
    std::unique_ptr<WindowHome> home;
    std::unique_ptr<MainUI> window;
    ScriptedPrompts* prompts = nullptr;
    QString log() const { return part<QTextEdit>(*window, "log_text")->toPlainText(); }
    // Finds the menu entry by its exact text. The trigger comes back after the report's handler
    // has finished, which is why tests check its results straight after this call.
    void open_report() {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->text() == QLatin1String("Password Health Report"))
                return a->trigger();
        QFAIL("no Password Health Report action");
    }
    void read_vault() { QVERIFY(read_in_window(*window)); }
};

// alice and carol share "qwerty", bob has a long mixed password and dave has "123456". Entry 4,
// dave, is then disabled, so a default report covers three entries: two weak, the same two reused
// as one group, and one left out.
void TestHealthReport::init() {
    home = std::make_unique<WindowHome>();
    home->guide_done();
    const QString vault = home->file_path("v.tsp");
    home->configure(vault, test_keys::default_private(), test_keys::default_public());
    RecordingSink sink;
    auto doc = vault_ops::new_document();
    vault_ops::add_password(sink, doc, "alice", "qwerty", "Mail", "---");
    vault_ops::add_password(sink, doc, "bob", "vX9#qL2$wR7!tB4%zN", "Bank", "---");
    vault_ops::add_password(sink, doc, "carol", "qwerty", "Shop", "---");
    vault_ops::add_password(sink, doc, "dave", "123456", "Forum", "---");
    vault_ops::enable_password(sink, doc, "4", "0");
    vault_file::write_password(sink, doc, vault, test_keys::default_public());
    window = std::make_unique<MainUI>(test_window_options(prompts));
    read_vault();
    prompts->shown.clear();
}

void TestHealthReport::cleanup() {
    window.reset();
    home.reset();
}

void TestHealthReport::report_counts_lists_and_opens_entries() {
    QStringList opened;
    prompts->dialog_handlers << [&](QDialog& d) {
        auto& report = dynamic_cast<PasswordHealthDialog&>(d);
        // The checking macros leave by a bare return, which a handler returning int cannot
        // contain. Inside this void function a failed check ends just the checks, and the handler
        // still returns a code that closes the report.
        [&] {
            // The check runs in the background and the label reads "Checking" until it is done, so
            // the prefix "Checked" marks the end.
            QTRY_VERIFY_WITH_TIMEOUT(report.counts_label->text().startsWith("Checked"), 20000);
            QCOMPARE(report.counts_label->text(),
                     QStringLiteral("Checked 3 entries: 2 weak, 2 reused (in 1 group), 0 old; "
                                    "1 disabled left out"));
            QCOMPARE(report.findings_table->rowCount(), 2);
            // Row 1 is the second finding: alice comes first, and bob has none.
            QCOMPARE(report.findings_table->item(1, 1)->text(), QStringLiteral("carol"));
            QVERIFY(report.findings_table->item(1, 3)->text().contains("group 1"));
            // The disabled entry when asked for.
            report.disabled_check->setChecked(true);
            // The label already starts with "Checked" from the first run, so the wait has to
            // include the new count. dave's weak password brings the third row.
            QTRY_VERIFY_WITH_TIMEOUT(report.counts_label->text().startsWith("Checked 4"), 20000);
            QCOMPARE(report.findings_table->rowCount(), 3);
            // A double-click opens the entry of its row in the detail dialog.
            emit report.findings_table->cellDoubleClicked(1, 2);
            // The detail dialog's handler, queued below, adds the account to opened.
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
            // Enter on a row opens its entry as well, and the report stays open.
            report.show();
            // Key presses go to the widget with the focus, and that needs an active window.
            QApplication::setActiveWindow(&report);
            report.findings_table->setFocus();
            report.findings_table->setCurrentCell(1, 1);
            QTest::keyClick(report.findings_table, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 20000);
            QVERIFY(report.isVisible());
        }();
        return int(QDialog::Accepted);
    };
    // Two handlers wait behind the report's, one for the double-click and one for the Enter key.
    // Each notes the account it was given and closes its dialog.
    for (int i = 0; i < 2; ++i)
        prompts->dialog_handlers << [&](QDialog& d) {
            opened << dynamic_cast<DecryptResultDialog&>(d).result.account;
            return int(QDialog::Rejected);
        };
    open_report();
    QCOMPARE(prompts->dialogs_run,
             QStringList({"PasswordHealthDialog", "DecryptResultDialog", "DecryptResultDialog"}));
    QCOMPARE(opened, (QStringList{"carol", "carol"}));
    QVERIFY(log().contains("Checked 3 entries"));
    QVERIFY(!log().contains("qwerty"));
}

void TestHealthReport::a_lock_or_close_during_the_check_shows_nothing_data() {
    QTest::addColumn<bool>("lock");
    QTest::newRow("lock") << true;
    QTest::newRow("close") << false;
}

// The vault is taken away from inside the report's handler, while the dialog is open. Both ways
// must close the report, say so in the log and leave the window able to run another one.
void TestHealthReport::a_lock_or_close_during_the_check_shows_nothing() {
    QFETCH(bool, lock);
    PasswordHealthDialog* shown = nullptr;
    prompts->dialog_handlers << [&](QDialog& d) {
        shown = &dynamic_cast<PasswordHealthDialog&>(d);
        [&] {
            // The check has been asked for and has not ended: the vault goes now.
            QVERIFY(shown->counts_label->text().startsWith("Checking"));
            if (lock) {
                part<VaultLocker>(*window, "locker")->request(VaultLocker::Reason::Idle);
            } else {
                // The answer is queued before the call, as the close asks at once.
                prompts->answers << QMessageBox::Yes; // "Confirm Close"
                window->clear_password_data();
            }
            // This wait also runs the event loop, in which the lock or the close gets done.
            QTRY_VERIFY_WITH_TIMEOUT(!window->vault()->busy() && !window->vault()->has_document(),
                                     20000);
            // The handler has not closed the dialog itself, so this result comes from the window.
            QCOMPARE(shown->result(), int(QDialog::Rejected));
            // Events that were still due (the check's end) change nothing; a lock stops the
            // check before it shows anything (a Close waits for it to end). The check's end ran
            // before the session fell idle; what it posted runs here.
            QCoreApplication::sendPostedEvents();
            if (lock)
                QVERIFY(shown->counts_label->text().startsWith("Checking"));
        }();
        // Passes on the result the window set, in place of a code of the handler's own.
        return shown->result();
    };
    open_report();
    QVERIFY(shown == nullptr || prompts->dialogs_run == QStringList{"PasswordHealthDialog"});
    QVERIFY(log().contains("The health report was closed: the password file was closed or "
                           "locked meanwhile"));
    // Not checked for a close, which lets the check run to its end first.
    if (lock)
        QVERIFY(!log().contains("Checked 3 entries"));
    // The next report of a vault read again runs as before.
    read_vault();
    prompts->dialog_handlers << [&](QDialog& d) {
        auto& report = dynamic_cast<PasswordHealthDialog&>(d);
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(report.counts_label->text().startsWith("Checked 3"), 20000);
        }();
        return int(QDialog::Accepted);
    };
    open_report();
}

void TestHealthReport::without_a_vault_it_says_so() {
    prompts->answers << QMessageBox::Yes; // "Confirm Close"
    window->clear_password_data();
    QTRY_VERIFY_WITH_TIMEOUT(!window->vault()->has_document(), 20000);
    // Forgets the "Confirm Close" box, so that the warning is the one title left to compare.
    prompts->shown.clear();
    open_report();
    QVERIFY(prompts->dialogs_run.isEmpty());
    QCOMPARE(prompts->titles(), QStringList{"Warning"});
    QCOMPARE(prompts->last()->text, QStringLiteral("Please read the password file first"));
}

QTEST_MAIN(TestHealthReport)
#include "tst_health_report.moc"
