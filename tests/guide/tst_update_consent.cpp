// The update check on this desktop: nothing is sent before the user's yes (the guide's last
// page, the question at a later start, the Help menu), and a found update opens the release
// page instead of downloading and starting an installer, keeping the settings.
#include "app/MainUI.h"
#include "app/Settings.h"
#include "common/ManualClock.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/TinyServer.h"
#include "guide/HelpGuideDialog.h"
#include "guide/UpdateController.h"
#include "prompts/Config.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>
#include <memory>

class TestUpdateConsent : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void nothing_is_sent_before_yes_data();
    void nothing_is_sent_before_yes();
    void the_guide_asks_on_its_last_page_data();
    void the_guide_asks_on_its_last_page();
    void help_menu_switch_is_kept();
    void a_found_update_opens_the_release_page_data();
    void a_found_update_opens_the_release_page();

private:
    // A window whose waits run on `clock`, checking against the local server.
    void start_window();
    // Waits until the start-up step has run (the guide, or the path dialog and the question).
    void pass_start_up() {
        QTRY_VERIFY(prompts->dialogs_run.contains("HelpGuideDialog") ||
                    prompts->dialogs_run.contains("PathConfigDialog"));
    }
    // Whether the window has sent anything to the update service.
    bool check_started() const {
        return part<UpdateController>(*w, "updates")->findChild<QNetworkAccessManager*>();
    }
    // Moves the clock to just before the moment of the check after start-up (nothing is sent
    // yet, whatever was answered), then to it; a check that starts is waited for to its end.
    void pass_check_time() {
        clock->advance(std::chrono::milliseconds(check_delay_ms - 1));
        QVERIFY(!check_started());
        const int before = server->requests.size();
        clock->advance(std::chrono::milliseconds(1));
        if (check_started())
            QTRY_COMPARE(server->requests.size(), before + 1);
    }
    void write_guide_done() {
        write_file(settings_dir() + "/guide_config.json",
                   R"({"versions": {"7.2.3": {"completed": true}}})");
    }
    QString settings_dir() const { return home->path() + "/.config/tessarin"; }
    QStringList download_folders() const {
        return QDir(home->filePath("tmp")).entryList({"Tessarin-update-*"}, QDir::Dirs);
    }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<TinyServer> server;
    std::unique_ptr<ManualClock> clock;
    static constexpr int check_delay_ms = 30000;
    std::unique_ptr<MainUI> w;
    ScriptedPrompts* prompts = nullptr;
    QList<QMessageBox::StandardButton> answers;
    std::function<int(QDialog&)> guide;
    int quit_calls = 0;
};

void TestUpdateConsent::init() {
    if (!config::update_check_built)
        QSKIP("this build has no update check");
    home = std::make_unique<QTemporaryDir>();
    QDir().mkpath(home->filePath("tmp"));
    qputenv("HOME", home->path().toUtf8());
    qputenv("TMPDIR", home->filePath("tmp").toUtf8());
    QDir().mkpath(settings_dir());
    server = std::make_unique<TinyServer>();
    server->routes.insert("/products/a3c4e0d2-7b19-4f6e-9d85-2e1f60b7c4a9/versions",
                          {200, R"({"needs_update": false})"});
    answers.clear();
    guide = nullptr;
    quit_calls = 0;
}

void TestUpdateConsent::cleanup() {
    w.reset();
    clock.reset();
    server.reset();
    home.reset();
}

void TestUpdateConsent::start_window() {
    w.reset();
    clock = std::make_unique<ManualClock>();
    MainUI::Options options = test_window_options(prompts);
    options.automatic_update_check = true;
    options.update_check_delay_ms = check_delay_ms;
    options.clock = clock.get();
    options.quit_application = [this] { ++quit_calls; };
    prompts->answers = answers;
    if (guide)
        prompts->dialog_handlers << guide;
    w = std::make_unique<MainUI>(std::move(options));
    part<UpdateController>(*w, "updates")->update_host = server->base();
    part<UpdateController>(*w, "updates")->update_timeout_ms = 1500;
}

