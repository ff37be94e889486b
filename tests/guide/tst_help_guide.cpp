/*
 * Tests the five-page help guide both on its own and as part of the window's start-up. Some tests
 * build a HelpGuideDialog over the window's guide actions and move it from page to page; others
 * let the window's start-up timers open the guide, end it in a scripted handler and then read the
 * status file. Each test starts from an empty home folder set by init(), and make_window() has to
 * run before prompts is used, since it supplies that pointer.
 */
#include "app/MainUI.h"
#include "assets/Ink.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "guide/HelpGuideDialog.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

class TestHelpGuide : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pages_and_buttons();
    void every_page_shows_all_its_text_data();
    void every_page_shows_all_its_text();
    void outcomes_are_recorded_per_version_data();
    void outcomes_are_recorded_per_version();
    void start_up_chooses_guide_or_path_dialog_data();
    void start_up_chooses_guide_or_path_dialog();
    void keyboard_walks_every_page();
    void usage_page_names_real_buttons();

private:
    std::unique_ptr<QTemporaryDir> home;
    // Null until make_window() has run; each call points it at the prompts of the newest window.
    ScriptedPrompts* prompts = nullptr;
    // Reads home, so it is valid only between init() and cleanup().
    QString guide_file() const { return home->path() + "/.config/tessarin/guide_config.json"; }
    std::unique_ptr<MainUI> make_window();
};

// Qt Test calls this before each test function and before each data row, so no status file carries
// over from one row to the next.
void TestHelpGuide::init() {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
}

// The windows are locals of the test functions and are gone by now, so the folder is removed after
// its last user.
void TestHelpGuide::cleanup() {
    home.reset();
}

// The start-up steps are timers, so a test can still install dialog handlers after this returns,
// as long as it does so before it runs the event loop.
std::unique_ptr<MainUI> TestHelpGuide::make_window() {
    MainUI::Options options = test_window_options(prompts);
    return std::make_unique<MainUI>(std::move(options));
}

void TestHelpGuide::pages_and_buttons() {
    auto w = make_window();
    // Declared after its parent window, so it is destroyed first; in the other order the window
    // would try to delete an object on the stack.
    HelpGuideDialog g(w->guide_actions(), "Tessarin", "7.2.3", "https://help.example", w.get());
    QCOMPARE(g.windowTitle(), QStringLiteral("Help Guide"));
    QCOMPARE(g.step_indicator->text(), QStringLiteral("Step 1 of 5"));
    QVERIFY(!g.prev_btn->isEnabled());
    // The dialog is never shown here, so isVisible() would be false for every button. isHidden()
    // tells whether a button was itself hidden.
    QVERIFY(!g.next_btn->isHidden());
    QVERIFY(g.finish_btn->isHidden());
    QWidget* second = nullptr;
    // After click number `step` the guide is on the page with that zero-based index: the fourth
    // click gives index 4, "Step 5 of 5", where Finish takes the place of Next.
    for (int step = 1; step <= 4; ++step) {
        g.next_btn->click();
        QCOMPARE(g.step_indicator->text(), QStringLiteral("Step %1 of 5").arg(step + 1));
        QVERIFY(g.prev_btn->isEnabled());
        QCOMPARE(g.next_btn->isHidden(), step == 4);
        QCOMPARE(g.finish_btn->isHidden(), step != 4);
        if (step == 1) {
            second = g.step_widgets.value(1);
            bool titled = false;
            for (const QLabel* l : second->findChildren<QLabel*>())
                titled |= l->text() == "Generate RSA Key Pair";
            QVERIFY(titled);
        }
    }
    // Three steps back from index 4 lead to index 1.
    for (int i = 0; i < 3; ++i)
        g.prev_btn->click();
    QCOMPARE(g.current_step, 1);
    QCOMPARE(g.step_widgets.value(1), second); // the same page, not a new one
    QCOMPARE(g.step_widgets.size(), 5);
    // The page buttons open the real tools through the window.
    QPushButton* generate = nullptr;
    for (QPushButton* b : second->findChildren<QPushButton*>())
        if (b->text() == "Generate RSA Keys Now")
            generate = b;
    QVERIFY(generate);
    // Leaves only the dialog that the click below opens.
    prompts->dialogs_run.clear();
    generate->click();
    QCOMPARE(prompts->dialogs_run, QStringList{"RSAKeyGenerationDialog"});
    QCOMPARE(g.current_step, 1);
}

