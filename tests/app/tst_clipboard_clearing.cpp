/*
 * Exercises the window's automatic clipboard clearing through its action, its saved setting and a
 * generator dialog's Copy buttons, with a manually advanced clock in place of real waiting. Each
 * run gets its own HOME directory, so a setting saved by one window is seen by the next window of
 * that run and by no other run. Qt calls init and cleanup around each data row as well, which lets
 * every row start from the default setting and an empty clipboard.
 */
#include "app/ClipboardClearer.h"
#include "app/MainUI.h"
#include "common/ManualClock.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "tools/AdvancedPasswordGenerationDialog.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

using namespace std::chrono_literals;

class TestClipboardClearing : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void off_by_default_and_remembered();
    void clears_only_what_the_program_copied_data();
    void clears_only_what_the_program_copied();

private:
    std::unique_ptr<QTemporaryDir> home;
    QString settings_file() const { return home->path() + "/.config/tessarin/config.json"; }
};

// HOME must point to the new directory before a test makes its window, or the window would not use
// the settings file checked here. The clipboard outlives a test, so text left by the previous row
// is removed too.
void TestClipboardClearing::init() {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    QGuiApplication::clipboard()->clear();
}

void TestClipboardClearing::cleanup() {
    home.reset();
}

void TestClipboardClearing::off_by_default_and_remembered() {
    {
        MainUI w(test_window_options());
        QVERIFY(part<QAction>(w, "clear_clipboard_action")->isCheckable());
        QVERIFY(!part<QAction>(w, "clear_clipboard_action")->isChecked());
        QVERIFY(!part<ClipboardClearer>(w, "clipboard_clearer")->enabled());
        part<QAction>(w, "clear_clipboard_action")->trigger();
        QVERIFY(part<ClipboardClearer>(w, "clipboard_clearer")->enabled());
    }
    // The inner scope has destroyed the first window, so the second one below can learn the
    // setting only from disk.
    const Json config = Json::parse(read_file(settings_file()).toStdString());
    QCOMPARE(config["clear_clipboard"], Json(true));
    MainUI again(test_window_options());
    QVERIFY(part<QAction>(again, "clear_clipboard_action")->isChecked());
    QVERIFY(part<ClipboardClearer>(again, "clipboard_clearer")->enabled());
    part<QAction>(again, "clear_clipboard_action")->trigger();
    // Read while the window still exists: switching the action must save at once, not at closing.
    QCOMPARE(Json::parse(read_file(settings_file()).toStdString())["clear_clipboard"], Json(false));
}

void TestClipboardClearing::clears_only_what_the_program_copied_data() {
    QTest::addColumn<bool>("enabled");
    // The test compares these texts literally; one it does not know would run as the plain case.
    QTest::addColumn<QString>("meanwhile"); // nothing, user copy, switched off, copied again
    QTest::addColumn<bool>("cleared");
    QTest::newRow("off: stays") << false << "" << false;
    QTest::newRow("on: cleared") << true << "" << true;
    QTest::newRow("user copied since: stays") << true << "user copy" << false;
    QTest::newRow("switched off meanwhile: stays") << true << "switched off" << false;
    QTest::newRow("copied again: cleared after the second wait") << true << "copied again" << true;
}

// A program copy (the generator's Copy button) empties the clipboard after the delay, only
// while it still holds that text; the log says so without the text. The clock stops just before
// the delay has passed since the last copy (the copy is still there), then passes it.
void TestClipboardClearing::clears_only_what_the_program_copied() {
    QFETCH(bool, enabled);
    QFETCH(QString, meanwhile);
    QFETCH(bool, cleared);
    // Declared before the window, which gets a pointer to it, so that it is destroyed after the
    // window.
    ManualClock clock;
    MainUI::Options options = test_window_options();
    options.clock = &clock;
    MainUI w(std::move(options));
    if (enabled)
        part<QAction>(w, "clear_clipboard_action")->trigger();
    // The window is the parent of this stack object, so the dialog must be declared later and
    // destroyed first; otherwise the window would delete it.
    AdvancedPasswordGenerationDialog d([&w](const QString& l) { w.log_message(l); }, &w);
    auto copy = [&d](int row) {
        qobject_cast<QPushButton*>(d.result_table->cellWidget(row, 2))->click();
    };
    copy(0);
    const QString copied = d.generated_passwords.first();
    QClipboard* clipboard = QGuiApplication::clipboard();
    QCOMPARE(clipboard->text(), copied);
    QCOMPARE(part<ClipboardClearer>(w, "clipboard_clearer")->pending(), enabled);
    QString expected = copied;
    auto since_copy = 0ms;
    if (meanwhile == "user copy") {
        clipboard->setText("my own text");
        expected = "my own text";
    } else if (meanwhile == "switched off") {
        // The action was already triggered once in this row, so a second trigger switches it off
        // with a clear pending.
        part<QAction>(w, "clear_clipboard_action")->trigger();
    } else if (meanwhile == "copied again") {
        clock.advance(20s);
        copy(1);
        expected = d.generated_passwords.at(1);
        clock.advance(20s); // past the first copy's time, within the second's
        since_copy = 20s;
        QCOMPARE(clipboard->text(), expected);
    }
    // With the 30 seconds named in the log, this advances 29.999 s, or 9.999 s when 20 s have
    // passed since a second copy.
    clock.advance(ClipboardClearer::default_delay - since_copy - 1ms);
    QCOMPARE(clipboard->text(), expected);
    clock.advance(1ms);
    QCOMPARE(clipboard->text(), cleared ? QString() : expected);
    const QString log = part<QTextEdit>(w, "log_text")->toPlainText();
    QCOMPARE(log.contains("Clipboard cleared 30 seconds after a copy"), cleared);
    for (const QString& p : d.generated_passwords)
        QVERIFY(!log.contains(p));
}

QTEST_MAIN(TestClipboardClearing)
#include "tst_clipboard_clearing.moc"
