// The provider over a real vault in a temporary folder (real keys, real crypto), asked by real
// clients on the test's private bus: what they store reaches the vault file at once, through
// the checked writer; a write that fails is an error to them; an entry that is not marked is
// never shown; a lookup after the lock waits for the vault to be read again.
#include "FakeBackend.h"
#include "MarkedVault.h"
#include "ProviderFixture.h"
#include "common/TestSupport.h"
#include "secrets/ExposedItems.h"
#include "secrets/SecretProvider.h"
#include "secrets/VaultBackend.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"
#include "vault/storage/Versions.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QtTest>

using keyring::SecretProvider;

namespace {

// The window's part: reads the vault again when asked (as the passphrase question would after
// the user answered it), or reports the question cancelled.
class ScriptedReader : public keyring::VaultReader {
public:
    explicit ScriptedReader(VaultSession& session) : session_(session) {}
    void read_vault(std::function<void(bool)> done) override {
        ++asked;
        if (!reads) {
            QTimer::singleShot(0, [done] { done(false); });
            return;
        }
        session_.read([done](const VaultSession::Outcome& outcome) { done(outcome.ok); });
    }
    void lock_vault() override {
        session_.lock([](const VaultSession::LockResult&) {});
    }
    bool reads = true;
    int asked = 0;

private:
    VaultSession& session_;
};

bool settle(VaultSession& session) {
    return QTest::qWaitFor([&session] { return !session.busy(); }, 60000);
}

} // namespace

class TestVaultBackend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void a_stored_item_is_in_the_vault_file_at_once();
    void secretstorage_session_over_the_vault();
    void a_write_that_fails_is_an_error_to_the_client_data();
    void a_write_that_fails_is_an_error_to_the_client();
    void an_unmarked_entry_is_never_shown();
    void a_lookup_after_the_lock_data();
    void a_lookup_after_the_lock();

private:
    // A vault of one unmarked entry ("alice") and one marked item ("Build server", service
    // build) at `path`, then the session and the provider over it.
    void open_vault(const QString& path);
    QStringList cli_accounts() const;

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<VaultSession> session;
    std::unique_ptr<ScriptedReader> reader;
    std::unique_ptr<keyring::VaultBackend> backend;
    std::unique_ptr<ScriptedConsent> consent;
    std::unique_ptr<SecretProvider> provider;
    ManualClock clock;
    QStringList log;
    QString vault;
    QByteArray secret;
    QByteArray marked_secret;
};

void TestVaultBackend::initTestCase() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private session bus (run through ctest, which starts one)");
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        QSKIP("secret-tool (libsecret-tools) is not installed");
}

void TestVaultBackend::init() {
    dir = std::make_unique<QTemporaryDir>();
    secret = ProviderFixture::fresh_secret();
    marked_secret = ProviderFixture::fresh_secret();
}

void TestVaultBackend::cleanup() {
    if (provider)
        provider->stop();
    provider.reset();
    consent.reset();
    backend.reset();
    reader.reset();
    session.reset();
    bool leaked = false;
    for (const QString& line : log)
        leaked = leaked || line.toUtf8().contains(secret) || line.toUtf8().contains(marked_secret);
    log.clear();
    dir.reset();
    QVERIFY2(!leaked, "a secret reached the log");
}

void TestVaultBackend::open_vault(const QString& path) {
    vault = path;
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, QStringLiteral("alice"),
                            QStringLiteral("pw-alice"), QStringLiteral("Forge"), QString());
    vault_ops::add_password(sink, sink.document, QStringLiteral("builder"),
                            QString::fromLatin1(marked_secret), QStringLiteral("CI"), QString());
    mark_last_as_build_server(*sink.document, QStringLiteral("build1"));
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());

    session = std::make_unique<VaultSession>();
    QObject::connect(session.get(), &VaultSession::log_line,
                     [this](const QString& line) { log.append(line); });
    session->set_paths(vault, test_keys::default_private(), test_keys::default_public());
    session->read();
    QVERIFY(settle(*session));
    QVERIFY(session->current().is_open());
    reader = std::make_unique<ScriptedReader>(*session);
    backend = std::make_unique<keyring::VaultBackend>(*session, *reader);
    QObject::connect(backend.get(), &keyring::VaultBackend::log,
                     [this](const QString& line) { log.append(line); });
    consent = std::make_unique<ScriptedConsent>();
    provider = std::make_unique<SecretProvider>(*backend, *consent, &clock);
    QObject::connect(provider.get(), &SecretProvider::log,
                     [this](const QString& line) { log.append(line); });
    QCOMPARE(provider->start(QDBusConnection::sessionBus()), SecretProvider::Started::Serving);
}