void TestHelpGuide::every_page_shows_all_its_text_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("points");
    // Three themes at two font sizes give six rows; the empty name stands for no theme.
    for (const char* theme : {"dark_blue.xml", "light_yellow.xml", ""})
        for (int points : {10, 12})
            QTest::addRow("%s %d pt", *theme ? theme : "no theme", points) << theme << points;
}

// At the fixed window size, with the default fonts of common desktops, every label of every
// page gets at least the height its text needs and lies wholly inside the window.
void TestHelpGuide::every_page_shows_all_its_text() {
    QFETCH(QString, theme);
    QFETCH(int, points);
    const QFont before = qApp->font();
    QFont font = before;
    font.setPointSize(points);
    // Set before the window and the guide are built, so both are laid out with this font.
    qApp->setFont(font);
    auto w = make_window();
    // The application's style sheet does not belong to one window, so the row without a theme has
    // to clear it explicitly.
    if (theme.isEmpty())
        qApp->setStyleSheet(QString());
    else
        w->apply_theme(theme);
    {
        HelpGuideDialog g(w->guide_actions(), "Tessarin", "7.2.3", "https://help.example", w.get());
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QCOMPARE(g.size(), QSize(500, 460));
        for (int step = 0; step < 5; ++step) {
            // Setting the index and calling update_step() goes straight to a page, without the
            // buttons.
            g.current_step = step;
            g.update_step();
            // Lets the layout of the new page settle before its labels are measured.
            QApplication::processEvents();
            int checked = 0;
            for (QLabel* label : g.findChildren<QLabel*>()) {
                // findChildren() also returns the labels of pages built earlier, which stay in the
                // dialog but are not visible.
                if (!label->isVisibleTo(&g) || label->text().isEmpty())
                    continue;
                const QString what = QStringLiteral("page %1: \"%2\" %3x%4")
                                         .arg(step + 1)
                                         .arg(label->text().left(60))
                                         .arg(label->width())
                                         .arg(label->height());
                // The height a wrapped label needs depends on the width it was given; an unwrapped
                // one needs its size hint, in width as well.
                const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                                     : label->sizeHint().height();
                QVERIFY2(label->height() >= needed,
                         qPrintable(what + QStringLiteral(" needs %1 high").arg(needed)));
                if (!label->wordWrap())
                    QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(what));
                // visibleRegion() leaves out what a parent clips or another widget covers, so it
                // equals the full rectangle only when nothing of the label is lost.
                QVERIFY2(label->visibleRegion().boundingRect() == label->rect(),
                         qPrintable(what + " is cut off"));
                ++checked;
            }
            // Keeps a page from passing with hardly anything measured.
            QVERIFY(checked >= 3); // heading, indicator and the page's own texts
        }
        if (!theme.isEmpty()) {
            // The fixed colours are the shades that read on this theme.
            const QString heading = g.findChildren<QLabel*>().first()->styleSheet();
            QVERIFY2(heading.contains(ink::colour(ink::Use::GuideHeading).name()),
                     qPrintable(heading));
        }
    }
    // The font belongs to the application, which the later tests share.
    qApp->setFont(before);
}

