// "Load Key File..." beside the password fields of the window's add panel and of the detail
// dialog's Editor, and a key pasted into them: the key file's text, every line of it, becomes
// the entry's password exactly; files the program must not read are refused in words at once
// (a named pipe never holds the window), and the field keeps what it held.
#include "app/MainUI.h"
#include "common/SshTools.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"
#include "views/DecryptResultDialog.h"
#include "views/SshKeyRow.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <sys/stat.h>

using namespace ssh_tools;

class TestLoadKeyFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void the_add_panel_takes_a_key_file_whole();
    void files_that_are_refused_data();
    void files_that_are_refused();
    void a_pasted_key_keeps_its_lines();
    void the_editor_takes_a_key_file();

private:
    // The password the open vault holds for entry `number`.
    QString stored_password(int number);
    QTemporaryDir keys;
    QString key_file;
    QString key_text;
    std::unique_ptr<WindowHome> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<MainUI> window;
};

void TestLoadKeyFile::initTestCase() {
    if (const QString missing = missing_tool(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    key_file = make_key(keys.filePath("id_rsa"), "rsa", 3072, "openssh", {}, "loaded key");
    QVERIFY(!key_file.isEmpty());
    key_text = read_text(key_file);
    QVERIFY(key_text.count('\n') > 20);
}

void TestLoadKeyFile::init() {
    home = std::make_unique<WindowHome>();
    home->guide_done();
    vault = home->file_path("vault.tsp");
    home->configure(vault, test_keys::default_private(), test_keys::default_public());
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    window = std::make_unique<MainUI>(test_window_options(prompts));
    window->show();
    QVERIFY(read_in_window(*window));
}

void TestLoadKeyFile::cleanup() {
    window.reset();
    home.reset();
}

QString TestLoadKeyFile::stored_password(int number) {
    RecordingSink sink;
    vault_ops::decrypt_text(sink, window->vault()->idle_document(), QString::number(number));
    return sink.decrypted.password;
}

// The key file's text in the field, line ends and all; added, it is the entry's password, and
// the detail dialog reads it as the key ssh-keygen describes.
void TestLoadKeyFile::the_add_panel_takes_a_key_file_whole() {
    auto* field = part<QLineEdit>(*window, "password_input");
    prompts->file_answers = QStringList{key_file};
    part<QPushButton>(*window, "load_key_file_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(field->text(), key_text, 20000);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(prompts->shown.isEmpty());
    part<QLineEdit>(*window, "account_input")->setText("deploy");
    part<QPushButton>(*window, "add_password_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->vault()->modified() && !window->vault()->busy(), 20000);
    QCOMPARE(stored_password(2), key_text);

    QString description;
    prompts->dialog_handlers << [&](QDialog& d) {
        auto& dialog = static_cast<DecryptResultDialog&>(d);
        if (dialog.ssh_row) [[maybe_unused]]
            const bool read = QTest::qWaitFor(
                [&] { return dialog.ssh_row->description->text().contains("SHA256:"); }, 20000);
        description = dialog.ssh_row ? dialog.ssh_row->description->text() : QString();
        return int(QDialog::Rejected);
    };
    window->vault()->decrypt(window->vault()->current(), window->vault()->id_at(2));
    QTRY_VERIFY_WITH_TIMEOUT(prompts->dialog_handlers.isEmpty(), 20000);
    QCOMPARE(description, "SSH key: " + described(key_file + ".pub"));

    // Longer than a line edit keeps by itself: the field holds all of it.
    const QString long_file = home->file_path("long.txt");
    const QByteArray long_text = QByteArray(50 * 1024, 'k') + "\nend\n";
    write_file(long_file, long_text);
    prompts->file_answers = QStringList{long_file};
    part<QPushButton>(*window, "load_key_file_btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(field->text().size(), long_text.size(), 20000);
    QCOMPARE(field->text(), QString::fromLatin1(long_text));
}

void TestLoadKeyFile::files_that_are_refused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("a link") << "link"
                            << "link";
    QTest::newRow("a named pipe nobody writes") << "fifo"
                                                << "named pipe";
    QTest::newRow("100 kB") << "large"
                            << "longer than 64 kB";
    QTest::newRow("not UTF-8") << "latin1"
                               << "not UTF-8";
    QTest::newRow("in a folder anyone may write to") << "open folder"
                                                     << "other users can write to";
}

// Refused in a warning with the words every outside file gets; the field keeps its text and
// the window is free at once (a pipe is not waited on).
void TestLoadKeyFile::files_that_are_refused() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QString file = home->file_path("chosen");
    if (kind == "link") {
        QVERIFY(QFile::link(key_file, file));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == "large") {
        write_file(file, key_text.toUtf8() + QByteArray(100 * 1024, 'A'));
    } else if (kind == "latin1") {
        write_file(file, "caf\xe9\n");
    } else {
        const QString open = home->file_path("open");
        QVERIFY(QDir().mkdir(open));
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        file = open + "/key";
        write_file(file, key_text.toUtf8());
    }
    auto* field = part<QLineEdit>(*window, "password_input");
    field->setText("typed before");
    prompts->file_answers = QStringList{file};
    part<QPushButton>(*window, "load_key_file_btn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!prompts->shown.isEmpty(), 20000);
    QCOMPARE(prompts->shown.last().title, QStringLiteral("Load Key File"));
    QVERIFY2(prompts->shown.last().text.contains(said), qPrintable(prompts->shown.last().text));
    QVERIFY(!prompts->shown.last().text.endsWith(".."));
    QCOMPARE(field->text(), QStringLiteral("typed before"));
    QTRY_VERIFY(part<QPushButton>(*window, "load_key_file_btn")->isEnabled());
}

// A key pasted into the password field stays as it was copied, every line of it.
void TestLoadKeyFile::a_pasted_key_keeps_its_lines() {
    auto* field = part<QLineEdit>(*window, "password_input");
    QGuiApplication::clipboard()->setText(key_text);
    field->setFocus();
    field->paste();
    QCOMPARE(field->text(), key_text);
    QGuiApplication::clipboard()->clear();
}

// In the detail dialog's Editor, "Load Key File..." puts the key in the password field; Save
// keeps it as the entry's password, whole.
void TestLoadKeyFile::the_editor_takes_a_key_file() {
    bool hidden_before_editing = false;
    prompts->file_answers = QStringList{key_file};
    prompts->dialog_handlers << [&](QDialog& d) {
        auto& dialog = static_cast<DecryptResultDialog&>(d);
        if (!QTest::qWaitFor([&] { return dialog.edit_btn->isEnabled(); }, 20000))
            return int(QDialog::Rejected);
        hidden_before_editing = dialog.load_key_btn->isHidden();
        dialog.edit_btn->click(); // Editor
        dialog.load_key_btn->click();
        auto* password = qobject_cast<QLineEdit*>(dialog.result_table->cellWidget(1, 1));
        if (!password || !QTest::qWaitFor([&] { return password->text() == key_text; }, 20000))
            return int(QDialog::Rejected);
        dialog.edit_btn->click(); // Save
        return int(QDialog::Accepted);
    };
    window->vault()->decrypt(window->vault()->current(), window->vault()->id_at(1));
    QTRY_VERIFY_WITH_TIMEOUT(prompts->dialog_handlers.isEmpty(), 20000);
    QVERIFY(hidden_before_editing);
    QTRY_VERIFY_WITH_TIMEOUT(!window->vault()->busy(), 20000);
    QCOMPARE(stored_password(1), key_text);
}

QTEST_MAIN(TestLoadKeyFile)
#include "tst_load_key_file.moc"
