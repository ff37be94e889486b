// tessarin-cli clip on a real X screen: the password reaches the clipboard of another client
// and is taken away after --seconds; a display that is not there fails with words.
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocalServer>
#include <QProcess>
#include <QtTest>

namespace {

const QString strong = QStringLiteral("vX9#qL2$wR7!tB4%zN");

// ":N" for a display number without a server, its socket or its lock file; empty when none.
QString free_display() {
    for (int n = 987; n > 900; --n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
    return QString();
}

} // namespace

class TestCliClip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void clip_copies_and_clears();
    void clip_leaves_a_newer_copy_alone();
    void an_absent_display_fails_with_words_data();
    void an_absent_display_fails_with_words();

private:
    QTemporaryDir dir;
    QString vault;
    QStringList clip_args(int seconds) const {
        return {"clip",    "2",   "--seconds",     QString::number(seconds),    "--stdin",
                "--vault", vault, "--private-key", test_keys::default_private()};
    }
    // Starts `clip` and waits until it says the password is on the clipboard.
    bool start_clip(QProcess& p, int seconds) {
        p.start(QStringLiteral(TESSARIN_CLI), clip_args(seconds));
        p.write("\n");
        p.closeWriteChannel();
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("copied to the clipboard") && t.elapsed() < 120000 &&
               p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        return out.contains("copied to the clipboard");
    }
};

void TestCliClip::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vault = dir.filePath("clip.tsp");
    VaultDocument doc = vault_ops::new_document();
    RecordingSink sink;
    vault_ops::add_password(sink, doc, "alice", "first password", "Mail", "---");
    vault_ops::add_password(sink, doc, "bob", strong, "Bank", "---");
    vault_file::write_password(sink, doc, vault, test_keys::default_public());
}

// The copy is read by this process, another client of the X server, while the command waits;
// the values are compared without printing them.
void TestCliClip::clip_copies_and_clears() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    QProcess p;
    QVERIFY(start_clip(p, 2));
    QTRY_VERIFY_WITH_TIMEOUT(clipboard->text() == strong, 5000);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QByteArray rest = p.readAll();
    QVERIFY2(rest.contains("Clipboard cleared."), rest.constData());
    QTRY_VERIFY_WITH_TIMEOUT(clipboard->text().isEmpty(), 5000);
    QVERIFY(!rest.contains(strong.toUtf8()));
}

// Something copied after the password is somebody else's: the clearing leaves it.
void TestCliClip::clip_leaves_a_newer_copy_alone() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    QProcess p;
    QVERIFY(start_clip(p, 3));
    QTRY_VERIFY_WITH_TIMEOUT(clipboard->text() == strong, 5000);
    clipboard->setText(QStringLiteral("newer"));
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().contains("left as it is"));
    QCOMPARE(clipboard->text(), QStringLiteral("newer"));
}

void TestCliClip::an_absent_display_fails_with_words_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("silent");
    // No server behind the number; a host that cannot be reached; a socket where a server
    // should be that takes the connection and never answers.
    // (":free" is a display number that no server uses.)
    QTest::newRow("no server") << QStringLiteral(":free") << false;
    QTest::newRow("no host") << QStringLiteral("no-such-host.invalid:0") << false;
    QTest::newRow("silent server") << QStringLiteral(":free") << true;
}

void TestCliClip::an_absent_display_fails_with_words() {
    QFETCH(QString, display);
    QFETCH(bool, silent);
    if (display == ":free")
        display = free_display();
    QVERIFY(!display.isEmpty());
    QLocalServer server;
    if (silent) {
        const QString socket = "/tmp/.X11-unix/X" + display.mid(1);
        QVERIFY(server.listen(socket));
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TESSARIN_CLI), clip_args(1));
    p.closeWriteChannel();
    // The server's event loop runs meanwhile, taking the connection and saying nothing.
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 60000);
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains("No clipboard is reachable"), qPrintable(err));
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

QTEST_MAIN(TestCliClip)
#include "tst_cli_clip.moc"