// An empty `before` means no status file, and `log` is a text the window's log must contain. Every
// row leaves the guide due at the start, since the test waits for it to open.
void TestHelpGuide::outcomes_are_recorded_per_version_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("action"); // skip, finish, close
    QTest::addColumn<QString>("log");
    QTest::newRow("skip with an older record")
        << QByteArray(
               R"({"other": 1, "versions": {"7.2.2": {"completed": true, "skipped": false, "timestamp": 1.0}}})")
        << "skip"
        << "User closed the usage guide";
    QTest::newRow("finish") << QByteArray() << "finish"
                            << "User completed the usage guide";
    // Closing logs the same words as skipping; the status file is what tells them apart.
    QTest::newRow("close writes nothing") << QByteArray() << "close"
                                          << "User closed the usage guide";
    QTest::newRow("invalid JSON is replaced") << QByteArray("{not json") << "skip"
                                              << "Failed to load guide configuration: ";
    // Valid JSON, but not an object that could hold a record: saving fails and the file keeps its
    // content.
    QTest::newRow("array cannot be recorded") << QByteArray("[1]") << "skip"
                                              << "Failed to save guide configuration";
    QTest::newRow("flags false: still due")
        << QByteArray(R"({"versions": {"7.2.3": {"completed": false, "skipped": false}}})")
        << "finish"
        << "User completed the usage guide";
}

void TestHelpGuide::outcomes_are_recorded_per_version() {
    QFETCH(QByteArray, before);
    QFETCH(QString, action);
    QFETCH(QString, log);
    QDir().mkpath(QFileInfo(guide_file()).path());
    if (!before.isEmpty())
        write_file(guide_file(), before);
    QString handled;
    auto w = make_window();
    // Installed before the event loop runs, so it is ready when the start-up timer opens the
    // guide. The cast relies on the guide being the first dialog, which holds because it is due in
    // every row.
    prompts->dialog_handlers = {[&action](QDialog& d) -> int {
        auto& g = static_cast<HelpGuideDialog&>(d);
        if (action == "skip")
            g.skip_guide();
        else if (action == "finish") {
            // Four steps lead from index 0 to the last page, where Finish is offered.
            while (g.current_step < 4)
                g.next_step();
            g.finish_btn->click();
        } else
            g.reject();
        return g.result();
    }};
    QTRY_COMPARE(prompts->dialogs_run, QStringList{"HelpGuideDialog"}); // the guide was due
    QVERIFY2(part<QTextEdit>(*w, "log_text")->toPlainText().contains(log),
             qPrintable(part<QTextEdit>(*w, "log_text")->toPlainText()));
    if (action == "close") {
        QVERIFY(!QFile::exists(guide_file()));
        QVERIFY(w->should_show_guide());
        return;
    }
    if (before == "[1]") {
        QCOMPARE(read_file(guide_file()), before);
        return;
    }
    const Json status = Json::parse(read_file(guide_file()).toStdString());
    const Json& record = status["versions"]["7.2.3"];
    // Exactly one flag is true: finishing gives completed, skipping gives skipped.
    QCOMPARE(record["completed"], Json(action == "finish"));
    QCOMPARE(record["skipped"], Json(action == "skip"));
    QVERIFY(record["timestamp"].is_number_float());
    // The record holds seconds with a fraction, so the clock's milliseconds are divided by 1000; a
    // minute of difference is allowed.
    QVERIFY(std::abs(record["timestamp"].get<double>() -
                     QDateTime::currentMSecsSinceEpoch() / 1000.0) < 60);
    if (before.contains("7.2.2")) {
        QCOMPARE(status["other"], Json(1));
        QVERIFY(status["versions"].contains("7.2.2"));
    }
    // Nothing of the unreadable file is kept: "versions" is the only key left.
    if (before.startsWith("{not"))
        QCOMPARE(status.size(), size_t(1));
    QVERIFY(!w->should_show_guide());
}

void TestHelpGuide::start_up_chooses_guide_or_path_dialog_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("no status file") << QByteArray() << "HelpGuideDialog";
    QTest::newRow("skipped for this version")
        << QByteArray(R"({"versions": {"7.2.3": {"skipped": true}}})") << "PathConfigDialog";
    // A damaged record counts as none, so the guide is shown rather than the path dialog.
    QTest::newRow("versions not an object")
        << QByteArray(R"({"versions": []})") << "HelpGuideDialog";
}

void TestHelpGuide::start_up_chooses_guide_or_path_dialog() {
    QFETCH(QByteArray, status);
    QFETCH(QString, dialog);
    QDir().mkpath(QFileInfo(guide_file()).path());
    if (!status.isEmpty())
        write_file(guide_file(), status);
    auto w = make_window();
    QTRY_COMPARE(prompts->dialogs_run.size(), 1);
    // Never both: the window's start-up steps are timers set at its construction, so all of
    // them have run once a longer one set after it has fired.
    bool start_up_over = false;
    QTimer::singleShot(150, this, [&start_up_over] { start_up_over = true; });
    QTRY_VERIFY(start_up_over);
    QCOMPARE(prompts->dialogs_run, QStringList{dialog});
}

