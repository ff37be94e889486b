// The window's keyring provider while one of its questions is open: the consent question of a
// lookup, a store or a deletion, and the window's passphrase question of a client's unlock. A
// lock, a Close, a Save, a lock followed by a new read, or a write another flow queues comes
// while the question waits. Whatever comes, the client's call returns (a question about a vault
// that has left memory is withdrawn), it gets an error (or a dismissed unlock) rather than a
// secret of a vault that left memory or "stored" for something not written, the vault file
// holds exactly what the user saved, no secret reaches the log, and the next request works.
#include "MarkedVault.h"
#include "ProviderFixture.h"
#include "app/ConsentQuestion.h"
#include "app/MainUI.h"
#include "app/VaultFlows.h"
#include "app/VaultLocker.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "secrets/ExposedItems.h"
#include "secrets/SecretTypes.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"

#include <QAction>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {

const QStringList lookup{QStringLiteral("lookup"), QStringLiteral("service"),
                         QStringLiteral("build")};
const QStringList store{QStringLiteral("store"), QStringLiteral("--label=Deploy"),
                        QStringLiteral("service"), QStringLiteral("deploy")};
const QStringList clear{QStringLiteral("clear"), QStringLiteral("service"),
                        QStringLiteral("build")};

bool name_owned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(keyring::service_name);
}

} // namespace

class TestKeyringInterruptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void a_question_meets_an_interruption_data();
    void a_question_meets_an_interruption();
    // The same while the event loop runs under each question, as under exec(): what the
    // interruption started (a lock's write, a save) ends before the answer.
    void a_question_meets_an_interruption_while_events_run_data() {
        a_question_meets_an_interruption_data();
    }
    void a_question_meets_an_interruption_while_events_run() {
        events_run = true;
        a_question_meets_an_interruption();
    }

private:
    // The window with the vault read (custom key), the provider on, and carol added, unsaved.
    MainUI& open_changed_vault();
    QString log() const { return part<QTextEdit>(*window, "log_text")->toPlainText(); }
    QStringList accounts() const {
        return accounts_in_vault(vault, test_keys::custom_private(), test_keys::custom_passphrase);
    }
    void interrupt(const QString& interruption);
    // Types the key's passphrase into the window's question and enters it.
    void answer_passphrase();

    std::unique_ptr<WindowHome> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<MainUI> window;
    QByteArray secret;
    QByteArray stored;
    bool events_run = false;
    // Every passphrase question is answered by itself (the next request after a lock).
    bool answer_by_itself = false;
};

void TestKeyringInterruptions::initTestCase() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private session bus (run through ctest, which starts one)");
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        QSKIP("secret-tool (libsecret-tools) is not installed");
}

void TestKeyringInterruptions::init() {
    home = std::make_unique<WindowHome>();
    home->guide_done();
    secret = ProviderFixture::fresh_secret();
    stored = ProviderFixture::fresh_secret();
    vault = home->file_path(QStringLiteral("v.tsp"));
    write_marked_vault(vault, secret, test_keys::custom_public());
    home->configure(vault, test_keys::custom_private(), test_keys::custom_public());
    events_run = false;
    answer_by_itself = false;
}

void TestKeyringInterruptions::cleanup() {
    window.reset();
    home.reset();
    QTRY_VERIFY(!name_owned());
}

MainUI& TestKeyringInterruptions::open_changed_vault() {
    window = std::make_unique<MainUI>(test_window_options(prompts));
    MainUI& w = *window;
    connect(part<VaultFlows>(w, "flows"), &VaultFlows::passphrase_wanted, &w, [this] {
        if (answer_by_itself)
            QTimer::singleShot(0, window.get(), [this] { answer_passphrase(); });
    });
    w.show();
    QApplication::setActiveWindow(&w);
    w.vault()->set_passphrase(test_keys::custom_passphrase);
    [[maybe_unused]] const bool read = read_in_window(w);
    w.vault()->add(w.vault()->current(), "carol", "carol secret", "---", "---", {});
    [[maybe_unused]] const bool added =
        QTest::qWaitFor([&] { return w.vault()->modified() && !w.vault()->busy(); }, 20000);
    part<QAction>(w, "secret_service_action")->trigger();
    prompts->events_run_while_open = events_run;
    prompts->settled = {[this] { return !window->vault()->busy(); }};
    return w;
}

void TestKeyringInterruptions::interrupt(const QString& interruption) {
    if (interruption == "lock") {
        part<VaultLocker>(*window, "locker")->request(VaultLocker::Reason::ScreenLock);
    } else if (interruption == "Close") {
        prompts->answers.prepend(QMessageBox::Yes);
        window->clear_password_data();
    } else if (interruption == "Ctrl+S") {
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    } else if (interruption == "a queued write") {
        // A write another flow queues, after which the vault stays open.
        VaultSession& session = *window->vault();
        session.write(session.current(), {}, VaultSession::OnChange::Refuse, true);
    } else if (interruption == "lock, then Read") {
        // Locked, then read again before the question is answered: another vault in memory.
        part<VaultLocker>(*window, "locker")->request(VaultLocker::Reason::ScreenLock);
        VaultSession& session = *window->vault();
        [[maybe_unused]] const bool locked = QTest::qWaitFor(
            [&] { return !session.is_open() && !session.busy() && !session.lock_pending(); },
            20000);
        answer_by_itself = true;
        [[maybe_unused]] const bool read = read_in_window(*window);
        answer_by_itself = false;
    }
}

void TestKeyringInterruptions::answer_passphrase() {
    auto* field = part<QLineEdit>(*window, "unlock_passphrase_input");
    field->setText(test_keys::custom_passphrase);
    QTest::keyClick(field, Qt::Key_Return);
}

