#include "app/MainUI.h"
#include "assets/Ink.h"
#include "common/ScriptedPrompts.h"
#include "common/TestWindow.h"
#include "tools/AdvancedPasswordGenerationDialog.h"
#include "tools/GeneratedPasswordDialog.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

class TestToolDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void generated_dialog_regenerates_with_the_window_settings();
    void failed_regeneration_keeps_the_password();
    void advanced_dialog_opens_with_a_batch_and_rebuilds();
    void strength_display_follows_typing();
    void fill_in_generator();
    void panel_generation_never_logs_the_password();

private:
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<MainUI> w;
    // Filled in by test_window_options() in init(). The tests read from it which boxes and notices
    // were shown and give it handlers for dialogs.
    ScriptedPrompts* prompts = nullptr;
};

// HOME has to be set before the window is built, so that paths taken from it during construction
// already lie in the temporary directory.
void TestToolDialogs::init() {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    MainUI::Options options = test_window_options(prompts);
    w = std::make_unique<MainUI>(std::move(options));
}

// The window goes first, so its directory still exists while the destructor runs.
void TestToolDialogs::cleanup() {
    w.reset();
    home.reset();
}

// The dialog works on the caller's record by reference, so a click on regenerate changes the
// record here as well as the table.
void TestToolDialogs::generated_dialog_regenerates_with_the_window_settings() {
    QMap<QString, QString> record = quick_password(16, 0);
    GeneratedPasswordDialog d(
        record, [this] { return w->panel_quick_password(); }, w.get());
    QCOMPARE(d.result_table->item(0, 1)->text(), QStringLiteral("Special Characters"));
    QCOMPARE(d.result_table->item(1, 1)->text().size(), 16);
    // The settings change while the dialog is already open. The callback must read them at the
    // click: the first password had 16 characters, the next one has 24.
    part<QSpinBox>(*w, "password_length_input")->setValue(24);
    part<QComboBox>(*w, "password_type_combo")->setCurrentIndex(1);
    const QString before = record.value("password");
    d.regenerate_btn->click();
    QCOMPARE(record.value("password").size(), 24);
    QVERIFY(record.value("password") != before);
    QCOMPARE(record.value("type"), QStringLiteral("Numbers and letters (upper and lower case)"));
    QCOMPARE(d.result_table->item(1, 1)->text(), record.value("password"));
    // The count is taken just before the copy, so the check below sees boxes caused by the copy
    // alone.
    const int boxes = prompts->shown.size();
    d.copy_btn->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), record.value("password"));
    // A word in the window's status line, no box to click away.
    QCOMPARE(prompts->shown.size(), boxes);
    QCOMPARE(part<QLabel>(*w, "status_label")->text(),
             QStringLiteral("Password copied to clipboard"));
}

void TestToolDialogs::failed_regeneration_keeps_the_password() {
    QMap<QString, QString> record = quick_password(16, 0);
    const QString before = record.value("password");
    // The lambda only throws, so its return type has to be spelled out; it would otherwise be
    // deduced as void and not fit the callback.
    GeneratedPasswordDialog d(
        record, []() -> QMap<QString, QString> { throw std::runtime_error("no entropy"); },
        w.get());
    // The exception must be caught inside the click handler, as Qt does not support exceptions
    // passing through its signal and event code. Its text ends up behind the fixed start of the
    // message.
    d.regenerate_btn->click();
    QCOMPARE(prompts->last()->title, QStringLiteral("Error"));
    QCOMPARE(prompts->last()->text, QStringLiteral("Failed to regenerate password: no entropy"));
    // Record and table must both keep the old password, or the user could copy one that differs
    // from what is shown.
    QCOMPARE(record.value("password"), before);
    QCOMPARE(d.result_table->item(1, 1)->text(), before);
}

// The constructor already generates the first batch from the default settings, 5 passwords of 16
// characters, before anything is clicked.
void TestToolDialogs::advanced_dialog_opens_with_a_batch_and_rebuilds() {
    AdvancedPasswordGenerationDialog d([this](const QString& l) { w->log_message(l); }, w.get());
    QCOMPARE(d.windowTitle(), QStringLiteral("Advanced Password Generator"));
    QCOMPARE(d.result_table->rowCount(), 5);
    QCOMPARE(d.generated_passwords.size(), 5);
    for (const QString& p : d.generated_passwords)
        QCOMPARE(p.size(), 16);
    QCOMPARE(d.character_type_combo->currentIndex(), 6);
    // Going from 5 to 1 shows that a new batch replaces the old rows and is not appended to them.
    d.count_spinbox->setValue(1);
    d.length_spinbox->setValue(40);
    d.distribution_combo->setCurrentIndex(4);
    d.generate_btn->click();
    QCOMPARE(d.result_table->rowCount(), 1);
    QCOMPARE(d.result_table->item(0, 1)->text().size(), 40);
    const int boxes = prompts->shown.size();
    // The copy button is a widget set into the third column, so it is reached through cellWidget()
    // and not through an item.
    qobject_cast<QPushButton*>(d.result_table->cellWidget(0, 2))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), d.generated_passwords.first());
    QCOMPARE(prompts->shown.size(), boxes);
    QCOMPARE(prompts->notices.last(), QStringLiteral("Password copied to clipboard"));
    // The log still holds the line of the first batch, hence the 5, although the table now has one
    // row. The copy is logged too, but without the password.
    const QString log = part<QTextEdit>(*w, "log_text")->toPlainText();
    QVERIFY(log.contains("Advanced password generation completed, generated 5 passwords in total"));
    QVERIFY(log.contains("Password copied to clipboard"));
    QVERIFY(!log.contains(d.generated_passwords.first()));
}