QStringList TestVaultBackend::cli_accounts() const {
    const ProgramRun run = run_program(
        QStringLiteral(TESSARIN_CLI),
        {QStringLiteral("ls"), QStringLiteral("--vault"), vault, QStringLiteral("--private-key"),
         test_keys::default_private(), QStringLiteral("--json"), QStringLiteral("--stdin")},
        "\n");
    if (run.code != 0)
        return {QStringLiteral("tessarin-cli failed: ") + run.err};
    QStringList accounts;
    for (const Json& row : Json::parse(run.out.toStdString()))
        accounts << QString::fromStdString(row.value("account", std::string()));
    return accounts;
}

void TestVaultBackend::a_stored_item_is_in_the_vault_file_at_once() {
    open_vault(dir->filePath(QStringLiteral("v.tsp")));
    const QByteArray before = read_file(vault);
    const QStringList where{QStringLiteral("service"), QStringLiteral("mail")};
    auto run = ProviderFixture::secret_tool(
        QStringList{QStringLiteral("store"), QStringLiteral("--label=Mail")} + where, secret);
    QVERIFY2(run.finished && run.code == 0, run.err.constData());

    // The file holds the new entry, read by the command line, and the file it replaced is the
    // newest earlier version.
    QCOMPARE(cli_accounts(), (QStringList{"alice", "builder", "Mail"}));
    const auto kept = versions::list(vault);
    QVERIFY(!kept.empty());
    QCOMPARE(read_file(kept.front().path), before);
    // The vault stays open, with nothing unsaved.
    QVERIFY(session->is_open());
    QVERIFY(!session->modified());

    run = ProviderFixture::secret_tool(QStringList{QStringLiteral("lookup")} + where);
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QVERIFY2(run.out == secret, "the lookup did not give the stored secret");

    // A second store of the same attributes replaces that entry; a clear deletes it.
    const QByteArray second = ProviderFixture::fresh_secret();
    run = ProviderFixture::secret_tool(
        QStringList{QStringLiteral("store"), QStringLiteral("--label=Mail")} + where, second);
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QCOMPARE(cli_accounts(), (QStringList{"alice", "builder", "Mail"}));
    run = ProviderFixture::secret_tool(QStringList{QStringLiteral("lookup")} + where);
    QVERIFY2(run.out == second, "the replaced secret was not read back");
    run = ProviderFixture::secret_tool(QStringList{QStringLiteral("clear")} + where);
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QCOMPARE(cli_accounts(), (QStringList{"alice", "builder"}));
    QVERIFY(session->is_open());
}

void TestVaultBackend::secretstorage_session_over_the_vault() {
    open_vault(dir->filePath(QStringLiteral("v.tsp")));
    QProcess client;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TEST_SECRET"), QString::fromLatin1(secret));
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QFINDTESTDATA("secretstorage_client.py"), QStringLiteral("Forge token"),
                  QStringLiteral("host"), QStringLiteral("forge.example")});
    const auto run = ProviderFixture::finish(client, 120000);
    QVERIFY(run.finished);
    QVERIFY2(run.code == 0, (run.out + run.err).constData());
    QVERIFY(!run.out.contains(secret));
    // The lock in the middle locked the session's vault, and the prompt read it again.
    QCOMPARE(reader->asked, 1);
    QVERIFY(session->current().is_open());
    QVERIFY(cli_accounts().contains(QStringLiteral("Forge token")));
}

