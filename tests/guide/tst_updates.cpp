// The update check and the installer download against a real HTTP server on 127.0.0.1.
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/TinyServer.h"
#include "guide/UpdateController.h"
#include "guide/Updates.h"
#include "vault/file/VaultFile.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

// Drives the update check and the installer download through a real window, with a local HTTP
// server standing in for the service. Before each test, init() builds a temporary home, a server
// and a window that points at that server and takes the installer road. A test then registers
// routes, scripts the answers to the coming boxes, starts a check or a download and waits for a
// box or a quit. After that it inspects the boxes, the recorded requests and the files on disk.
// Routes and scripted answers must be in place before the call that starts the work, because the
// rest runs on events.
class TestUpdates : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void interpreting_answers_data();
    void interpreting_answers();
    void silent_check_adds_the_footer_link();
    void manual_check_results_data();
    void manual_check_results();
    void discontinued_version_left_with_escape();
    void downloads_data();
    void downloads();
    void cancel_in_the_middle();
    void insecure_addresses_are_refused();
    void unsaved_data_is_written_before_the_download();
    void failed_write_starts_no_download();
    void installer_changed_after_download_is_not_opened_data();
    void installer_changed_after_download_is_not_opened();

private:
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<TinyServer> server;
    std::unique_ptr<MainUI> w;
    // Set by test_window_options() in init() and not deleted here; use it only while the window
    // exists.
    ScriptedPrompts* prompts = nullptr;
    // Counts the calls to quit_application, which replaces a real quit so the test process lives
    // on.
    int quit_calls = 0;
    // An open vault in the window with one entry added and not yet written; returns its path.
    QString open_vault_with_unsaved_entry();
    // Where the installer was once left for anyone to replace; nothing may be written there now.
    QString old_installer() const { return home->filePath("tmp/Tessarin-x64_Setup.exe"); }
    // The private download folders in the temporary folder.
    QStringList download_folders() const {
        // entryList() gives bare names, so the folder is put back in front to return full paths.
        QStringList out;
        for (const QString& name : QDir(home->filePath("tmp"))
                                       .entryList({"Tessarin-update-*"}, QDir::Dirs | QDir::Hidden))
            out << home->filePath("tmp/" + name);
        return out;
    }
    // The downloaded installer; empty when there is none.
    QString installer() const {
        // Exactly one download folder is expected: none and several both give an empty path.
        // isFile() follows links, so a link to a regular file would be returned as well.
        const QStringList folders = download_folders();
        if (folders.size() != 1)
            return QString();
        const QString path = folders.first() + "/Tessarin-x64_Setup.exe";
        return QFileInfo(path).isFile() ? path : QString();
    }
    void serve_version(const QByteArray& body, int status = 200) {
        // Routes are keyed by the path alone, while the server records requests with their query:
        // this route answers "...?version=7.2.3".
        server->routes.insert(versions_path(), {status, body});
    }
    static QString versions_path() {
        return "/products/a3c4e0d2-7b19-4f6e-9d85-2e1f60b7c4a9/versions";
    }
};

