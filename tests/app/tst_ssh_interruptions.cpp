// The window's SSH add task interrupted: a lock (Ctrl+L), a Close and a write (Ctrl+S) that
// come while the task waits for a slow agent, or while it waits behind a write held by another
// writer. Whatever comes, nothing hangs, no key is sent for a vault that is leaving, and the
// agent ends with exactly the keys it held before the window read the vault.
#include "app/MainUI.h"
#include "app/VaultFlows.h"
#include "app/VaultLocker.h"
#include "common/SshTools.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"
#include "vault/storage/VaultLock.h"
#include "views/DecryptResultDialog.h"
#include "views/SshKeyRow.h"

#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QtEndian>

using namespace ssh_tools;
using namespace std::string_literals;

namespace {

const QString own_passphrase = QStringLiteral("own passphrase");

// An agent in front of the test's real ssh-agent: it passes each request on and the answer
// back, except while it is held, when requests wait until release().
class HeldAgent : public QObject {
public:
    HeldAgent(const QString& path, const QString& real_socket) : real(real_socket) {
        QLocalServer::removeServer(path);
        listening = server.listen(path);
        connect(&server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* client = server.nextPendingConnection())
                connect(client, &QLocalSocket::readyRead, this, [this, client] { read(client); });
        });
    }
    void hold() { held = true; }
    void release() {
        held = false;
        for (const auto& [client, request] : std::exchange(waiting, {}))
            if (client)
                pass_on(client, request);
    }
    // The kinds of the add requests received (the agent protocol's numbers 17 and 25).
    int adds() const { return int(kinds.count(17) + kinds.count(25)); }

    bool listening = false;
    QList<int> kinds;
    QList<QPair<QPointer<QLocalSocket>, QByteArray>> waiting;

private:
    void read(QLocalSocket* client) {
        QByteArray& buffer = buffers[client];
        buffer += client->readAll();
        while (buffer.size() >= 4) {
            const quint32 size = qFromBigEndian<quint32>(buffer.constData());
            if (quint32(buffer.size()) < 4 + size)
                return;
            const QByteArray request = buffer.left(int(4 + size));
            buffer.remove(0, int(4 + size));
            kinds << int(quint8(request.at(4)));
            if (held)
                waiting << qMakePair(QPointer<QLocalSocket>(client), request);
            else
                pass_on(client, request);
        }
    }
    void pass_on(QLocalSocket* client, const QByteArray& request) {
        QLocalSocket agent;
        agent.connectToServer(real);
        if (!agent.waitForConnected(5000))
            return;
        agent.write(request);
        agent.waitForBytesWritten(5000);
        QByteArray answer;
        while (answer.size() < 4 ||
               quint32(answer.size()) < 4 + qFromBigEndian<quint32>(answer.constData())) {
            if (!agent.waitForReadyRead(5000))
                return;
            answer += agent.readAll();
        }
        client->write(answer);
        client->flush();
    }
    QString real;
    QLocalServer server;
    QMap<QLocalSocket*, QByteArray> buffers;
    bool held = false;
};

} // namespace

class TestSshInterruptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void an_interrupted_add_leaves_the_agent_as_it_was_data();
    void an_interrupted_add_leaves_the_agent_as_it_was();
    void the_key_passphrase_question_meets_an_interruption_data();
    void the_key_passphrase_question_meets_an_interruption();

private:
    QString fingerprint(const QString& name) const {
        return described(keys.filePath(name) + ".pub").section(' ', 1, 1);
    }
    QTemporaryDir keys;
    // A vault of the keys `names` (each an entry whose password is its key file's text); those
    // `marked` names are added whenever the window opens the vault.
    void write_key_vault(const QString& vault, const QStringList& names,
                         const std::function<bool(const QString&)>& marked) const {
        RecordingSink sink;
        vault_file::create_new_password_file(sink, vault, test_keys::default_public());
        for (const QString& name : names) {
            vault_ops::add_password(sink, sink.document, name, read_text(keys.filePath(name)),
                                    "---", "---");
            entry_codec::set_ssh_settings(entry_codec::entries_to_change(*sink.document).back(),
                                          Json{{entry_codec::ssh_add_on_open, marked(name)}});
        }
        vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    }
    std::unique_ptr<Agent> agent;
};