void TestUpdateConsent::nothing_is_sent_before_yes_data() {
    QTest::addColumn<QString>("stored"); // the answer config.json keeps: "", "yes", "no"
    QTest::addColumn<int>("answer");     // to the question, when it comes
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("sent");
    QTest::newRow("never asked, No") << "" << int(QMessageBox::No) << true << false;
    QTest::newRow("never asked, Yes") << "" << int(QMessageBox::Yes) << true << true;
    QTest::newRow("never asked, closed") << "" << int(QMessageBox::Escape) << true << false;
    QTest::newRow("said no before") << "no" << int(QMessageBox::Yes) << false << false;
    QTest::newRow("said yes before") << "yes" << int(QMessageBox::No) << false << true;
}

void TestUpdateConsent::nothing_is_sent_before_yes() {
    QFETCH(QString, stored);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, sent);
    write_guide_done();
    if (!stored.isEmpty())
        settings::save_auto_update_check(stored == "yes");
    answers = {QMessageBox::StandardButton(answer)};
    int requests_while_asking = -1;
    start_window();
    prompts->on_message = [&](const ScriptedPrompts::Shown&) {
        requests_while_asking = server->requests.size();
    };
    pass_start_up();
    pass_check_time();
    QCOMPARE(prompts->titles().contains("Automatic Update Check"), asked);
    if (asked)
        QCOMPARE(requests_while_asking, 0);
    QCOMPARE(server->requests.size(), sent ? 1 : 0);
    QCOMPARE(settings::auto_update_check(), std::optional<bool>(sent));
    QCOMPARE(part<QAction>(*w, "auto_update_check_action")->isChecked(), sent);

    // The question comes once: the next start goes by the answer.
    server->requests.clear();
    answers = {QMessageBox::Yes};
    start_window();
    pass_start_up();
    pass_check_time();
    QVERIFY(!prompts->titles().contains("Automatic Update Check"));
    QCOMPARE(server->requests.size(), sent ? 1 : 0);
}

void TestUpdateConsent::the_guide_asks_on_its_last_page_data() {
    QTest::addColumn<QString>("how"); // "ticked", "left", "skipped"
    QTest::newRow("ticked, Finish") << "ticked";
    QTest::newRow("left unticked, Finish") << "left";
    // Skipped: not answered, so a later start asks.
    QTest::newRow("guide skipped") << "skipped";
}

void TestUpdateConsent::the_guide_asks_on_its_last_page() {
    QFETCH(QString, how);
    guide = [how](QDialog& d) {
        auto& g = static_cast<HelpGuideDialog&>(d);
        if (how == "skipped") {
            g.skip_btn->click();
            return g.result();
        }
        while (g.current_step < 4)
            g.next_btn->click();
        if (!g.update_check_box || g.update_check_box->isChecked())
            return -1; // there, and off until ticked
        g.update_check_box->setChecked(how == "ticked");
        g.finish_btn->click();
        return g.result();
    };
    start_window();
    pass_start_up();
    pass_check_time();
    QCOMPARE(prompts->dialogs_run.value(0), QStringLiteral("HelpGuideDialog"));
    QVERIFY(!prompts->titles().contains("Automatic Update Check"));
    QCOMPARE(server->requests.size(), how == "ticked" ? 1 : 0);
    QCOMPARE(settings::auto_update_check(),
             how == "skipped" ? std::nullopt : std::optional<bool>(how == "ticked"));

    guide = nullptr;
    answers = {QMessageBox::No};
    start_window();
    pass_start_up();
    QCOMPARE(prompts->titles().contains("Automatic Update Check"), how == "skipped");
}