// The environment and the guide file must be ready before the window is built, since its start-up
// step depends on them. The server must exist before its address can be given to the controller.
void TestUpdates::init() {
    home = std::make_unique<QTemporaryDir>();
    QDir().mkpath(home->filePath("tmp"));
    // Settings go under HOME and downloads under TMPDIR, so both land in this test's own directory
    // and leave the user's files alone.
    qputenv("HOME", home->path().toUtf8());
    qputenv("TMPDIR", home->filePath("tmp").toUtf8());
    QDir().mkpath(home->path() + "/.config/tessarin");
    // With the guide marked as completed, start-up shows the path dialog instead of the guide; the
    // wait at the end of init() counts on that single dialog.
    write_file(home->path() + "/.config/tessarin/guide_config.json",
               R"({"versions": {"7.2.3": {"completed": true}}})");
    server = std::make_unique<TinyServer>();
    MainUI::Options options = test_window_options(prompts);
    quit_calls = 0;
    options.quit_application = [this] { ++quit_calls; };
    w = std::make_unique<MainUI>(std::move(options));
    part<UpdateController>(*w, "updates")->update_host = server->base();
    // 1.5 s is far below the 10 and 20 s that the tests wait for a box, so a silent server fails
    // in time.
    part<UpdateController>(*w, "updates")->update_timeout_ms = 1500;
    // The installer's road (the one of a system that can run it); update_consent tests the
    // release page of this system.
    part<UpdateController>(*w, "updates")->handover = UpdateController::Handover::Installer;
    QTRY_VERIFY(prompts->dialogs_run.size() == 1); // the start-up path dialog
    // Start-up messages are dropped here, so a test that waits for a non-empty list sees only
    // boxes from its own actions.
    prompts->shown.clear();
}

// The window goes first, while the server it talks to and the directory it works in still exist.
void TestUpdates::cleanup() {
    w.reset();
    server.reset();
    home.reset();
}

// "failure" is the number of the outcome's enum value: 0 for a usable object, 1 for text that is
// not JSON, 2 for JSON that is not an object.
void TestUpdates::interpreting_answers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("discontinued");
    QTest::newRow("update")
        << QByteArray(
               R"({"needs_update": true, "is_latest_version": false, "latest_version": "7.3.0"})")
        << 0 << true << false;
    // A missing is_latest_version counts as "is the latest", so needs_update alone announces
    // nothing.
    QTest::newRow("is_latest missing")
        << QByteArray(R"({"needs_update": true})") << 0 << false << false;
    QTest::newRow("empty object") << QByteArray("{}") << 0 << false << false;
    // Values are judged by truthiness, not by type: 2 and [1] count as true and "" as false. So
    // needs_update holds, is_latest_version does not, and the version is both updatable and
    // discontinued.
    QTest::newRow("truthy values")
        << QByteArray(R"({"needs_update": 2, "is_latest_version": "", "disable_version": [1]})")
        << 0 << true << true;
    // The counterpart: 0 and the empty object {} count as false. is_latest_version is false here,
    // yet needs_update 0 is enough to rule an update out.
    QTest::newRow("falsy values")
        << QByteArray(R"({"needs_update": 0, "is_latest_version": false, "disable_version": {}})")
        << 0 << false << false;
    QTest::newRow("not JSON") << QByteArray("<html>") << 1 << false << false;
    QTest::newRow("array") << QByteArray("[1]") << 2 << false << false;
}

void TestUpdates::interpreting_answers() {
    QFETCH(QByteArray, body);
    QFETCH(int, failure);
    QFETCH(bool, available);
    QFETCH(bool, discontinued);
    // Pure interpretation of the bytes, with neither window nor server involved.
    const VersionCheckOutcome out = updates::interpret(body);
    QCOMPARE(int(out.failure), failure);
    QCOMPARE(out.info.update_available(), available);
    QCOMPARE(out.info.disable_version, discontinued);
}