void TestSshInterruptions::initTestCase() {
    if (const QString missing = missing_tool(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    agent = std::make_unique<Agent>(keys.filePath("agent.sock"),
                                    QProcessEnvironment::systemEnvironment());
    QVERIFY(agent->ready());
    for (const char* name : {"first", "second", "third", "by-ssh-add"})
        QVERIFY(!make_key(keys.filePath(name), "ed25519", 0, "openssh", {}, name).isEmpty());
    QVERIFY(!make_key(keys.filePath("sealed"), "ecdsa", 256, "openssh", own_passphrase, "sealed")
                 .isEmpty());
}

void TestSshInterruptions::an_interrupted_add_leaves_the_agent_as_it_was_data() {
    QTest::addColumn<QString>("waits");        // "agent": a slow agent; "write": a held write
    QTest::addColumn<QString>("interruption"); // "Ctrl+L", "Close", "Ctrl+S"
    for (const char* interruption : {"Ctrl+L", "Close", "Ctrl+S"})
        QTest::addRow("a slow agent, %s", interruption) << "agent" << interruption;
    for (const char* interruption : {"Ctrl+L", "Close"})
        QTest::addRow("behind a held write, %s", interruption) << "write" << interruption;
}

// Three entries marked "add when the vault opens". A slow agent: the read's add waits for the
// agent's answer about the first key when the interruption comes. A held write: the dialog's
// "Add to SSH Agent" waits behind a Save that waits for another writer. A lock or a Close sends
// no further key; a Save's close takes out what was added. No key of the window stays.
void TestSshInterruptions::an_interrupted_add_leaves_the_agent_as_it_was() {
    QFETCH(QString, waits);
    QFETCH(QString, interruption);
    const QString theirs = fingerprint("by-ssh-add");
    QCOMPARE(run("ssh-add", {keys.filePath("by-ssh-add")}, agent->env()).code, 0);
    const QStringList before = agent->listed();

    WindowHome home;
    home.guide_done();
    const QString vault = home.file_path("vault.tsp");
    home.configure(vault, test_keys::default_private(), test_keys::default_public());
    write_key_vault(vault, {"first", "second", "third"},
                    [&waits](const QString&) { return waits == "agent"; });
    HeldAgent held(home.file_path("held.sock"), agent->socket);
    QVERIFY(held.listening);
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(home.file_path("held.sock")));

    ScriptedPrompts* prompts = nullptr;
    MainUI window(test_window_options(prompts));
    window.show();
    QApplication::setActiveWindow(&window);
    std::unique_ptr<VaultLock> other_writer;
    QString answered;
    if (waits == "agent") {
        // The window reads the vault at start-up and adds its marked keys; the first add waits
        // for the held agent. (A click on Read here would race that read.)
        held.hold();
        QTRY_COMPARE_WITH_TIMEOUT(held.waiting.size(), 1, 20000);
        QVERIFY(window.vault()->busy());
    } else {
        QVERIFY(read_in_window(window));
        other_writer = std::make_unique<VaultLock>(vault);
        part<QPushButton>(window, "encrypt_file_btn")->click();
        QVERIFY(window.vault()->busy());
        auto* flows = window.findChild<VaultFlows*>();
        QVERIFY(flows);
        flows->add_ssh_key(window.vault()->current(), window.vault()->id_at(2), {},
                           [&](const SshAddOutcome& o) { answered = o.text; });
    }
    const int adds_before = held.adds();

    if (interruption == "Ctrl+L") {
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    } else if (interruption == "Close") {
        // As the menu's Close does; the button waits for the task.
        prompts->answers = {QMessageBox::Yes};
        window.clear_password_data();
    } else {
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    }
    if (other_writer) {
        QTRY_COMPARE_WITH_TIMEOUT(descriptors_open_on(VaultLock::lock_path(vault)), 2, 20000);
        other_writer.reset();
    }
    held.release();
    QTRY_VERIFY_WITH_TIMEOUT(!window.vault()->busy() && !window.vault()->lock_pending(), 20000);
    QCoreApplication::sendPostedEvents();
    if (interruption == "Ctrl+S" && waits == "agent") {
        // Save waits for no task: pressed while the add ran, it did nothing. The vault is
        // open with its three keys in the agent; Save now writes, closes and takes them out.
        QVERIFY(window.vault()->is_open());
        QCOMPARE(held.adds(), 3);
        for (const char* name : {"first", "second", "third"})
            QVERIFY(agent->listed().contains(fingerprint(name)));
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    } else {
        // A lock or a Close: the add under way sends no further key; behind the write, none.
        QCOMPARE(held.adds(), adds_before);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window.vault()->is_open() && !window.vault()->busy(), 20000);
    if (waits == "write")
        QTRY_VERIFY(!answered.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(agent->listed(), before, 20000);
    QVERIFY(agent->listed().contains(theirs));
    const QString log = part<QTextEdit>(window, "log_text")->toPlainText();
    QVERIFY(!log.contains("PRIVATE KEY"));
    QVERIFY(prompts->secret_requests.isEmpty());
    QCOMPARE(run("ssh-add", {"-D"}, agent->env()).code, 0);
}

void TestSshInterruptions::the_key_passphrase_question_meets_an_interruption_data() {
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<bool>("events_run"); // the event loop runs under the question, as in exec()
    QTest::addColumn<bool>("added");      // the answer adds the sealed key
    QTest::addColumn<QStringList>("in_file");
    const QStringList as_read{"first", "sealed", "third"};
    const QStringList saved{"first", "sealed", "third", "carol"};
    for (const bool events : {false, true}) {
        const char* mode = events ? "events run" : "answered at once";
        QTest::addRow("Ctrl+L, %s", mode) << "Ctrl+L" << events << false << saved;
        QTest::addRow("Close, %s", mode) << "Close" << events << false << as_read;
        QTest::addRow("Ctrl+S, %s", mode) << "Ctrl+S" << events << false << saved;
        QTest::addRow("a queued write, %s", mode) << "write" << events << true << saved;
        QTest::addRow("Ctrl+L, then Read, %s", mode) << "Ctrl+L, Read" << events << false << saved;
        QTest::addRow("the entry deleted, %s", mode) << "delete" << events << false << as_read;
    }
}

// "Add to SSH Agent" in the detail dialog of an entry whose key is sealed with a passphrase of
// its own that the entry does not keep: the passphrase question is open when the interruption
// comes, and is then answered with the right passphrase. After a lock or a Close the answer
// adds nothing (nor after the vault was read again: the dialog's vault has left memory); Save
// writes and closes, so nothing either; nor when the entry was deleted meanwhile; a write that
// leaves the vault open ends as it should, and the answer adds the key. Nothing hangs, and no
// passphrase or key reaches the log.
void TestSshInterruptions::the_key_passphrase_question_meets_an_interruption() {
    QFETCH(QString, interruption);
    QFETCH(bool, events_run);
    QFETCH(bool, added);
    QFETCH(QStringList, in_file);
    const QString sealed = fingerprint("sealed");
    QCOMPARE(run("ssh-add", {keys.filePath("by-ssh-add")}, agent->env()).code, 0);
    const QStringList before = agent->listed();

    WindowHome home;
    home.guide_done();
    const QString vault = home.file_path("vault.tsp");
    home.configure(vault, test_keys::default_private(), test_keys::default_public());
    // The first two marked: the read adds the first; the sealed one waits for its passphrase.
    // The third is not marked.
    write_key_vault(vault, {"first", "sealed", "third"},
                    [](const QString& name) { return name != "third"; });
    qputenv("SSH_AUTH_SOCK", agent->socket.toUtf8());

    ScriptedPrompts* prompts = nullptr;
    MainUI window(test_window_options(prompts));
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(read_in_window(window));
    QTRY_VERIFY_WITH_TIMEOUT(agent->listed().contains(fingerprint("first")), 20000);
    window.vault()->add(window.vault()->current(), "carol", "carol secret", "---", "---", {});
    QTRY_VERIFY_WITH_TIMEOUT(window.vault()->modified() && !window.vault()->busy(), 20000);
    prompts->events_run_while_open = events_run;
    prompts->settled = {[&] { return !window.vault()->busy(); }};

    bool written = false;
    const auto interrupt = [&] {
        if (interruption.startsWith("Ctrl+L")) {
            QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
            if (interruption.endsWith("Read")) {
                QTRY_VERIFY_WITH_TIMEOUT(!window.vault()->is_open() && !window.vault()->busy() &&
                                             !window.vault()->lock_pending(),
                                         20000);
                QVERIFY(read_in_window(window));
            }
        } else if (interruption == "Close") {
            prompts->answers.prepend(QMessageBox::Yes);
            window.clear_password_data();
        } else if (interruption == "Ctrl+S") {
            QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        } else if (interruption == "delete") {
            // The dialog's entry disabled and deleted (the vault stays open, unsaved).
            const EntryId id = window.vault()->id_at(2);
            window.vault()->set_enabled(window.vault()->current(), id, false);
            window.vault()->remove(window.vault()->current(), id);
        } else {
            // A write another flow queues, after which the vault stays open (as a program's
            // store through the keyring does).
            window.vault()->write(
                window.vault()->current(),
                [&](const VaultSession::Outcome& o) { written = o.ok && !o.closed; },
                VaultSession::OnChange::Refuse, true);
        }
    };
    // The interruption comes once the passphrase question is open (the dialog opens first).
    std::function<void(const QString&)> hook = [&](const QString& title) {
        if (title == "SSH Key Passphrase")
            interrupt();
        else
            prompts->while_open = hook;
    };
    prompts->while_open = hook;
    prompts->secret_answers = {own_passphrase};
    bool handled = false;
    QString outcome;
    prompts->dialog_handlers << [&](QDialog& d) {
        auto& dialog = static_cast<DecryptResultDialog&>(d);
        SshKeyRow* row = dialog.ssh_row;
        if (row &&
            QTest::qWaitFor([&] { return !row->description->text().contains("reading"); }, 20000)) {
            row->add_btn->click();
            [[maybe_unused]] const bool ended = QTest::qWaitFor(
                [&] {
                    return !prompts->secret_requests.isEmpty() && row->add_btn->isEnabled() &&
                           !row->outcome->text().startsWith("Adding");
                },
                20000);
            outcome = row->outcome->text();
        }
        handled = true;
        return int(QDialog::Accepted);
    };
    window.vault()->decrypt(window.vault()->current(), window.vault()->id_at(2));
    QTRY_VERIFY_WITH_TIMEOUT(handled, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.vault()->busy() && !window.vault()->lock_pending(), 20000);
    QCoreApplication::sendPostedEvents();

    QCOMPARE(prompts->secret_requests.size(), 1);
    QVERIFY2(agent->listed().contains(sealed) == added, qPrintable(outcome));
    QVERIFY2(outcome.contains(sealed) == added, qPrintable(outcome));
    // The dialog of the sealed key's entry never adds another entry's key (the entry after
    // it moves up when it is deleted).
    QVERIFY2(!outcome.contains(fingerprint("first")), qPrintable(outcome));
    QVERIFY2(!outcome.contains(fingerprint("third")), qPrintable(outcome));
    QVERIFY(!agent->listed().contains(fingerprint("third")));
    QCOMPARE(accounts_in_vault(vault), in_file);
    if (interruption == "write")
        QVERIFY(written);
    QCOMPARE(window.vault()->is_open(),
             interruption == "write" || interruption == "delete" || interruption.endsWith("Read"));
    const QString log = part<QTextEdit>(window, "log_text")->toPlainText();
    QVERIFY(!log.contains(own_passphrase));
    QVERIFY(!log.contains("PRIVATE KEY"));
    QVERIFY(!outcome.contains(own_passphrase));
    // Whatever the window added leaves with the vault.
    if (window.vault()->is_open())
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!window.vault()->is_open() && !window.vault()->busy(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(agent->listed(), before, 20000);
    QCOMPARE(run("ssh-add", {"-D"}, agent->env()).code, 0);
}

QTEST_MAIN(TestSshInterruptions)
#include "tst_ssh_interruptions.moc"