void TestKeyringInterruptions::a_question_meets_an_interruption_data() {
    // "consent to read", "consent to store", "consent to delete", "passphrase"
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<bool>("done");           // the client got what it asked for
    QTest::addColumn<QStringList>("in_file"); // the vault file's accounts afterwards
    const QStringList as_read{"alice", "dave"};
    const QStringList saved{"alice", "dave", "carol"};
    // A lock or a Close takes the vault the request was made on (so does Save, which writes
    // and closes), also when the vault is read again before the answer: the request fails. A
    // write that leaves the vault open changes nothing for it.
    const QMap<QString, QStringList> written_too{
        {"consent to read", saved},
        {"consent to store", saved + QStringList{"Deploy"}},
        {"consent to delete", {"dave", "carol"}}};
    for (const QString& question : written_too.keys()) {
        const QByteArray name = question.toUtf8();
        const char* q = name.constData();
        QTest::addRow("%s, lock", q) << question << "lock" << false << saved;
        QTest::addRow("%s, Close", q) << question << "Close" << false << as_read;
        QTest::addRow("%s, Ctrl+S", q) << question << "Ctrl+S" << false << saved;
        QTest::addRow("%s, lock, then Read", q) << question << "lock, then Read" << false << saved;
        QTest::addRow("%s, a queued write", q)
            << question << "a queued write" << true << written_too[question];
    }
    // The vault is locked (carol written) when the client asks; the window asks for the key's
    // passphrase. A lock takes the question away; a Close or a Save finds nothing to close or
    // write, and the answer reads the vault.
    QTest::newRow("passphrase, lock") << "passphrase"
                                      << "lock" << false << saved;
    QTest::newRow("passphrase, Close") << "passphrase"
                                       << "Close" << true << saved;
    QTest::newRow("passphrase, Ctrl+S") << "passphrase"
                                        << "Ctrl+S" << true << saved;
}

void TestKeyringInterruptions::a_question_meets_an_interruption() {
    QFETCH(QString, question);
    QFETCH(QString, interruption);
    QFETCH(bool, done);
    QFETCH(QStringList, in_file);
    MainUI& w = open_changed_vault();
    QVERIFY(name_owned());
    const bool storing = question == "consent to store";
    const bool deleting = question == "consent to delete";
    const QStringList request = storing ? store : deleting ? clear : lookup;
    const QByteArray input = storing ? stored : QByteArray();
    std::unique_ptr<QProcess> client;

    if (question.startsWith("consent")) {
        bool interrupted = false;
        bool ended_while_open = false;
        prompts->while_open = [&](const QString& title) {
            if (title != ConsentQuestion::title)
                return;
            interrupted = true;
            interrupt(interruption);
            // A question about a vault that has left memory is withdrawn: the client's call
            // returns while it is still open, without waiting for the user.
            if (!done)
                ended_while_open =
                    QTest::qWaitFor([&] { return client->state() == QProcess::NotRunning; }, 20000);
        };
        prompts->choices = {0}; // Allow Once, once the interruption has come
        client = ProviderFixture::launch(QStringLiteral("secret-tool"), request, input);
        QTRY_VERIFY_WITH_TIMEOUT(interrupted, 20000);
        QVERIFY2(ended_while_open != done, "the client waited for a question about a gone vault");
    } else {
        part<VaultLocker>(w, "locker")->request(VaultLocker::Reason::ScreenLock);
        QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->is_open() && !w.vault()->busy(), 20000);
        QSignalSpy asked(part<VaultFlows>(w, "flows"), &VaultFlows::passphrase_wanted);
        prompts->choices = {0};
        client = ProviderFixture::launch(QStringLiteral("secret-tool"), request, input);
        QTRY_VERIFY_WITH_TIMEOUT(asked.size() == 1, 20000);
        interrupt(interruption);
        QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
        if (interruption != "lock")
            answer_passphrase();
    }
    const auto run = ProviderFixture::finish(*client);
    QVERIFY2(run.finished, "the client's call did not return");
    QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy() && !w.vault()->lock_pending(), 20000);
    QCoreApplication::sendPostedEvents();
    QVERIFY2((run.code == 0) == done, run.err.constData());
    QVERIFY2(run.out.contains(secret) == (done && !storing && !deleting),
             "a secret came out against the row");
    QVERIFY(!run.err.contains(secret) && !run.err.contains(stored));
    QCOMPARE(accounts(), in_file);
    QVERIFY(!log().contains(QString::fromLatin1(secret)));
    QVERIFY(!log().contains(QString::fromLatin1(stored)));
    QVERIFY2(!prompts->titles().contains("Error"), qPrintable(log()));

    // The next request works: the vault is read again where it has to be, and the client gets
    // the password, or its store or deletion reaches the file.
    answer_by_itself = true;
    prompts->while_open = nullptr;
    prompts->choices = {0, 0};
    if (deleting && done)
        return;
    const auto again = ProviderFixture::secret_tool(lookup);
    QVERIFY2(again.finished && again.code == 0, again.err.constData());
    QVERIFY2(again.out == secret, "the next lookup did not give the password");
    if ((storing || deleting) && !done) {
        const auto kept = storing ? ProviderFixture::secret_tool(store, stored)
                                  : ProviderFixture::secret_tool(clear);
        QVERIFY2(kept.finished && kept.code == 0, kept.err.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!w.vault()->busy(), 20000);
        QCOMPARE(accounts(), storing ? in_file + QStringList{"Deploy"} : in_file.mid(1));
    }
    QVERIFY(!log().contains(QString::fromLatin1(secret)));
    QVERIFY(!log().contains(QString::fromLatin1(stored)));
}

QTEST_MAIN(TestKeyringInterruptions)
#include "tst_keyring_interruptions.moc"