void TestUpdateConsent::help_menu_switch_is_kept() {
    write_guide_done();
    settings::save_auto_update_check(false);
    start_window();
    pass_start_up();
    pass_check_time();
    QVERIFY(!check_started());
    QVERIFY(server->requests.isEmpty());
    // Switched on after the moment of this start's check: it runs now, once.
    part<QAction>(*w, "auto_update_check_action")->trigger();
    QCOMPARE(settings::auto_update_check(), std::optional<bool>(true));
    QTRY_COMPARE(server->requests.size(), 1);
    auto* network = part<UpdateController>(*w, "updates")->findChild<QNetworkAccessManager*>();
    QTRY_VERIFY(network->findChildren<QNetworkReply*>().isEmpty()); // that check has ended
    part<QAction>(*w, "auto_update_check_action")->trigger();
    part<QAction>(*w, "auto_update_check_action")->trigger();
    QVERIFY(network->findChildren<QNetworkReply*>().isEmpty()); // and none has started since
    QCOMPARE(server->requests.size(), 1);
    start_window();
    QVERIFY(part<QAction>(*w, "auto_update_check_action")->isChecked());
    pass_start_up();
    pass_check_time();
    QCOMPARE(server->requests.size(), 2);
    part<QAction>(*w, "auto_update_check_action")->trigger();
    QCOMPARE(settings::auto_update_check(), std::optional<bool>(false));
}

void TestUpdateConsent::a_found_update_opens_the_release_page_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("title");
    QTest::newRow("new version") << QByteArray(
                                        R"("needs_update": true, "is_latest_version": false)")
                                 << "New Version Available";
    QTest::newRow("discontinued") << QByteArray(R"("disable_version": true)")
                                  << "Version Discontinued";
}

void TestUpdateConsent::a_found_update_opens_the_release_page() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, title);
    write_guide_done();
    settings::save_auto_update_check(false);
    const QString vault = home->filePath("v.tsp");
    settings::save_paths({vault, test_keys::default_private(), test_keys::default_public()});
    const QByteArray installer = "an installer for another system";
    server->routes.insert("/setup.exe", {200, installer});
    const QByteArray body =
        "{" + answer + R"(, "latest_version": "8.0.0", "release_link": ")" +
        (server->base() + "/setup.exe").toUtf8() + R"(", "release_sha256": ")" +
        QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex() + "\"}";
    server->routes.insert("/products/a3c4e0d2-7b19-4f6e-9d85-2e1f60b7c4a9/versions", {200, body});
    write_file(vault, "a vault");
    start_window();
    // The start-up step has tried to read the vault and that read has ended.
    QTRY_VERIFY(part<QTextEdit>(*w, "log_text")->toPlainText().contains("File to read: " + vault));
    QTRY_VERIFY(!w->vault()->busy());
    QCoreApplication::sendPostedEvents(); // what the read's end posted
    // What the start left in the settings: the update flow changes none of it.
    const QByteArray before = read_file(settings_dir() + "/config.json");
    prompts->shown.clear();
    prompts->choices = {0}; // Update Now
    w->check_for_updates();
    QTRY_COMPARE_WITH_TIMEOUT(prompts->urls_opened, QStringList{config::RELEASE_URL}, 20000);
    QCOMPARE(prompts->titles(), QStringList{title});
    QVERIFY(prompts->last()->text.contains("8.0.0"));
    // Asked directly for the installer, it still only opens the release page.
    w->download_and_install_update(
        server->base() + "/setup.exe",
        QString::fromLatin1(
            QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(prompts->urls_opened, (QStringList{config::RELEASE_URL, config::RELEASE_URL}));
    QVERIFY(!part<UpdateController>(*w, "updates")->download_thread); // no download started
    QVERIFY(!server->requests.contains("/setup.exe"));
    QVERIFY(download_folders().isEmpty());
    QCOMPARE(quit_calls, 0);
    QCOMPARE(read_file(settings_dir() + "/config.json"), before);
    QCOMPARE(w->vault()->vault_path(), vault);
    // "Remind Me Later" opens nothing.
    prompts->choices = {1};
    w->check_for_updates();
    QTRY_COMPARE_WITH_TIMEOUT(prompts->titles().size(), 2, 20000);
    QCOMPARE(prompts->urls_opened.size(), 2);
}

QTEST_MAIN(TestUpdateConsent)
#include "tst_update_consent.moc"
