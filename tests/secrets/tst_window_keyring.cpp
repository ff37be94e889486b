// The window's keyring provider on the test's private bus: the Tools menu's switch owns the
// name, a program not allowed gets the consent question, "Always Allow This Program" holds after
// a restart of the window, Ctrl+L locks the collection, and a name owned by another program is
// said in the log and the settings.
#include "MarkedVault.h"
#include "ProviderFixture.h"
#include "app/ConsentQuestion.h"
#include "app/SecretServiceDialog.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "secrets/ExposedItems.h"
#include "secrets/SecretTypes.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"
#include "views/DecryptResultDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QTextEdit>
#include <QtTest>

namespace {

bool name_owned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(keyring::service_name);
}

// The collection's Locked property as another program on the bus reads it.
QString collection_locked() {
    auto process = ProviderFixture::launch(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
         QStringLiteral("--dest=") + keyring::service_name, keyring::collection_path,
         QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("string:org.freedesktop.Secret.Collection"),
         QStringLiteral("string:Locked")});
    const auto run = ProviderFixture::finish(*process);
    const QString out = QString::fromUtf8(run.out);
    if (out.contains(QStringLiteral("boolean true")))
        return QStringLiteral("true");
    if (out.contains(QStringLiteral("boolean false")))
        return QStringLiteral("false");
    return QStringLiteral("no answer: ") + QString::fromUtf8(run.err);
}

// The labels of the collection's items as another program on the bus reads them.
QStringList item_labels() {
    QStringList labels;
    auto process = ProviderFixture::launch(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import secretstorage\n"
                        "c = secretstorage.get_default_collection(secretstorage.dbus_init())\n"
                        "for i in c.get_all_items(): print(i.get_label())\n")});
    const auto run = ProviderFixture::finish(*process);
    for (const QByteArray& line : run.out.split('\n'))
        if (!line.isEmpty())
            labels << QString::fromUtf8(line);
    return labels;
}

} // namespace

class TestWindowKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void the_switch_owns_the_name_and_is_kept();
    void always_allow_holds_after_a_restart();
    void ctrl_l_locks_the_collection();
    void a_name_owned_elsewhere_is_said();
    void the_detail_dialog_marks_an_entry();

private:
    std::unique_ptr<MainUI> open_window(ScriptedPrompts*& prompts);
    QString log_of(MainUI& w) const;
    Json config() const;
    QString secret_tool_path() const {
        return QFileInfo(QStandardPaths::findExecutable(QStringLiteral("secret-tool")))
            .canonicalFilePath();
    }

    std::unique_ptr<WindowHome> home;
    QByteArray secret;
};

void TestWindowKeyring::initTestCase() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private session bus (run through ctest, which starts one)");
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        QSKIP("secret-tool (libsecret-tools) is not installed");
}

void TestWindowKeyring::init() {
    home = std::make_unique<WindowHome>();
    home->guide_done();
    secret = ProviderFixture::fresh_secret();
    const QString vault = home->file_path(QStringLiteral("v.tsp"));
    write_marked_vault(vault, secret, test_keys::default_public());
    home->configure(vault, test_keys::default_private(), test_keys::default_public());
}

void TestWindowKeyring::cleanup() {
    home.reset();
    QTRY_VERIFY(!name_owned());
}

std::unique_ptr<MainUI> TestWindowKeyring::open_window(ScriptedPrompts*& prompts) {
    auto w = std::make_unique<MainUI>(test_window_options(prompts));
    w->show();
    if (!read_in_window(*w))
        qWarning("the vault was not read in the window");
    return w;
}

QString TestWindowKeyring::log_of(MainUI& w) const {
    return part<QTextEdit>(w, "log_text")->toPlainText();
}

Json TestWindowKeyring::config() const {
    return Json::parse(read_file(home->settings_folder() + "/config.json").toStdString());
}

void TestWindowKeyring::the_switch_owns_the_name_and_is_kept() {
    ScriptedPrompts* prompts = nullptr;
    auto w = open_window(prompts);
    auto* offer = part<QAction>(*w, "secret_service_action");
    QVERIFY(!offer->isChecked());
    QVERIFY(!name_owned());
    offer->trigger();
    QVERIFY(name_owned());
    QCOMPARE(config().value("secret_service", false), true);
    offer->trigger();
    QTRY_VERIFY(!name_owned());
    QCOMPARE(config().value("secret_service", true), false);
    QVERIFY(!log_of(*w).contains(QString::fromLatin1(secret)));
}