// Walks one window through three silent checks: without consent, with consent and an update, and
// with a failing server. None of them may show a box.
void TestUpdates::silent_check_adds_the_footer_link() {
    serve_version(
        R"({"needs_update": true, "is_latest_version": false, "latest_version": "7.3.0"})");
    w->auto_check_for_updates();
    // No yes yet: nothing sent (a check starts its request in the call).
    QVERIFY(!part<UpdateController>(*w, "updates")->findChild<QNetworkAccessManager*>());
    QVERIFY(server->requests.isEmpty());
    // Checking the menu action is all the consent the next call needs.
    part<QAction>(*w, "auto_update_check_action")->setChecked(true);
    w->auto_check_for_updates();
    // The label does not exist until the answer has been handled, so it is looked up with
    // findChild(), which may return null, until it appears.
    QTRY_VERIFY(w->findChild<QLabel*>("update_label"));
    QVERIFY(part<QLabel>(*w, "update_label")->text().contains("* Latest version v7.3.0 available"));
    QCOMPARE(
        part<QHBoxLayout>(*w, "copyright_status_layout")->indexOf(part<QLabel>(*w, "update_label")),
        1);
    QVERIFY(part<QTextEdit>(*w, "log_text")
                ->toPlainText()
                .contains("Update check successful: Latest version v7.3.0 available"));
    // The request carries the running version in its query, and the agent string names it too.
    QCOMPARE(server->requests.value(0), versions_path() + "?version=7.2.3");
    QCOMPARE(server->agents.value(0), QByteArray("Tessarin v7.2.3"));
    QVERIFY(prompts->shown.isEmpty());

    // Failures stay silent.
    auto second = std::make_unique<TinyServer>();
    // Removed by hand so that a label found after the failing check could only come from that
    // check.
    delete part<QLabel>(*w, "update_label");
    // The new server has no route for the version path, so this check cannot succeed. The host is
    // read at each check, so the change takes effect without a new window.
    part<UpdateController>(*w, "updates")->update_host = second->base();
    w->auto_check_for_updates();
    QTRY_COMPARE(second->requests.size(), 1);
    // The failed request has ended (its reply goes once it has been looked at).
    auto* network = part<UpdateController>(*w, "updates")->findChild<QNetworkAccessManager*>();
    QTRY_VERIFY(network->findChildren<QNetworkReply*>().isEmpty());
    QVERIFY(!w->findChild<QLabel*>("update_label"));
    QVERIFY(prompts->shown.isEmpty());
}

// "text" is only the beginning of the expected message, and status -1 means that the server is
// closed before the check.
void TestUpdates::manual_check_results_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("no update") << QByteArray(R"({"needs_update": true})") << 200
                               << "Check for Updates"
                               << "Current version: Tessarin v7.2.3\n\nYou are using the latest "
                                  "version, no update needed.";
    QTest::newRow("empty object") << QByteArray("{}") << 200 << "Check for Updates"
                                  << "Current version: Tessarin v7.2.3\n\n";
    QTest::newRow("new version")
        << QByteArray(
               R"({"needs_update": true, "is_latest_version": false, "latest_version": "7.3.0"})")
        << 200 << "New Version Available"
        << "Current version: Tessarin v7.2.3\nLatest version: Tessarin v7.3.0\n\n";
    QTest::newRow("not JSON") << QByteArray("oops") << 200 << "Update Check Failed"
                              << "Network request failed!";
    QTest::newRow("404") << QByteArray("{}") << 404 << "Update Check Failed"
                         << "Network request failed!";
    QTest::newRow("500") << QByteArray("{}") << 500 << "Update Check Failed"
                         << "Network request failed!";
    // Valid JSON of the wrong shape has its own message, unlike text that does not parse, which is
    // reported as a network failure.
    QTest::newRow("array") << QByteArray("[]") << 200 << "Update Check Failed"
                           << "An error occurred while checking for updates: ";
    QTest::newRow("connection refused") << QByteArray() << -1 << "Update Check Failed"
                                        << "Network request failed!";
}

