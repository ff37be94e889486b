/*
 * Drives PathConfigDialog through its buttons, fields and browse methods, without opening it
 * modally, and checks what get_paths() and get_passphrase() return. One ScriptedPrompts serves all
 * tests: a test queues file_answers before it browses, then looks at the recorded file requests
 * and messages. The fixture object lives through all the slots, so these records carry over from
 * test to test, which is why the checks look at the last entry.
 */
#include "common/ScriptedPrompts.h"
#include "keys/PathConfigDialog.h"
#include "vault/base/FileHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestPathDialog : public QObject {
    Q_OBJECT
private slots:
    void empty_vault_path_is_refused_until_chosen();
    void read_vault_mode_freezes_the_vault_path();
    void values_come_back_trimmed();
    void browse_starts_where_the_field_points();
    void a_name_that_is_not_valid_text_is_refused();

private:
    QWidget parent;
    // Must stay below parent: members are built in declaration order and this initializer hands
    // over parent's address.
    ScriptedPrompts* prompts = new ScriptedPrompts(&parent);
};

void TestPathDialog::empty_vault_path_is_refused_until_chosen() {
    prompts->shown.clear();
    PathConfigDialog d("", "", "", &parent);
    QCOMPARE(d.windowTitle(), QStringLiteral("Configure File Paths"));
    QCOMPARE(d.keys2_label->text(), QStringLiteral("Not configured"));
    QVERIFY(d.keys2_btn);
    // A fresh QDialog already has the result Rejected, so the warning checked below is what shows
    // that the click was handled and refused.
    d.ok_btn->click();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(prompts->last()->title, QStringLiteral("Warning"));
    QCOMPARE(prompts->last()->text, QStringLiteral("Please configure the encrypted file path"));
    prompts->file_answers = QStringList{"/data/mine.tsp"};
    d.keys2_btn->click();
    // A request is recorded as "title|start|filter": section 0 is the title, and section 2 up to
    // the end is the filter.
    QCOMPARE(prompts->file_requests.last().section('|', 0, 0),
             QStringLiteral("Select Password File"));
    QCOMPARE(prompts->file_requests.last().section('|', 2),
             QStringLiteral("Tessarin Files (*.tsp);;All Files (*.*)"));
    d.ok_btn->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(std::get<0>(d.get_paths()), QStringLiteral("/data/mine.tsp"));
}

void TestPathDialog::read_vault_mode_freezes_the_vault_path() {
    PathConfigDialog d("/data/open.tsp", "/k/a.tskey", "/k/a.tspem", &parent, true);
    // The last argument, true, leaves out the browse button, so this pointer is null and must not
    // be clicked in this mode.
    QVERIFY(!d.keys2_btn);
    bool warning_shown = false;
    for (const QLabel* l : d.findChildren<QLabel*>())
        warning_shown |= l->text().contains(
            "Password has been read. Please click Save or Close button to modify!");
    QVERIFY(warning_shown);
    d.pris_edit->setText("/other.tskey");
    d.ok_btn->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // Only the vault path is frozen: the edited private key path still comes back.
    QCOMPARE(std::get<0>(d.get_paths()), QStringLiteral("/data/open.tsp"));
    QCOMPARE(std::get<1>(d.get_paths()), QStringLiteral("/other.tskey"));

    // The refusal of an empty vault path does not apply in this mode, where there is no button to
    // choose one.
    PathConfigDialog empty("", "", "", &parent, true);
    empty.ok_btn->click();
    QCOMPARE(empty.result(), int(QDialog::Accepted));
}

void TestPathDialog::values_come_back_trimmed() {
    PathConfigDialog d("/v.tsp", " /k/a.tskey \t", "  /k/a.tspem", &parent);
    QCOMPARE(d.passphrase_edit->echoMode(), QLineEdit::Password);
    QVERIFY(d.passphrase_edit->text().isEmpty());
    d.passphrase_edit->setText("  my passphrase ");
    QCOMPARE(d.get_paths(),
             std::make_tuple(QString("/v.tsp"), QString("/k/a.tskey"), QString("/k/a.tspem")));
    QCOMPARE(d.get_passphrase(), QStringLiteral("my passphrase"));
    // Blanks alone trim down to nothing. QString compares null and empty as equal, so either
    // result passes.
    d.passphrase_edit->setText("    ");
    QCOMPARE(d.get_passphrase(), QString());
}

void TestPathDialog::browse_starts_where_the_field_points() {
    PathConfigDialog d("", "/keys/mine.tskey", "", &parent);
    // Answers are used in order: the first for browse_pris(), the null one for browse_pubs(),
    // where it stands for a cancelled dialog.
    prompts->file_answers = QStringList{"/chosen/new.tskey", QString()};
    d.browse_pris();
    QCOMPARE(prompts->file_requests.last(),
             QStringLiteral("Select Private Key File|/keys/mine.tskey|Private Key Files "
                            "(*.tskey);;All Files (*.*)"));
    QCOMPARE(d.pris_edit->text(),
             QStringLiteral("/chosen/new.tskey")); // no extension added, nothing checked
    d.browse_pubs();                               // cancelled: nothing changes
    // An empty field gives no place to start from, so the request starts at the desktop folder.
    QCOMPARE(prompts->file_requests.last().section('|', 1, 1), desktop_folder());
    QVERIFY(d.pubs_edit->text().isEmpty());
}

void TestPathDialog::a_name_that_is_not_valid_text_is_refused() {
    // What a file dialog returns for a name with bytes that are not valid text: the decoded
    // name, which would be another file.
    PathConfigDialog d("", "/keys/mine.tskey", "", &parent);
    prompts->file_answers = QStringList{QStringLiteral("/chosen/caf\uFFFD.tskey")};
    d.browse_pris();
    // The refused answer leaves the earlier path in the field instead of clearing it.
    QCOMPARE(d.pris_edit->text(), QStringLiteral("/keys/mine.tskey"));
    QCOMPARE(prompts->last()->title, QStringLiteral("Warning"));
    QVERIFY(prompts->last()->text.contains("not valid text"));
}

QTEST_MAIN(TestPathDialog)
#include "tst_path_dialog.moc"