// Each page gives the keyboard to its own control (Finish on the last), Tab runs down the
// page as laid out and comes round again, and the links are reached by Tab and opened by Enter.
void TestHelpGuide::keyboard_walks_every_page() {
    auto w = make_window();
    // The start-up guide comes first, and the script closes it.
    QTRY_COMPARE(prompts->dialogs_run.size(), 1);
    HelpGuideDialog g(w->guide_actions(), "Tessarin", "7.2.3", "https://help.example", w.get());
    g.show();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // checks need the guide to be the active window.
    QApplication::setActiveWindow(&g);
    QVERIFY(QTest::qWaitForWindowActive(&g));
    // Gives every focus stop a readable name, the class name for anything but a button, so that a
    // failed round shows where Tab really went.
    auto name = [](QWidget* widget) -> QString {
        if (auto* b = qobject_cast<QPushButton*>(widget))
            return b->text() == "View More Help"       ? QStringLiteral("help link")
                   : b->text() == "View Release Notes" ? QStringLiteral("notes link")
                                                       : b->text();
        return widget ? QString::fromLatin1(widget->metaObject()->className()) : QString("none");
    };
    // Each round ends on the control it began with, so a list of n names takes n - 1 Tabs: three
    // on the first page, four on the second.
    const QList<QStringList> rounds = {
        {"Next", "Skip Guide", "notes link", "Next"}, // Previous is disabled on the first page
        {"Generate RSA Keys Now", "Previous", "Next", "Skip Guide", "Generate RSA Keys Now"},
        {"Create New Password File", "Previous", "Next", "Skip Guide", "Create New Password File"},
        {"Next", "Skip Guide", "help link", "Previous", "Next"},
        {"Finish", "Previous", "Skip Guide", "Finish"},
    };
    for (int step = 0; step < 5; ++step) {
        g.current_step = step;
        g.update_step();
        // The first name is taken before any Tab, so it checks where update_step() itself puts the
        // focus.
        QStringList seen{name(QApplication::focusWidget())};
        for (int i = 1; i < rounds[step].size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << name(QApplication::focusWidget());
        }
        QVERIFY2(seen == rounds[step], qPrintable(seen.join(" > ")));
    }
    // Enter on a focused link opens it.
    g.current_step = 3;
    g.update_step();
    // Ends after two Tabs, from Next over Skip Guide to the link, as the fourth round above has
    // shown.
    while (name(QApplication::focusWidget()) != "help link")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Comparing the whole list also shows that no other address was opened; this one is the
    // address given to the constructor.
    QCOMPARE(prompts->urls_opened, QStringList{"https://help.example"});
}

void TestHelpGuide::usage_page_names_real_buttons() {
    auto w = make_window();
    HelpGuideDialog g(w->guide_actions(), "Tessarin", "7.2.3", "https://help.example", w.get());
    QString text;
    // Index 3 is the fourth page; it is fetched directly, without showing the guide or stepping to
    // it.
    for (QLabel* l : g.get_step_widget(3)->findChildren<QLabel*>())
        text += l->text();
    for (const char* gone : {"Read Passwords", "Save Passwords", "serial number", "Step 3:"})
        QVERIFY2(!text.contains(gone), gone);
    // Every button the page names is one of the window's.
    QStringList buttons;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        buttons << b->text();
    // Checked from both sides: the page quotes the name in single quotes, and a button of the
    // window carries exactly that text, so renaming either one alone fails.
    for (const char* named : {"Read", "Add Password", "Add and Write", "Save"}) {
        QVERIFY2(text.contains(QStringLiteral("'%1'").arg(named)), named);
        QVERIFY2(buttons.contains(named), named);
    }
}

QTEST_MAIN(TestHelpGuide)
#include "tst_help_guide.moc"