void TestUpdates::manual_check_results() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, title);
    QFETCH(QString, text);
    if (status < 0)
        server->close();
    else
        serve_version(body, status);
    prompts->choices = {2}; // "Remind Me Later" for the new-version box
    w->check_for_updates();
    // The waiting dialog must be there as soon as the call returns, before the event loop has
    // delivered an answer.
    QVERIFY(part<UpdateController>(*w, "updates")->update_dialog &&
            part<UpdateController>(*w, "updates")->update_dialog->isVisible());
    QCOMPARE(part<UpdateController>(*w, "updates")->update_dialog->windowTitle(),
             QStringLiteral("Checking for Updates"));
    QTRY_VERIFY_WITH_TIMEOUT(!prompts->shown.isEmpty(), 10000);
    // By the time the result box has come, the waiting dialog may be deleted or merely hidden;
    // either will do.
    QVERIFY(!part<UpdateController>(*w, "updates")->update_dialog ||
            !part<UpdateController>(*w, "updates")->update_dialog->isVisible());
    QCOMPARE(prompts->last()->title, title);
    QVERIFY2(prompts->last()->text.startsWith(text), qPrintable(prompts->last()->text));
    QVERIFY(!part<UpdateController>(*w, "updates")->download_thread);
}

// Leaving the box without choosing a button still quits: a discontinued version cannot be used
// further.
void TestUpdates::discontinued_version_left_with_escape() {
    serve_version(R"({"disable_version": true})");
    // -1 stands for closing the box with Escape, as opposed to the index of a button.
    prompts->choices = {-1};
    w->check_for_updates();
    QTRY_COMPARE(quit_calls, 1);
    QCOMPARE(prompts->last()->title, QStringLiteral("Version Discontinued"));
    // The answer has no latest_version, so nothing follows the "v" and the line ends there.
    QVERIFY(prompts->last()->text.contains("\nLatest version: Tessarin v\n"));
    QCOMPARE(prompts->last()->icon, Prompts::Icon::Critical);
}

// Each row combines the digest handed to the download with the way the server misbehaves. An error
// of "*" accepts whatever message comes and checks only the title of the box.
void TestUpdates::downloads_data() {
    QTest::addColumn<QString>("digest"); // "good", "GOOD" (upper case), "bad", "" (none)
    QTest::addColumn<int>("variant");    // 0 normal, 1 no content-length, 2 fewer bytes than
                                         // announced, 3 stall, 4 HTTP 404
    QTest::addColumn<QString>("error");  // "" for success
    QTest::newRow("matching digest") << "good" << 0 << "";
    // Digests are compared without regard to case.
    QTest::newRow("digest in capitals") << "GOOD" << 0 << "";
    QTest::newRow("no content-length") << "good" << 1 << "";
    QTest::newRow("wrong digest") << "bad" << 0 << "File verification failed, SHA256 mismatch";
    QTest::newRow("no digest") << "" << 0 << "File verification failed, SHA256 not provided";
    QTest::newRow("fewer bytes than announced")
        << "good" << 2 << "File download incomplete, please download again";
    QTest::newRow("server stalls") << "good" << 3 << "*";
    QTest::newRow("404") << "good" << 4 << "*";
}

