// The provider on a private session bus, asked by the clients programs really use: secret-tool
// (the encrypted transport first, as every program built on the common client library does)
// and python3-dbus for a program that holds the name first.
#include "ProviderFixture.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using keyring::ConsentAnswer;
using keyring::SecretProvider;
using namespace std::chrono_literals;

// Runs a real SecretProvider on the session bus, sends it requests from separate client programs
// and from extra bus connections, and compares what the client got with what the fake vault, the
// scripted consent and the log recorded. For each test, init builds a fresh fixture, has its
// provider claim the service name and draws a new secret; cleanup searches the log for that secret
// and tears the fixture down. Provider and test share one thread, so a wait for a client has to
// run the event loop, or the provider could not answer. Tests that need a different provider state
// stop or replace the one init started.
class TestSecretService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void store_lookup_search_clear();
    void secretstorage_encrypted_session_lock_and_unlock();
    void consent_answers_data();
    void consent_answers();
    void deletion_always_asks();
    void locked_vault_data();
    void locked_vault();
    void lock_ends_every_session();
    void failed_write_is_an_error();
    void name_owned_by_another_program();
    void encrypted_lookup_keeps_secret_off_the_bus_data();
    void encrypted_lookup_keeps_secret_off_the_bus();

private:
    // Symbolic links are resolved because the result is compared with the program path the
    // provider reports in its consent questions and remembers as allowed.
    QString secret_tool_path() const {
        return QFileInfo(QStandardPaths::findExecutable(QStringLiteral("secret-tool")))
            .canonicalFilePath();
    }
    // The id "item7" matters: the tests that call GetSecrets directly build the object path from
    // it, as collection_path plus "/item7".
    void add_build_item() {
        f->backend.add(QStringLiteral("item7"), QStringLiteral("Build server"),
                       {{QStringLiteral("service"), QStringLiteral("build")}}, secret);
    }

    // Owns the provider, and with it the claim on the service name, so it has to be destroyed
    // before the next test's init claims the name again.
    std::unique_ptr<ProviderFixture> f;
    // The password of the current test. Tests that store or add an item use this value, so that
    // the log search in cleanup covers them.
    QByteArray secret;
};

// A skip in initTestCase skips the whole class, so a machine without a session bus or secret-tool
// reports a skip instead of a row of failures.
void TestSecretService::initTestCase() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private session bus (run through ctest, which starts one)");
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        QSKIP("secret-tool (libsecret-tools) is not installed");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestSecretService::init() {
    f = std::make_unique<ProviderFixture>();
    f->start();
    // The fixture's own start() merely constructs the provider and connects its log; this call
    // claims the name on the bus. Without it the clients would find no service.
    QCOMPARE(f->provider->start(QDBusConnection::sessionBus()), SecretProvider::Started::Serving);
    secret = ProviderFixture::fresh_secret();
}

void TestSecretService::cleanup() {
    // The log lives in the fixture, so it is searched before the reset. The verdict comes after it
    // because a failing QVERIFY2 returns at once, which would leave the provider holding the name
    // when the next init runs.
    const bool leaked = f->log_holds(secret);
    f.reset();
    QVERIFY2(!leaked, "a secret reached the log");
}

