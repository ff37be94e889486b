/*
 * Checks the About box and the open source notice in two ways. The first test starts a real window
 * with scripted prompts, waits out the start-up message, installs one handler for each expected
 * dialog and calls show_about_info(); the handlers act as the user and leave what they saw in
 * locals, which are compared once the call has returned. The second test needs no window: it takes
 * the HTML from open_source_notice() and checks its entries and their order.
 */
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestWindow.h"
#include "guide/OpenSourceComponentsNotice.h"
#include "prompts/Config.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTextEdit>
#include <QtTest>

class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void about_and_notices();
    void notices_structure();
};

void TestAbout::about_and_notices() {
    // Declared before the window, so the folder is removed only after the window is destroyed.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    ScriptedPrompts* prompts = nullptr;
    MainUI::Options options = test_window_options(prompts);
    MainUI w(std::move(options));
    // The start-up message about the missing settings comes 100 ms after the start: let it
    // pass first, so that it never meets the handlers meant for the About box.
    QTRY_VERIFY_WITH_TIMEOUT(!prompts->dialogs_run.isEmpty(), 20000);
    // The comparison of dialogs_run below expects exactly two names, so the start-up dialog must
    // not stay in the list.
    prompts->dialogs_run.clear();
    QString about_html, notice_text;
    QLabel* block_text = nullptr;
    bool centred = false, bordered = false, links_found = false, fits = false;
    // The handlers only store results: QVERIFY and QCOMPARE leave by a plain return, which a
    // lambda returning int cannot do.
    prompts->dialog_handlers = {
        [&](QDialog& d) -> int {
            // Every link reaches the window's link handler, whichever label holds it.
            auto activate = [&d](const QString& url) {
                // The closing quote is part of the match, so an address does not match a longer
                // link that merely starts with it. The signal is emitted directly, with no need
                // for a mouse position inside the text.
                for (QLabel* l : d.findChildren<QLabel*>())
                    if (l->text().contains("href=\"" + url + "\""))
                        return emit l->linkActivated(url), true;
                return false;
            };
            for (QLabel* l : d.findChildren<QLabel*>()) {
                about_html += l->text() + "\n";
                if (l->text().startsWith("Tessarin is committed"))
                    block_text = l;
            }
            // The label's properties are read here, while the dialog is surely alive; after the
            // call the pointer is only tested for null.
            if (block_text) {
                centred = block_text->alignment() & Qt::AlignHCenter;
                bordered = block_text->parentWidget()->objectName() == "about_block" &&
                           block_text->parentWidget()->styleSheet().contains("border: 1px solid");
            }
            // Everything fits in the fixed window: nothing to scroll to.
            d.show();
            // The layout has to be carried out before the heights below mean anything.
            QApplication::processEvents();
            auto* scroll = d.findChild<QScrollArea*>();
            fits = scroll && scroll->widget()->height() <= scroll->viewport()->height();
            links_found = activate("mailto:support@tessarin.app");
            // Only the website link fails to open, which puts the "Failed to open link: " line
            // checked below into the log. The &= does not short-circuit, so a link that was not
            // found does not keep the later ones from being tried.
            prompts->open_fails = true;
            links_found &= activate("https://tessarin.app");
            prompts->open_fails = false;
            // This link brings up the second dialog, whose handler fills notice_text.
            links_found &= activate("opensource://");
            return 0;
        },
        [&](QDialog& d) -> int {
            notice_text = d.findChild<QTextBrowser*>("notice_browser")->toPlainText();
            return 0;
        }};
    w.show_about_info();
    QCOMPARE(prompts->dialogs_run, QStringList({"AboutDialog", "QDialog"}));
    // The description is centred inside its bordered block; the links are live.
    QVERIFY(block_text);
    QVERIFY(centred);
    QVERIFY(bordered);
    QVERIFY(links_found);
    QVERIFY(fits);
    QVERIFY(about_html.contains("Tessarin v7.2.3"));
    QVERIFY(about_html.contains("Open Source Components"));
    // The year the program started in, the same as the footer's.
    QVERIFY(about_html.contains(QStringLiteral("-%1 Tessarin").arg(config::_year())));
    QVERIFY(part<QLabel>(w, "copyright_label")->text().contains(QString::number(config::_year())));
    QVERIFY(about_html.contains(QString::fromUtf8(u8"\U0001F310 Official Website")));
    QCOMPARE(prompts->urls_opened.first(), QStringLiteral("mailto:support@tessarin.app"));
    QVERIFY(part<QTextEdit>(w, "log_text")->toPlainText().contains("Failed to open link: "));
    QVERIFY(notice_text.startsWith("Open Source Components Notice"));
}

void TestAbout::notices_structure() {
    const QString notice = open_source_notice();
    // What the program links, down to the C library, and what is compiled in.
    const QStringList components = {"Botan 2",
                                    "JSON for Modern C++ (nlohmann)",
                                    "Qt 5 (Core, Gui, Widgets, Network)",
                                    "Weak password list (SecLists)",
                                    "GNU C Library (glibc)",
                                    "GCC runtime libraries (libstdc++, libgcc)",
                                    "MIT Kerberos",
                                    "keyutils",
                                    "TrouSerS (libtspi)",
                                    "libbsd",
                                    "libmd",
                                    "libXau",
                                    "libXdmcp",
                                    "GL Vendor-Neutral Dispatch library (libglvnd)"};
    for (const QString& c : components)
        QVERIFY2(notice.contains("<b>" + c.toHtmlEscaped() + "</b> : "), qPrintable(c));
    // Components in alphabetical order, licence groups in character-code order.
    QRegularExpression item("<p><b>([^<]+)</b> : ([^<]+)</p>");
    QStringList names;
    for (auto it = item.globalMatch(notice); it.hasNext();)
        names << it.next().captured(1);
    QStringList sorted = names;
    // Ignoring case puts "keyutils" before "MIT Kerberos"; by character code the capital M would
    // come first.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(names, sorted);
    // A heading counts as a licence group only when a "Used by:" paragraph follows with nothing
    // but white space between, which keeps other h3 headings out of the list.
    QRegularExpression group("<h3>([^<]+)</h3>\\s*<p><b>Used by:</b>");
    QStringList groups;
    for (auto it = group.globalMatch(notice); it.hasNext();)
        groups << it.next().captured(1);
    QStringList sorted_groups = groups;
    std::sort(sorted_groups.begin(), sorted_groups.end());
    QCOMPARE(groups, sorted_groups);
    QVERIFY(groups.contains("MIT"));
    QVERIFY(notice.contains("<pre>"));
    // indexOf gives -1 for a missing text, so this also fails when the License Details heading is
    // absent.
    QVERIFY(notice.indexOf("<h2>License Details</h2>") > notice.indexOf("<h3>Component List</h3>"));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