void TestUpdates::downloads() {
    QFETCH(QString, digest);
    QFETCH(int, variant);
    QFETCH(QString, error);
    QByteArray body(100000, 'x');
    // The bytes run 0, 31, 62 and so on modulo 251 (index 9 gives 279 - 251 = 28) and repeat only
    // every 251 bytes. Blocks lost or swapped in transfer would therefore normally show, which a
    // body of equal bytes would hide.
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 31 % 251);
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    TinyServer::Response r{200, body};
    if (variant == 1)
        r.send_length = false;
    if (variant == 2)
        r.announced = body.size() + 500;
    if (variant == 3)
        r.stall = true;
    if (variant == 4)
        r.status = 404;
    server->routes.insert("/setup.exe", r);
    // A link planted where the installer used to go, aimed at a file of the user.
    const QString victim = home->filePath("victim.txt");
    write_file(victim, "precious");
    // A download written to this fixed path would go through the link and overwrite the victim
    // file.
    QVERIFY(QFile::link(victim, old_installer()));
    const QString expected = digest == "good"   ? sha
                             : digest == "GOOD" ? sha.toUpper()
                             : digest == "bad"  ? QString(64, 'a')
                                                : QString();
    prompts->answers = {QMessageBox::No}; // "Install update now?"
    w->download_and_install_update(server->base() + "/setup.exe", expected);
    // The progress dialog opens in every row, even without a digest, where the download is then
    // refused.
    QVERIFY(part<UpdateController>(*w, "updates")->download_progress_dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!prompts->shown.isEmpty(), 20000);
    if (error.isEmpty()) {
        QCOMPARE(prompts->last()->title, QStringLiteral("Download Complete"));
        QCOMPARE(read_file(installer()), body);
        // Only the owner may enter the folder (mode 0700). Qt also reports the rights of the
        // current user, who is the owner here, so the User flags must be listed too.
        QCOMPARE(QFileInfo(download_folders().first()).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                     QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        // Only the read and write bits of group and others are compared; the execute bits are left
        // out.
        QCOMPARE(QFileInfo(installer()).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(prompts->urls_opened.isEmpty()); // declined: nothing started
    } else {
        QCOMPARE(prompts->last()->title, QStringLiteral("Download Failed"));
        if (error != "*")
            QCOMPARE(prompts->last()->text, "Error occurred while downloading update: " + error);
        QVERIFY(download_folders().isEmpty()); // the partial or rejected file and its folder go
    }
    // The planted link was neither followed nor replaced: the victim keeps its content and the
    // link is still a link.
    QCOMPARE(read_file(victim), QByteArray("precious"));
    QVERIFY(QFileInfo(old_installer()).isSymLink());
    // Without a digest the result could never be verified, so the refusal comes before any request
    // is sent.
    if (digest.isEmpty())
        QVERIFY(server->requests.isEmpty());
    else
        QCOMPARE(server->agents.value(0), QByteArray("Tessarin v7.2.3"));
    // The dialog may go a little after the result box, so its end is waited for.
    QTRY_VERIFY(!part<UpdateController>(*w, "updates")->download_progress_dialog);
}

void TestUpdates::cancel_in_the_middle() {
    TinyServer::Response slow{200, QByteArray(400000, 'y')};
    // The pause between chunks keeps the 400000 bytes under way long enough for the click on
    // Cancel to arrive mid-transfer.
    slow.chunk_delay_ms = 30;
    server->routes.insert("/slow.exe", slow);
    w->download_and_install_update(server->base() + "/slow.exe", QString(64, 'b'));
    // A value above 0 shows that data has arrived, so the partial file looked at next already
    // exists.
    QTRY_VERIFY_WITH_TIMEOUT(
        part<UpdateController>(*w, "updates")->download_progress_dialog &&
            part<UpdateController>(*w, "updates")->download_progress_dialog->value() > 0,
        10000);
    // The partial download is the writer's copy; the installer's name appears only once the
    // whole file is there and its digest checked.
    const QStringList during = names_in(download_folders().value(0));
    QCOMPARE(during.size(), 1);
    QVERIFY2(during.first().startsWith(".tessarin-"), qPrintable(during.first()));
    // QProgressDialog offers no getter for its cancel button, so it is found by its text and
    // clicked as a user would.
    QPushButton* cancel = nullptr;
    for (QPushButton* b : part<UpdateController>(*w, "updates")
                              ->download_progress_dialog->findChildren<QPushButton*>())
        if (b->text() == "Cancel")
            cancel = b;
    QVERIFY(cancel);
    cancel->click();
    // The dialog must vanish with the click itself; the message may follow later, once the
    // download has noticed the cancel.
    QVERIFY(!part<UpdateController>(*w, "updates")->download_progress_dialog ||
            !part<UpdateController>(*w, "updates")->download_progress_dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!prompts->shown.isEmpty(), 10000);
    QCOMPARE(prompts->last()->text,
             QStringLiteral("Error occurred while downloading update: Download cancelled"));
    QVERIFY(download_folders().isEmpty());
}

void TestUpdates::insecure_addresses_are_refused() {
    QVERIFY(updates::is_allowed_address(QUrl("https://updates.example.org/x")));
    QVERIFY(updates::is_allowed_address(QUrl("http://127.0.0.1:8080/x")));
    QVERIFY(updates::is_allowed_address(QUrl("http://[::1]/x")));
    QVERIFY(!updates::is_allowed_address(QUrl("http://updates.example.org/x")));
    QVERIFY(!updates::is_allowed_address(QUrl("http://10.0.0.1/x")));
    QVERIFY(!updates::is_allowed_address(QUrl("file:///etc/passwd")));
    w->download_and_install_update("http://updates.example.org/setup.exe", QString(64, 'a'));
    QTRY_VERIFY(!prompts->shown.isEmpty());
    QVERIFY(prompts->last()->text.contains("not HTTPS"));
    // The version check obeys the same rule as the download, but its refusal appears as an
    // ordinary network failure.
    part<UpdateController>(*w, "updates")->update_host = "http://updates.example.org";
    prompts->shown.clear();
    w->check_for_updates();
    QTRY_VERIFY(!prompts->shown.isEmpty());
    QVERIFY(prompts->last()->text.startsWith("Network request failed!"));
}

// Creates the file on disk with the public key, reads it into the window with the private one,
// then adds an entry that stays in memory only.
QString TestUpdates::open_vault_with_unsaved_entry() {
    const QString vault = home->filePath("v.tsp");
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    w->vault()->set_paths(vault, test_keys::default_private(), test_keys::default_public());
    w->vault()->read();
    // The QTRY macros leave with a bare "return;" on failure, which does not compile in a function
    // returning a QString; the lambda gives them a void function. A failure is recorded, but this
    // function then carries on.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(w->vault()->is_open() && !w->vault()->busy(), 20000); }();
    w->vault()->add(w->vault()->current(), "a", "b", "c", "d");
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!w->vault()->busy(), 20000); }();
    // Set once the add has ended, so the window surely counts as unsaved and the update flow asks
    // about saving.
    w->vault()->set_modified(true);
    return vault;
}