// Takes one item through its whole life with secret-tool, checking after each step both the
// client's output and the wording of the consent question. The steps build on each other: lookup
// and search need the stored item, and the last lookup needs it deleted.
void TestSecretService::store_lookup_search_clear() {
    const QStringList where{QStringLiteral("service"), QStringLiteral("mail"),
                            QStringLiteral("user"), QStringLiteral("ann")};
    // The secret goes in through standard input, not as an argument. launch() then closes the
    // channel, which tells secret-tool that the password is complete.
    auto run = f->secret_tool(
        QStringList{QStringLiteral("store"), QStringLiteral("--label=Mail")} + where, secret);
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QCOMPARE(f->backend.count(), 1);
    QVERIFY(f->backend.secret_of(QStringLiteral("item1")) == secret);
    QCOMPARE(f->consent.asked.size(), 1);
    QCOMPARE(f->consent.asked[0].program, secret_tool_path());
    QVERIFY(f->consent.asked[0].pid > 0);
    QCOMPARE(f->consent.asked[0].action, QStringLiteral("create the item \u201cMail\u201d"));

    run = f->secret_tool(QStringList{QStringLiteral("lookup")} + where);
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QVERIFY2(run.out == secret, "the lookup did not give the stored secret");
    QCOMPARE(f->consent.asked.last().action, QStringLiteral("read \u201cMail\u201d"));

    run = f->secret_tool(
        QStringList{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock")} +
        where);
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QVERIFY(run.out.contains("label = Mail"));
    // secret-tool prints the attributes on its standard error.
    QVERIFY(run.err.contains("attribute.user = ann"));
    QVERIFY2(run.out.contains("secret = " + secret), "the search did not show the secret");

    run = f->secret_tool(QStringList{QStringLiteral("clear")} + where);
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QCOMPARE(f->backend.count(), 0);
    QCOMPARE(f->consent.asked.last().action, QStringLiteral("delete the item \u201cMail\u201d"));

    // With the item gone, secret-tool has to fail and print nothing; an exit code of 0 with empty
    // output would not pass.
    run = f->secret_tool(QStringList{QStringLiteral("lookup")} + where);
    QVERIFY(run.finished && run.code != 0 && run.out.isEmpty());
}

// Drives a whole session from a Python client script. The script gets the secret through its
// environment, and the label and the attribute as arguments.
void TestSecretService::secretstorage_encrypted_session_lock_and_unlock() {
    QProcess client;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TEST_SECRET"), QString::fromLatin1(secret));
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QFINDTESTDATA("secretstorage_client.py"), QStringLiteral("Forge token"),
                  QStringLiteral("host"), QStringLiteral("forge.example")});
    const auto run = ProviderFixture::finish(client);
    QVERIFY(run.finished);
    QVERIFY2(run.code == 0, (run.out + run.err).constData());
    // Splitting at newlines gives one piece more than there are newlines, so 8 pieces mean 7
    // newlines: seven lines of output when the last one is terminated too.
    QCOMPARE(run.out.split('\n').size(), 8);
    QCOMPARE(f->backend.count(), 1);
    QVERIFY(f->backend.secret_of(QStringLiteral("item1")) == secret);
    QCOMPARE(f->backend.unlock_requests, 1);
    // Creating and the two reads each asked (allowed once each time).
    QCOMPARE(f->consent.asked.size(), 3);
}

void TestSecretService::consent_answers_data() {
    QTest::addColumn<int>("answer"); // -1: never answered
    QTest::addColumn<bool>("gives_secret");
    QTest::addColumn<bool>("asks_again");
    QTest::newRow("allow once") << int(ConsentAnswer::AllowOnce) << true << true;
    QTest::newRow("always allow") << int(ConsentAnswer::AlwaysAllow) << true << false;
    QTest::newRow("deny") << int(ConsentAnswer::Deny) << false << true;
    QTest::newRow("no answer in time") << -1 << false << true;
}

// Asks twice for the same item: first with the row's answer, then through a new provider that was
// given the list of allowed programs the first one announced. The second request shows whether the
// answer was remembered.
void TestSecretService::consent_answers() {
    QFETCH(int, answer);
    QFETCH(bool, gives_secret);
    QFETCH(bool, asks_again);
    add_build_item();
    // Cleared first so that the row with -1 leaves the script without an answer and the question
    // stays open.
    f->consent.answer.reset();
    if (answer >= 0)
        f->consent.answer = ConsentAnswer(answer);
    QStringList remembered;
    // Connected to the first provider alone, so `remembered` holds what the row's answer led to.
    // It stays empty when no change is announced.
    connect(f->provider.get(), &SecretProvider::allowed_programs_changed,
            [&](const QStringList& programs) { remembered = programs; });
    const QStringList lookup{QStringLiteral("lookup"), QStringLiteral("service"),
                             QStringLiteral("build")};

    // Launched without waiting, because the unanswered row has to move the clock while the client
    // is still blocked on its call.
    auto client = ProviderFixture::launch(QStringLiteral("secret-tool"), lookup);
    if (answer < 0) {
        // Unanswered, the question is withdrawn after exactly a minute.
        QTRY_COMPARE(f->consent.open.size(), 1);
        // The question is open by now, so its time limit is running. At 59 seconds it must still
        // stand and the client must still wait; one more second makes 60 and withdraws it.
        f->clock.advance(59s);
        QVERIFY(f->consent.withdrawn.isEmpty());
        QCOMPARE(client->state(), QProcess::Running);
        f->clock.advance(1s);
        QCOMPARE(f->consent.withdrawn.size(), 1);
    }
    auto run = ProviderFixture::finish(*client);
    QVERIFY(run.finished);
    QCOMPARE(f->consent.asked.size(), 1);
    QCOMPARE(f->consent.asked[0].action, QStringLiteral("read \u201cBuild server\u201d"));
    // Comparing the two bools checks both directions: an allowed request must print exactly the
    // secret, and a refused one must not.
    QVERIFY2((run.out == secret) == gives_secret, "the secret came out against the answer");
    QCOMPARE(run.code == 0, gives_secret);
    QVERIFY(!run.err.contains(secret));
    if (!gives_secret)
        QVERIFY(run.out.isEmpty());

    // The next request of the same program, by a provider started afresh with what it kept.
    f->provider.reset();
    // The old provider was reset first, which frees the service name. The allowed programs are
    // handed over before the new provider starts serving, so that they are in place for its first
    // request.
    f->start();
    f->provider->set_allowed_programs(remembered);
    QCOMPARE(f->provider->start(QDBusConnection::sessionBus()), SecretProvider::Started::Serving);
    f->consent.answer = ConsentAnswer::AllowOnce;
    run = f->secret_tool(lookup);
    QVERIFY(run.finished && run.code == 0);
    // The consent script belongs to the fixture and outlives the provider, so `asked` counts both
    // requests: 1 + 1 = 2 when the answer was not remembered, and 1 after "always allow".
    QCOMPARE(f->consent.asked.size(), asks_again ? 2 : 1);
    QCOMPARE(remembered, asks_again ? QStringList() : QStringList{secret_tool_path()});
}

