// The first road through the program: keys generated in the guide or from the Tools menu are
// carried into what follows (the path dialog, a new vault), so they are never browsed for again.
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "guide/HelpGuideDialog.h"
#include "keys/PathConfigDialog.h"
#include "keys/RSAKeyGeneration.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>
#include <memory>

class TestFirstContact : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void generated_keys_fill_the_next_path_dialog_data();
    void generated_keys_fill_the_next_path_dialog();
    void a_vault_created_from_the_guide_uses_the_generated_keys();
    void the_key_dialog_suggests_free_names();

private:
    // Answers the key dialog: a short key at the suggested paths, generated for real.
    void generate_when_asked();
    QAction* tools_action(const QString& text) const;

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<MainUI> window;
    ScriptedPrompts* prompts = nullptr;
    QString made_private;
    QString made_public;
};

void TestFirstContact::init() {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    window = std::make_unique<MainUI>(test_window_options(prompts));
    // The start-up guide (closed at once by the script) has come and gone.
    QTRY_VERIFY(prompts->dialogs_run.contains("HelpGuideDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->vault()->busy(), 20000);
    prompts->dialogs_run.clear();
    made_private.clear();
    made_public.clear();
}

void TestFirstContact::cleanup() {
    window.reset();
    home.reset();
}

void TestFirstContact::generate_when_asked() {
    prompts->dialog_handlers << [this](QDialog& d) {
        auto& keys = static_cast<RSAKeyGenerationDialog&>(d);
        keys.key_length_combo->setCurrentIndex(0); // 1024 bit: quick
        made_private = keys.private_key_path->text();
        made_public = keys.public_key_path->text();
        // No passphrase: the question that says what that means is answered Yes.
        prompts->answers << QMessageBox::Yes;
        keys.generate_btn->click();
        if (!QTest::qWaitFor([&keys] { return !keys.is_generating(); }, 60000))
            return int(QDialog::Rejected);
        return keys.result();
    };
}

QAction* TestFirstContact::tools_action(const QString& text) const {
    for (QAction* a : window->menuBar()->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    qFatal("no menu entry");
}

void TestFirstContact::generated_keys_fill_the_next_path_dialog_data() {
    QTest::addColumn<bool>("configured_before");
    QTest::newRow("nothing configured") << false;
    // Keys configured earlier: the dialog that follows the generation shows the new pair.
    QTest::newRow("other keys configured") << true;
}

void TestFirstContact::generated_keys_fill_the_next_path_dialog() {
    QFETCH(bool, configured_before);
    if (configured_before)
        window->vault()->set_paths(QString(), test_keys::other_private(),
                                   test_keys::other_public());
    generate_when_asked();
    tools_action("Generate RSA Keys")->trigger();
    QVERIFY(QFileInfo::exists(made_private) && QFileInfo::exists(made_public));
    // Said in the status line, with no box to click away.
    QCOMPARE(prompts->titles(), QStringList{"No Key Passphrase"});
    QCOMPARE(prompts->notices, QStringList{"RSA key pair generated without a passphrase"});
    QStringList shown;
    prompts->dialog_handlers << [&shown](QDialog& d) {
        auto& paths = static_cast<PathConfigDialog&>(d);
        shown << paths.pris_edit->text() << paths.pubs_edit->text();
        return int(QDialog::Accepted);
    };
    window->configure_paths();
    QCOMPARE(shown, (QStringList{made_private, made_public}));
    QCOMPARE(window->vault()->private_key_path(), made_private);
    // Taken once: a later path dialog shows what is configured.
    shown.clear();
    prompts->dialog_handlers << [&shown](QDialog& d) {
        auto& paths = static_cast<PathConfigDialog&>(d);
        shown << paths.pris_edit->text() << paths.pubs_edit->text();
        paths.pris_edit->setText(test_keys::default_private());
        paths.pubs_edit->setText(test_keys::default_public());
        return int(QDialog::Accepted);
    };
    window->configure_paths();
    QCOMPARE(shown, (QStringList{made_private, made_public}));
    QCOMPARE(window->vault()->private_key_path(), test_keys::default_private());
}

void TestFirstContact::a_vault_created_from_the_guide_uses_the_generated_keys() {
    HelpGuideDialog guide(window->guide_actions(), "Tessarin", "7.2.3", "https://help",
                          window.get());
    guide.next_step();
    auto button = [&guide](const QString& text) {
        for (QPushButton* b : guide.findChildren<QPushButton*>())
            if (b->text() == text && b->isVisibleTo(&guide))
                return b;
        return static_cast<QPushButton*>(nullptr);
    };
    generate_when_asked();
    const QString vault = home->filePath("first.tsp");
    prompts->file_answers << vault;
    button("Generate RSA Keys Now")->click();
    // The keys made, the guide went on to the new vault by itself: its file dialog came.
    QCOMPARE(prompts->file_requests.size(), 1);
    QVERIFY(prompts->file_requests.first().startsWith("Create New Password File|"));
    prompts->shown.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!window->vault()->busy() && window->vault()->has_document(), 60000);
    // Written: the guide moved on to its end.
    QTRY_COMPARE(guide.current_step, 4);
    // Neither the path dialog nor a confirmation for a file that is not there yet.
    QCOMPARE(prompts->dialogs_run, QStringList{"RSAKeyGenerationDialog"});
    QVERIFY(!prompts->titles().contains("Confirm Creation"));
    QCOMPARE(window->vault()->vault_path(), vault);
    QCOMPARE(window->vault()->private_key_path(), made_private);
    QCOMPARE(window->vault()->public_key_path(), made_public);
    // The file on disk opens with the new private key.
    QCOMPARE(accounts_in_vault(vault, made_private), QStringList());
    // The new file is opened at once (the default passphrase: nothing is asked); the first
    // entry is typed and stored with one click.
    QTRY_VERIFY_WITH_TIMEOUT(window->vault()->is_open() && !window->vault()->busy(), 60000);
    QVERIFY(prompts->secret_requests.isEmpty());
    const QByteArray empty = read_file(vault);
    part<QLineEdit>(*window, "account_input")->setText("first");
    part<QLineEdit>(*window, "password_input")->setText("first secret");
    part<QPushButton>(*window, "add_and_write_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(read_file(vault) != empty && !window->vault()->busy(), 60000);
    QCOMPARE(accounts_in_vault(vault, made_private), QStringList{"first"});
}

void TestFirstContact::the_key_dialog_suggests_free_names() {
    const QString folder = home->path();
    write_file(folder + "/RSA-2048.tspem", "someone else's");
    RSAKeyGenerationDialog d(window.get());
    QCOMPARE(d.private_key_path->text(), folder + "/RSA-2048-2.tskey");
    QCOMPARE(d.public_key_path->text(), folder + "/RSA-2048-2.tspem");
    d.key_length_combo->setCurrentIndex(2);
    QCOMPARE(d.private_key_path->text(), folder + "/RSA-3072.tskey");
    // A path of the user's own stays as typed.
    d.public_key_path->setText("/mine.tspem");
    d.key_length_combo->setCurrentIndex(3);
    QCOMPARE(d.private_key_path->text(), folder + "/RSA-4096.tskey");
    QCOMPARE(d.public_key_path->text(), QStringLiteral("/mine.tspem"));
}

QTEST_MAIN(TestFirstContact)
#include "tst_first_contact.moc"