void TestWindowKeyring::always_allow_holds_after_a_restart() {
    const QStringList lookup{QStringLiteral("lookup"), QStringLiteral("service"),
                             QStringLiteral("build")};
    {
        ScriptedPrompts* prompts = nullptr;
        auto w = open_window(prompts);
        part<QAction>(*w, "secret_service_action")->trigger();
        prompts->choices = {1}; // Always Allow This Program
        const auto run = ProviderFixture::secret_tool(lookup);
        QVERIFY2(run.finished && run.code == 0, run.err.constData());
        QVERIFY2(run.out == secret, "the lookup did not give the entry's password");
        QCOMPARE(prompts->titles(), QStringList{ConsentQuestion::title});
        const QString asked = prompts->last()->text;
        QVERIFY(asked.contains(secret_tool_path()));
        QVERIFY(asked.contains(QStringLiteral("Build server")));
        QVERIFY(asked.contains(QRegularExpression(QStringLiteral("Process ID: [1-9]"))));
        QVERIFY(!log_of(*w).contains(QString::fromLatin1(secret)));
    }
    const Json allowed = config().value("secret_service_allowed", Json::array());
    QCOMPARE(allowed, Json::array({secret_tool_path().toStdString()}));
    // The window again, on from the start: the program is not asked about again.
    ScriptedPrompts* prompts = nullptr;
    auto w = open_window(prompts);
    QVERIFY(part<QAction>(*w, "secret_service_action")->isChecked());
    QVERIFY(name_owned());
    const auto run = ProviderFixture::secret_tool(lookup);
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QVERIFY2(run.out == secret, "the lookup did not give the entry's password");
    QVERIFY(prompts->shown.isEmpty());
    // Deleting still asks, and Deny (the default) keeps the entry.
    const auto clear = ProviderFixture::secret_tool(
        {QStringLiteral("clear"), QStringLiteral("service"), QStringLiteral("build")});
    QVERIFY(clear.finished);
    QCOMPARE(prompts->titles(), QStringList{ConsentQuestion::title});
    QVERIFY(prompts->last()->text.contains(QStringLiteral("delete")));
    QCOMPARE(w->vault()->idle_document() ? entry_codec::entry_count(*w->vault()->idle_document())
                                         : 0,
             size_t(2));
}

void TestWindowKeyring::ctrl_l_locks_the_collection() {
    ScriptedPrompts* prompts = nullptr;
    auto w = open_window(prompts);
    part<QAction>(*w, "secret_service_action")->trigger();
    QCOMPARE(collection_locked(), QStringLiteral("false"));
    w->activateWindow();
    QTest::keyClick(w.get(), Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(!w->vault()->current().is_open());
    QCOMPARE(collection_locked(), QStringLiteral("true"));
    // A lookup now brings the window forward to read the vault, and then gets the password.
    prompts->choices = {0};
    const auto run = ProviderFixture::secret_tool(
        {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("build")});
    QVERIFY2(run.finished && run.code == 0, run.err.constData());
    QVERIFY2(run.out == secret, "the lookup after the read did not give the password");
    QVERIFY(w->vault()->current().is_open());
    QCOMPARE(collection_locked(), QStringLiteral("false"));
}

void TestWindowKeyring::a_name_owned_elsewhere_is_said() {
    QProcess holder;
    holder.start(QStringLiteral("/usr/bin/python3"),
                 {QFINDTESTDATA("hold_name.py"), keyring::service_name});
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, 20000);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("owned"));
    ScriptedPrompts* prompts = nullptr;
    auto w = open_window(prompts);
    part<QAction>(*w, "secret_service_action")->trigger();
    QVERIFY(log_of(*w).contains(QStringLiteral("Another program already provides")));
    QString shown;
    prompts->dialog_handlers << [&shown](QDialog& dialog) {
        shown = part<QLabel>(dialog, "secret_service_status")->text();
        return int(QDialog::Rejected);
    };
    part<QAction>(*w, "secret_service_settings_action")->trigger();
    QVERIFY(shown.contains(QStringLiteral("Another program already provides")));
    QVERIFY(shown.contains(QStringLiteral("python3")));
    holder.closeWriteChannel();
    holder.waitForFinished();
    QTRY_VERIFY(!name_owned());
}

void TestWindowKeyring::the_detail_dialog_marks_an_entry() {
    ScriptedPrompts* prompts = nullptr;
    auto w = open_window(prompts);
    part<QAction>(*w, "secret_service_action")->trigger();
    QCOMPARE(item_labels(), QStringList{QStringLiteral("Build server")});
    DecryptResult record;
    record.account = "dave";
    record.password = "pw-d";
    record.purpose = "Wiki";
    record.remark = "note";
    record.status = EntryStatus::Enabled;
    record.key_pair = vault_ops::unique_pair_text;
    {
        DecryptResultDialog dialog(record, w->vault()->id_at(2), *w->vault(), *prompts, w.get());
        auto* box = part<QCheckBox>(dialog, "other_programs_box");
        QVERIFY(!box->isChecked() && box->isEnabled());
        box->click();
        QTRY_VERIFY(!w->vault()->busy());
        QVERIFY(w->vault()->modified());
    }
    // Programs see the entry under its purpose; the account and remark stay unseen.
    QCOMPARE(item_labels(), (QStringList{QStringLiteral("Build server"), QStringLiteral("Wiki")}));
    DecryptResultDialog again(record, w->vault()->id_at(2), *w->vault(), *prompts, w.get());
    auto* box = part<QCheckBox>(again, "other_programs_box");
    QVERIFY(box->isChecked());
    box->click();
    QTRY_VERIFY(!w->vault()->busy());
    QCOMPARE(item_labels(), QStringList{QStringLiteral("Build server")});
}

QTEST_MAIN(TestWindowKeyring)
#include "tst_window_keyring.moc"