// The program is on the allowed list while the script answers Deny. The lookup succeeds without a
// question, so the list was used; the clear is asked about all the same, gets the Deny and leaves
// the item in place.
void TestSecretService::deletion_always_asks() {
    add_build_item();
    f->provider->set_allowed_programs({secret_tool_path()});
    f->consent.answer = ConsentAnswer::Deny;
    const QStringList where{QStringLiteral("service"), QStringLiteral("build")};
    auto run = f->secret_tool(QStringList{QStringLiteral("lookup")} + where);
    QVERIFY(run.finished && run.code == 0 && run.out == secret);
    QVERIFY(f->consent.asked.isEmpty());

    run = f->secret_tool(QStringList{QStringLiteral("clear")} + where);
    QVERIFY(run.finished && run.code != 0);
    QCOMPARE(f->consent.asked.size(), 1);
    QCOMPARE(f->consent.asked[0].action,
             QStringLiteral("delete the item \u201cBuild server\u201d"));
    QCOMPARE(f->backend.count(), 1);
}

// The enum values travel as int and are cast back in locked_vault. In the "never open" row the
// backend would read the vault if asked, yet the expected number of unlock requests is 0: the
// lookup must fail without the user being bothered.
void TestSecretService::locked_vault_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("on_unlock");
    QTest::addColumn<bool>("known"); // the vault was open before the lock
    QTest::addColumn<bool>("gives_secret");
    QTest::addColumn<int>("unlock_requests");
    const QStringList lookup{QStringLiteral("lookup"), QStringLiteral("service"),
                             QStringLiteral("build")};
    const QStringList search{QStringLiteral("search"), QStringLiteral("--all"),
                             QStringLiteral("--unlock"), QStringLiteral("service"),
                             QStringLiteral("build")};
    const int read = int(FakeBackend::OnUnlock::Read);
    const int dismiss = int(FakeBackend::OnUnlock::Dismiss);
    QTest::newRow("lookup, vault read") << lookup << read << true << true << 1;
    QTest::newRow("search --unlock, vault read") << search << read << true << true << 1;
    QTest::newRow("lookup, question dismissed") << lookup << dismiss << true << false << 1;
    QTest::newRow("lookup, never open") << lookup << read << false << false << 0;
}

// Locks the vault before the client asks, then checks how often an unlock was requested and
// whether the secret came out. Consent is left at the script's default, so the rows differ in
// command, unlock answer and earlier state.
void TestSecretService::locked_vault() {
    QFETCH(QStringList, command);
    QFETCH(int, on_unlock);
    QFETCH(bool, known);
    QFETCH(bool, gives_secret);
    QFETCH(int, unlock_requests);
    add_build_item();
    f->backend.on_unlock = FakeBackend::OnUnlock(on_unlock);
    f->backend.lock();
    if (!known)
        f->backend.forget();

    const auto run = f->secret_tool(command);
    QVERIFY(run.finished);
    // An exact count, so a client request that raised the unlock question twice would fail as
    // well.
    QCOMPARE(f->backend.unlock_requests, unlock_requests);
    QVERIFY2(run.out.contains(secret) == gives_secret, "the secret came out against the lock");
    QCOMPARE(run.code == 0, gives_secret);
}

