#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "guide/OpenSourceComponentsNotice.h"

#include <QDialog>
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
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    ScriptedPrompts* prompts = nullptr;
    MainUI::Options options = test_window_options(prompts);
    MainUI w(std::move(options));
    prompts->dialogs_run.clear();
    QString about_html, notice_text;
    prompts->dialog_handlers = {
        [&](QDialog& d) -> int {
            auto* browser = d.findChild<QTextBrowser*>("about_browser");
            about_html = browser->toHtml();
            emit browser->anchorClicked(QUrl("mailto:support@tessarin.app"));
            prompts->open_fails = true;
            emit browser->anchorClicked(QUrl("https://tessarin.app"));
            prompts->open_fails = false;
            emit browser->anchorClicked(QUrl("opensource://"));
            return 0;
        },
        [&](QDialog& d) -> int {
            notice_text = d.findChild<QTextBrowser*>("notice_browser")->toPlainText();
            return 0;
        }};
    w.show_about_info();
    QCOMPARE(prompts->dialogs_run, QStringList({"QDialog", "QDialog"}));
    QVERIFY(about_html.contains("Tessarin v7.2.3"));
    QVERIFY(about_html.contains("Open Source Components"));
    QVERIFY(about_html.contains(QString::number(QDate::currentDate().year())));
    QCOMPARE(prompts->urls_opened.first(), QStringLiteral("mailto:support@tessarin.app"));
    QVERIFY(w.log_text->toPlainText().contains("Failed to open link: "));
    QVERIFY(notice_text.startsWith("Open Source Components Notice"));
}

void TestAbout::notices_structure() {
    const QString notice = open_source_notice();
    const QStringList components = {"Botan 2", "JSON for Modern C++ (nlohmann)",
                                    "Qt 5 (Core, Gui, Widgets, Network)",
                                    "Weak password list (SecLists)"};
    for (const QString& c : components)
        QVERIFY2(notice.contains("<b>" + c.toHtmlEscaped() + "</b> : "), qPrintable(c));
    // Components in alphabetical order, licence groups in character-code order.
    QRegularExpression item("<p><b>([^<]+)</b> : ([^<]+)</p>");
    QStringList names;
    for (auto it = item.globalMatch(notice); it.hasNext();)
        names << it.next().captured(1);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(names, sorted);
    QRegularExpression group("<h3>([^<]+)</h3>\\s*<p><b>Used by:</b>");
    QStringList groups;
    for (auto it = group.globalMatch(notice); it.hasNext();)
        groups << it.next().captured(1);
    QStringList sorted_groups = groups;
    std::sort(sorted_groups.begin(), sorted_groups.end());
    QCOMPARE(groups, sorted_groups);
    QVERIFY(groups.contains("MIT"));
    QVERIFY(notice.contains("<pre>"));
    QVERIFY(notice.indexOf("<h2>License Details</h2>") > notice.indexOf("<h3>Component List</h3>"));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