void TestUpdates::unsaved_data_is_written_before_the_download() {
    const QString vault = open_vault_with_unsaved_entry();
    const QByteArray body = "installer bytes";
    server->routes.insert("/setup.exe", {200, body});
    serve_version(
        QByteArray(
            R"({"needs_update": true, "is_latest_version": false, "latest_version": "8.0.0", "release_link": ")") +
        (server->base() + "/setup.exe").toUtf8() + R"(", "release_sha256": ")" +
        QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "\"}");
    prompts->choices = {0};                                  // Update Now
    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes}; // save first; install
    w->check_for_updates();
    // Quitting is the last step of the flow, so this one wait covers the check, the save, the
    // download and the handover.
    QTRY_COMPARE_WITH_TIMEOUT(quit_calls, 1, 20000);
    QStringList titles = prompts->titles();
    // The order matters: the question about unsaved data comes before the download, not after it.
    QCOMPARE(titles, QStringList({"New Version Available", "Unsaved Data", "Download Complete"}));
    QCOMPARE(prompts->urls_opened, QStringList{QUrl::fromLocalFile(installer()).toString()});
    QVERIFY(!installer().isEmpty());
    // Read back from disk rather than from the window, so the single entry proves that the save
    // reached the file.
    RecordingSink read;
    vault_file::read_password(read, vault, test_keys::default_private(), QString());
    QCOMPARE(read.document->entry_count(), size_t(1));
}