// Talks to the bus directly instead of through secret-tool, because the session path has to be
// kept across a lock and used again afterwards.
void TestSecretService::lock_ends_every_session() {
    add_build_item();
    // A second connection with its own unique name makes the test a separate client on the bus,
    // although the provider lives in the same process.
    auto client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tst-client"));
    const auto call = [&](const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments) {
        auto message =
            QDBusMessage::createMethodCall(keyring::service_name, path, interface, method);
        message.setArguments(arguments);
        // The call is asynchronous and waited for with the event loop running. A blocking call
        // would hold up the thread that has to produce the reply.
        QDBusPendingCallWatcher watcher(client.asyncCall(message));
        // On a timeout the caller gets an empty message, whose type is InvalidMessage, so the type
        // checks below fail instead of the test hanging.
        if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 20000))
            return QDBusMessage();
        return watcher.reply();
    };
    const auto opened =
        call(keyring::root_path, keyring::service_interface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    QCOMPARE(opened.type(), QDBusMessage::ReplyMessage);
    // The reply to OpenSession carries two values: the algorithm's output at index 0 and the
    // session's object path at index 1.
    const auto session = opened.arguments().value(1).value<QDBusObjectPath>();
    QCOMPARE(f->provider->open_sessions(), 1);

    f->backend.lock();
    QCOMPARE(f->provider->open_sessions(), 0);
    // Opened again so that the vault is readable; the error below then comes from the ended
    // session and not from the lock.
    f->backend.open();
    const auto item = QList<QDBusObjectPath>{
        QDBusObjectPath(keyring::collection_path + QStringLiteral("/item7"))};
    const auto read =
        call(keyring::root_path, keyring::service_interface, QStringLiteral("GetSecrets"),
             {QVariant::fromValue(item), QVariant::fromValue(session)});
    QCOMPARE(read.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(read.errorName(), keyring::error_no_session);
    // The dead session is refused before the user is asked, so no consent is requested for a
    // secret that could not be delivered.
    QVERIFY(f->consent.asked.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("tst-client"));
}

// The backend refuses the write after consent was given. The client has to see a failure with a
// readable reason, the item must not exist, and the log line names the label but not the secret.
void TestSecretService::failed_write_is_an_error() {
    f->backend.fail_writes = true;
    const auto run = f->secret_tool({QStringLiteral("store"), QStringLiteral("--label=Mail"),
                                     QStringLiteral("service"), QStringLiteral("mail")},
                                    secret);
    QVERIFY(run.finished);
    QVERIFY(run.code != 0);
    QVERIFY(run.err.contains("could not be written"));
    QVERIFY(!run.err.contains(secret));
    QCOMPARE(f->backend.count(), 0);
    QVERIFY(f->log.last().startsWith(QStringLiteral("Could not store \u201cMail\u201d")));
}

void TestSecretService::name_owned_by_another_program() {
    // init's provider holds the name, so it has to let go before the Python script can take it.
    f->provider->stop();
    QProcess holder;
    holder.start(QStringLiteral("/usr/bin/python3"),
                 {QFINDTESTDATA("hold_name.py"), keyring::service_name});
    // Waits for the script's first line, and stops early if the script ends, so that a broken
    // script fails at the next check instead of using up the whole timeout.
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, 20000);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("owned"));
    auto* bus = QDBusConnection::sessionBus().interface();
    // The unique bus name of the holder. Comparing it again after the provider's attempt shows
    // that the name was not taken over.
    const QString owner = bus->serviceOwner(keyring::service_name).value();

    f->start();
    QCOMPARE(f->provider->start(QDBusConnection::sessionBus()), SecretProvider::Started::NameTaken);
    QVERIFY(f->provider->status_text().contains(QStringLiteral("Another program")));
    // The status text has to name the program that holds the name, so the user can tell what is in
    // the way.
    QVERIFY(f->provider->status_text().contains(QStringLiteral("python3")));
    QCOMPARE(f->log.last(), f->provider->status_text());
    QCOMPARE(bus->serviceOwner(keyring::service_name).value(), owner);
    QCOMPARE(holder.state(), QProcess::Running);

    // Once the other program lets go, the provider serves.
    holder.closeWriteChannel();
    // Closing its input makes the script give up the name, but in its own time. Starting the
    // provider before the bus reports the name free would give NameTaken again.
    QTRY_VERIFY_WITH_TIMEOUT(!bus->isServiceRegistered(keyring::service_name).value(), 20000);
    // The same provider object is started a second time: a NameTaken result does not use it up.
    QCOMPARE(f->provider->start(QDBusConnection::sessionBus()), SecretProvider::Started::Serving);
    holder.waitForFinished();
}