void TestVaultBackend::a_write_that_fails_is_an_error_to_the_client_data() {
    QTest::addColumn<bool>("full_disk");
    QTest::addColumn<QString>("error");
    QTest::newRow("disk full") << true << QString();
    QTest::newRow("changed on disk") << false << QStringLiteral("changed by another program");
}

void TestVaultBackend::a_write_that_fails_is_an_error_to_the_client() {
    QFETCH(bool, full_disk);
    QFETCH(QString, error);
    std::unique_ptr<SmallDisk> disk;
    if (full_disk) {
        disk = std::make_unique<SmallDisk>(512 * 1024);
        if (!disk->mounted())
            QSKIP("this system refuses to mount a small tmpfs");
        open_vault(disk->file_path(QStringLiteral("v.tsp")));
        disk->fill();
    } else {
        open_vault(dir->filePath(QStringLiteral("v.tsp")));
        // Another program writes the vault after it was read.
        RecordingSink sink;
        vault_file::create_new_password_file(sink, dir->filePath(QStringLiteral("o.tsp")),
                                             test_keys::default_public());
        QFile::remove(vault);
        QVERIFY(QFile::copy(dir->filePath(QStringLiteral("o.tsp")), vault));
    }
    const QByteArray before = read_file(vault);
    const auto run =
        ProviderFixture::secret_tool({QStringLiteral("store"), QStringLiteral("--label=Mail"),
                                      QStringLiteral("service"), QStringLiteral("mail")},
                                     secret);
    QVERIFY(run.finished);
    QVERIFY2(run.code != 0, "a store that was not written was reported done");
    QVERIFY2(QString::fromUtf8(run.err).contains(error), run.err.constData());
    QVERIFY(!run.err.contains(secret) && !run.out.contains(secret));
    QCOMPARE(read_file(vault), before);
    QVERIFY(session->current().is_open());
}

void TestVaultBackend::an_unmarked_entry_is_never_shown() {
    open_vault(dir->filePath(QStringLiteral("v.tsp")));
    consent->answer = keyring::ConsentAnswer::AllowOnce;
    // The account of the unmarked entry, and the marked one's own account: neither is an
    // attribute of anything the provider shows.
    for (const QString& account : {QStringLiteral("alice"), QStringLiteral("builder")}) {
        const auto run = ProviderFixture::secret_tool(
            {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
             QStringLiteral("account"), account});
        QVERIFY(run.finished);
        QVERIFY2(run.out.isEmpty() && !run.err.contains("label"), run.err.constData());
    }
    const auto run = ProviderFixture::secret_tool(
        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
         QStringLiteral("service"), QStringLiteral("build")});
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QVERIFY(run.out.contains("label = Build server"));
    QVERIFY2(run.out.contains("secret = " + marked_secret), "the marked entry's secret");
    QVERIFY(!run.err.contains("alice") && !run.err.contains("builder") && !run.err.contains("CI"));
    QCOMPARE(backend->items().size(), 1);
}

void TestVaultBackend::a_lookup_after_the_lock_data() {
    QTest::addColumn<bool>("reads");
    QTest::newRow("the vault is read again") << true;
    QTest::newRow("the question is cancelled") << false;
}

void TestVaultBackend::a_lookup_after_the_lock() {
    QFETCH(bool, reads);
    open_vault(dir->filePath(QStringLiteral("v.tsp")));
    reader->reads = reads;
    // The lock as the window's Ctrl+L makes it.
    session->lock([](const VaultSession::LockResult&) {});
    QTRY_VERIFY(!session->current().is_open());
    QVERIFY(backend->locked());
    const auto run = ProviderFixture::secret_tool(
        {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("build")});
    QVERIFY(run.finished);
    QCOMPARE(reader->asked, 1);
    QCOMPARE(run.code == 0, reads);
    QVERIFY2(run.out.contains(marked_secret) == reads, "the secret against the lock");
    QCOMPARE(session->current().is_open(), reads);
}

QTEST_MAIN(TestVaultBackend)
#include "tst_vault_backend.moc"