void TestToolDialogs::strength_display_follows_typing() {
    QCOMPARE(part<QLabel>(*w, "strength_status")->text(), QStringLiteral("None"));
    // Keys are sent one by one, so the display is rated anew while the text grows, and the value
    // after the last key counts. 18 is the score the checker gives "password".
    QTest::keyClicks(part<QLineEdit>(*w, "password_input"), "password");
    QCOMPARE(part<QProgressBar>(*w, "strength_bar")->value(), 18);
    QCOMPARE(part<QLabel>(*w, "strength_status")->text(), QStringLiteral("Insecure"));
    QVERIFY(part<QLabel>(*w, "strength_status")
                ->styleSheet()
                .contains(ink::css(ink::Use::StrengthWeak)));
    // A theme switch recolours the rating in the new theme's shade of red.
    const QString dark_red = ink::css(ink::Use::StrengthWeak);
    // ink::css() takes no theme and answers for the one in force, so the old shade is saved before
    // the switch. The label must be restyled by the switch itself, as no text changes here.
    w->change_theme("light_yellow.xml");
    QVERIFY(ink::css(ink::Use::StrengthWeak) != dark_red);
    QVERIFY(part<QLabel>(*w, "strength_status")
                ->styleSheet()
                .contains(ink::css(ink::Use::StrengthWeak)));
    w->change_theme("dark_blue.xml");
    // Text set by the program must be rated like typed text. The bar has colour names of its own,
    // apart from those of the label.
    part<QLineEdit>(*w, "password_input")->setText("P@ssw0rd");
    QCOMPARE(part<QProgressBar>(*w, "strength_bar")->value(), 44);
    QCOMPARE(part<QLabel>(*w, "strength_status")->text(), QStringLiteral("Medium"));
    QVERIFY(part<QProgressBar>(*w, "strength_bar")
                ->styleSheet()
                .contains(ink::css(ink::Use::StrengthBarGood)));
    part<QLineEdit>(*w, "password_input")->clear();
    QCOMPARE(part<QProgressBar>(*w, "strength_bar")->value(), 0);
    // An empty field reads as empty: no rating is left from what was there before.
    QCOMPARE(part<QLabel>(*w, "strength_status")->text(), QStringLiteral("None"));
    QVERIFY(part<QLabel>(*w, "strength_status")->styleSheet().isEmpty());
}

void TestToolDialogs::fill_in_generator() {
    part<QSpinBox>(*w, "password_length_input")->setValue(30);
    part<QComboBox>(*w, "password_type_combo")->setCurrentIndex(1);
    // The output is random, so one password could miss a wrong character by luck; fifty of 30
    // characters make that unlikely.
    for (int i = 0; i < 50; ++i) {
        part<QPushButton>(*w, "generate_random_btn")->click();
        const QString p = part<QLineEdit>(*w, "password_input")->text();
        QCOMPARE(p.size(), 30);
        // isLetterOrNumber() also accepts letters such as é, so the ASCII limit is checked as
        // well.
        for (const QChar c : p)
            QVERIFY(c.isLetterOrNumber() && c.unicode() < 128);
    }
    QVERIFY(part<QProgressBar>(*w, "strength_bar")->value() > 0);
    QVERIFY(part<QTextEdit>(*w, "log_text")
                ->toPlainText()
                .contains("Generated 30-character random password"));
    // The field still holds the last password generated, which is the text looked for in the log.
    // The log may name its length but not its characters.
    QVERIFY(!part<QTextEdit>(*w, "log_text")
                 ->toPlainText()
                 .contains(part<QLineEdit>(*w, "password_input")->text()));
}

void TestToolDialogs::panel_generation_never_logs_the_password() {
    QString shown;
    // The handler takes the place of a user at the dialog: it reads the password from the record
    // and returns 0. The cast relies on this click opening a GeneratedPasswordDialog.
    prompts->dialog_handlers = {[&shown](QDialog& d) -> int {
        shown = static_cast<GeneratedPasswordDialog&>(d).record.value("password");
        return 0;
    }};
    part<QSpinBox>(*w, "password_length_input")->setValue(4);
    part<QPushButton>(*w, "generate_password_btn")->click();
    // The text starts out empty, so the length of 4 also proves that the handler ran.
    QCOMPARE(shown.size(), 4);
    QVERIFY(!part<QTextEdit>(*w, "log_text")->toPlainText().contains(shown));
    QVERIFY(part<QTextEdit>(*w, "log_text")->toPlainText().contains("Generated a random password"));
}

// Widgets and the clipboard need a full application object, so the variant without a GUI would not
// do here.
QTEST_MAIN(TestToolDialogs)
#include "tst_tool_dialogs.moc"