void TestSecretService::encrypted_lookup_keeps_secret_off_the_bus_data() {
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("secret-tool, encrypted transport") << true;
    // The same watch sees the bytes of a plain transport: the watch itself works.
    QTest::newRow("plain transport") << false;
}

// Records the raw bus traffic with dbus-monitor, reads the item once between two marker signals,
// and then searches the recording for the secret's bytes.
void TestSecretService::encrypted_lookup_keeps_secret_off_the_bus() {
    QFETCH(bool, encrypted);
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-monitor")).isEmpty())
        QSKIP("dbus-monitor is not installed");
    add_build_item();
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("bus.bin"));
    QProcess monitor;
    // Written to a file so that `mark` can read the recording so far again and again while the
    // monitor is still running.
    monitor.setStandardOutputFile(capture);
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"), QStringLiteral("--binary")});
    // A marker signal shows when the watch sees the bus, and when it has seen everything.
    const auto mark = [&](const QByteArray& marker) {
        auto signal = QDBusMessage::createSignal(
            QStringLiteral("/tst"), QStringLiteral("org.tessarin.Test"), QStringLiteral("Mark"));
        signal << QString::fromLatin1(marker);
        // The signal is sent anew on each poll, because one sent before the monitor has attached
        // is not recorded. The wait ends when a marker turns up in the file.
        return QTest::qWaitFor(
            [&] {
                QDBusConnection::sessionBus().send(signal);
                QFile file(capture);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains(marker);
            },
            20000);
    };
    // Without this wait the lookup could be over before the monitor listens, and a recording
    // without the secret would prove nothing.
    QVERIFY(mark("watch-begins"));
    if (encrypted) {
        const auto run = f->secret_tool(
            {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("build")});
        QVERIFY(run.finished && run.code == 0 && run.out == secret);
    } else {
        // secret-tool prefers the encrypted transport, so the plain case opens its own session
        // with the "plain" algorithm and calls GetSecrets itself.
        auto client =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tst-plain"));
        auto open = QDBusMessage::createMethodCall(keyring::service_name, keyring::root_path,
                                                   keyring::service_interface,
                                                   QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        QDBusPendingCallWatcher opened(client.asyncCall(open));
        QVERIFY(QTest::qWaitFor([&] { return opened.isFinished(); }, 20000));
        auto get = QDBusMessage::createMethodCall(keyring::service_name, keyring::root_path,
                                                  keyring::service_interface,
                                                  QStringLiteral("GetSecrets"));
        // The session path is passed on just as it came in the OpenSession reply, at index 1,
        // without being unpacked.
        get << QVariant::fromValue(QList<QDBusObjectPath>{
                   QDBusObjectPath(keyring::collection_path + QStringLiteral("/item7"))})
            << opened.reply().arguments().value(1);
        QDBusPendingCallWatcher read(client.asyncCall(get));
        QVERIFY(QTest::qWaitFor([&] { return read.isFinished(); }, 20000));
        QCOMPARE(read.reply().type(), QDBusMessage::ReplyMessage);
        QDBusConnection::disconnectFromBus(QStringLiteral("tst-plain"));
    }
    // The provider sends its replies over the same connection as the markers, so once this one is
    // in the file, the reply with the secret has been recorded too.
    QVERIFY(mark("watch-ends"));
    // The monitor runs until it is killed; waiting for its end makes sure the file no longer
    // changes when it is read.
    monitor.kill();
    monitor.waitForFinished();
    QFile file(capture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One comparison serves both rows: the bytes must be absent when encrypted and present when
    // plain. The plain row shows that the search would find a secret that did cross the bus.
    QVERIFY2(file.readAll().contains(secret) == !encrypted,
             encrypted ? "the secret crossed the bus in the clear"
                       : "the watch did not see the plain transport's bytes");
}

QTEST_GUILESS_MAIN(TestSecretService)
#include "tst_secret_service.moc"