// Same flow as the successful save, but writing the vault fails, and the update must stop there
// with the data still marked as unsaved.
void TestUpdates::failed_write_starts_no_download() {
    const QString vault = open_vault_with_unsaved_entry();
    // The public key goes missing after the read: the save before the download cannot succeed.
    w->vault()->set_paths(vault, test_keys::default_private(), home->filePath("gone.pem"));
    server->routes.insert("/setup.exe", {200, "installer bytes"});
    serve_version(
        QByteArray(
            R"({"needs_update": true, "is_latest_version": false, "latest_version": "8.0.0", "release_link": ")") +
        (server->base() + "/setup.exe").toUtf8() + R"(", "release_sha256": ")" +
        QByteArray(64, 'c') + "\"}");
    prompts->choices = {0};                                  // Update Now
    prompts->answers = {QMessageBox::Yes, QMessageBox::Yes}; // save first; install
    w->check_for_updates();
    // The third box, whatever its title, marks the end of the failed save; only the first two
    // titles are pinned below.
    QTRY_VERIFY_WITH_TIMEOUT(prompts->titles().size() >= 3, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->vault()->busy(), 20000);
    QCoreApplication::sendPostedEvents(); // what the failed write's end posted
    QVERIFY(!part<UpdateController>(*w, "updates")->download_thread); // no download started
    QCOMPARE(prompts->titles().mid(0, 2), QStringList({"New Version Available", "Unsaved Data"}));
    QVERIFY(!prompts->titles().contains("Download Complete"));
    QVERIFY(!server->requests.contains("/setup.exe"));
    QVERIFY(download_folders().isEmpty());
    QCOMPARE(quit_calls, 0);
    QVERIFY(w->vault()->modified());
}

void TestUpdates::installer_changed_after_download_is_not_opened_data() {
    QTest::addColumn<QString>("change"); // what happens while "Install update now?" waits
    QTest::newRow("unchanged") << "none";
    QTest::newRow("content changed") << "content";
    QTest::newRow("replaced by a link to the same bytes") << "link";
    QTest::newRow("removed") << "removed";
}

// Alters the downloaded file while the install question is open, after its digest has been checked
// once. The file must be checked again after the answer, or the altered one would be opened.
void TestUpdates::installer_changed_after_download_is_not_opened() {
    QFETCH(QString, change);
    const QByteArray body = "the real installer";
    server->routes.insert("/setup.exe", {200, body});
    const QString copy = home->filePath("copy.exe");
    write_file(copy, body);
    QString path;
    // The handler captures locals by reference, so it may run only until this test returns.
    prompts->on_message = [&](const ScriptedPrompts::Shown& shown) {
        if (shown.title != "Download Complete")
            return;
        // Noted here, while the file exists; in the changed cases installer() finds nothing
        // afterwards.
        path = installer();
        if (change == "content")
            write_file(path, "something else entirely");
        // The link leads to identical bytes, so a digest taken through it would match. The refusal
        // therefore has to come from its being a link.
        if (change == "link") {
            QFile::remove(path);
            QFile::link(copy, path);
        }
        if (change == "removed")
            QFile::remove(path);
    };
    prompts->answers = {QMessageBox::Yes}; // install now
    w->download_and_install_update(
        server->base() + "/setup.exe",
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
    // Success gives one box and a quit, failure a second box and no quit, so either condition ends
    // the wait.
    QTRY_VERIFY_WITH_TIMEOUT(prompts->shown.size() >= 2 || quit_calls > 0, 20000);
    QVERIFY(!path.isEmpty());
    if (change == "none") {
        QCOMPARE(prompts->urls_opened, QStringList{QUrl::fromLocalFile(path).toString()});
        QTRY_COMPARE(quit_calls, 1);
        return;
    }
    QVERIFY(prompts->urls_opened.isEmpty()); // never handed to the system
    QCOMPARE(quit_calls, 0);
    QCOMPARE(prompts->last()->title, QStringLiteral("Installation Failed"));
    QVERIFY2(prompts->last()->text.contains("SHA256 mismatch"), qPrintable(prompts->last()->text));
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to show
    // that no link is left either.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    // Clearing away the rejected link must not touch the file it pointed to.
    QCOMPARE(read_file(copy), body);
}

QTEST_MAIN(TestUpdates)
#include "tst_updates.moc"
