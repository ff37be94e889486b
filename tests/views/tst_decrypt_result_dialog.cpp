/*
 * Drives DecryptResultDialog, and at the end EarlierVersionsDialog, against a real vault file
 * opened by a real main window. For each test, init writes four entries that differ in status, web
 * addresses and key pair, and has the window's session read them back. A test then decrypts an
 * entry, opens the dialog on it, acts through its buttons and cells, and compares the entry as the
 * session now holds it with the one before. Message boxes, notices, answers and opened links go
 * through ScriptedPrompts, which records them. The session works in the background, so its
 * document is read only once it is no longer busy.
 */
#include "app/MainUI.h"
#include "assets/Ink.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/file/VaultFile.h"
#include "views/DecryptResultDialog.h"
#include "views/EarlierVersionsDialog.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

// QtTest calls init before and cleanup after each test function, and for each data row as well, so
// no test sees the changes of another.
class TestDecryptResultDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buttons_and_colours_follow_the_status_data();
    void buttons_and_colours_follow_the_status();
    void web_addresses_get_an_open_button();
    void row_heights_fitted_after_the_first_four_rows();
    void edit_without_change_touches_only_the_time();
    void account_only_edit_keeps_the_ciphertext();
    void password_edit_reencrypts_under_the_same_pair_data();
    void password_edit_reencrypts_under_the_same_pair();
    void failed_reencryption_is_reported();
    void actions_without_an_open_vault_say_so();
    void copy_and_hand_over();
    void enter_in_an_edit_field_only_ends_the_edit();
    void nothing_is_cut();
    void versions_headers_sit_over_their_values();

private:
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<MainUI> window;
    // Filled in by test_window_options in init and not freed by this class. Use it only while the
    // window of the current test exists.
    ScriptedPrompts* prompts = nullptr;
    // Takes the entry's number from 1, as the user sees it, while stored below counts from 0:
    // decrypted(4) and stored(3) are the same entry.
    DecryptResult decrypted(int index);
    QStringList notifications() const;
    // The session's document is read-only: a test that needs a damaged document changes the
    // file and reads it again.
    void reread_changed_by(const std::function<void(Json&)>& change);
    // Entry `index` (from 0) of the open vault as it is stored now.
    Json stored(size_t index) const {
        return window->vault()->idle_document()->entries()->at(index).to_json();
    }
};

// Entries are given as account, password, purpose and remark. The four cover what the tests need:
// alice is enabled with a plain web address, bob is disabled with two near misses of an address,
// carol has neither status, and dave uses the document's own key pair.
void TestDecryptResultDialog::init() {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    MainUI::Options options = test_window_options(prompts);
    window = std::make_unique<MainUI>(std::move(options));
    RecordingSink sink;
    auto doc = vault_ops::new_document();
    vault_ops::add_password(sink, doc, "alice", "alice-pw", "https://example.org", "---");
    vault_ops::add_password(sink, doc, "bob", "bob-pw", "HTTPS://example.org", " https://x");
    vault_ops::enable_password(sink, doc, "2", "0");
    vault_ops::add_password(sink, doc, "carol", "carol-pw", "---", "http://remark");
    // "x" is neither on nor off and leaves the entry with the status None, which the colour test
    // tells apart from disabled.
    vault_ops::enable_password(sink, doc, "3", "x");
    // Entry 4 under the global key pair.
    vault_ops::add_password(sink, doc, "dave", "ignored", "---", "---");
    // The password has to be encrypted anew along with the change of pair: the ciphertext
    // add_password made for "ignored" belongs to the entry's former pair. The new one uses the cky
    // and civ of the document's own cip member.
    doc->change([](Json& d) {
        Json& dave = d["cip_list"][3];
        dave["cky"] = "";
        dave["civ"] = "";
        dave["cip"] = entry_cipher::encrypt(
                          QString::fromStdString(d["cip"]["cky"].get<std::string>()),
                          QString::fromStdString(d["cip"]["civ"].get<std::string>()), "dave-pw")
                          .toStdString();
        // A known time that no real save would write, so a test can see whether saving touched it.
        d["cip_list"][0]["tim"] = "old";
    });
    // The window reads the vault for real, through its session.
    const QString vault = home->filePath("v.tsp");
    vault_file::write_password(sink, doc, vault, test_keys::default_public());
    window->vault()->set_paths(vault, test_keys::default_private(), test_keys::default_public());
    window->vault()->read();
    // read() only starts the work. Waiting for is_open and for the end of busy makes sure that the
    // document can be used when the test begins.
    QTRY_VERIFY_WITH_TIMEOUT(window->vault()->is_open() && !window->vault()->busy(), 20000);
    // Drops the boxes that opening the vault may have shown, so that notifications() starts empty
    // and tests can count from 0.
    prompts->shown.clear();
}

// The window goes first, since its session works with files inside the temporary home.
void TestDecryptResultDialog::cleanup() {
    window.reset();
    home.reset();
}

// Reads the file with a sink of its own, changes that copy and writes it back to the same path,
// then makes the session close and read again. Without the reopening the session would go on using
// the document it already holds. It returns only when the session is idle.
void TestDecryptResultDialog::reread_changed_by(const std::function<void(Json&)>& change) {
    VaultSession& session = *window->vault();
    RecordingSink sink;
    vault_file::read_password(sink, session.vault_path(), session.private_key_path(), QString());
    sink.document->change(change);
    vault_file::write_password(sink, sink.document, session.vault_path(),
                               session.public_key_path());
    session.close_vault();
    session.read();
    QTRY_VERIFY_WITH_TIMEOUT(session.is_open() && !session.busy(), 20000);
}

// Decrypts straight from the session's document on this thread, without the window. The session
// must be idle, so after an action that starts work wait for busy() to end first.
DecryptResult TestDecryptResultDialog::decrypted(int index) {
    RecordingSink sink;
    vault_ops::decrypt_text(sink, window->vault()->idle_document(), QString::number(index));
    return sink.decrypted;
}

// Keeps just the boxes titled "Information", in order. Questions such as "Confirm Deletion" are
// left out and are checked through prompts->last().
QStringList TestDecryptResultDialog::notifications() const {
    QStringList n;
    for (const auto& s : prompts->shown)
        if (s.title == "Information")
            n << s.text;
    return n;
}

// Only the enabled entry lacks a delete button. None looks like disabled on the toggle and in the
// status cell, but its other cells are not red, so all_red separates the two.
void TestDecryptResultDialog::buttons_and_colours_follow_the_status_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<bool>("has_delete");
    QTest::addColumn<bool>("all_red");
    QTest::addColumn<int>("status_colour"); // ink::Use: green or red, as the theme reads them
    QTest::newRow("enabled") << 1 << "Disable" << false << false << int(ink::Use::EntryEnabled);
    QTest::newRow("disabled") << 2 << "Enable" << true << true << int(ink::Use::EntryDisabled);
    QTest::newRow("None") << 3 << "Enable" << true << false << int(ink::Use::EntryDisabled);
}

void TestDecryptResultDialog::buttons_and_colours_follow_the_status() {
    QFETCH(int, index);
    QFETCH(QString, toggle);
    QFETCH(bool, has_delete);
    QFETCH(bool, all_red);
    QFETCH(int, status_colour);
    // The dialog works on this record rather than on a copy: an edit changes it. It has to outlive
    // the dialog, which is why it is declared first here and in the other tests.
    DecryptResult record = decrypted(index);
    DecryptResultDialog d(record, window->vault()->id_at(index), *window->vault(), *prompts,
                          window.get());
    QCOMPARE(d.windowTitle(), QStringLiteral("Decryption Result"));
    QCOMPARE(d.toggle_enabled_btn->text(), toggle);
    QCOMPARE(d.delete_btn != nullptr, has_delete);
    QCOMPARE(d.edit_btn->text(), QStringLiteral("Editor"));
    QCOMPARE(d.result_table->item(1, 1)->text(), record.password); // shown in clear
    QCOMPARE(d.result_table->item(5, 1)->foreground().color(),
             ink::colour(ink::Use(status_colour)));
    // Compares two truths rather than two colours: the account cell is red exactly when the row
    // says that all cells are.
    QCOMPARE(d.result_table->item(0, 0)->foreground().color() ==
                 ink::colour(ink::Use::EntryDisabled),
             all_red);
    QVERIFY(d.aes_label->text().startsWith("Encryption Method: This object uses unique key pair"));
}

// The same long text goes into the remark, row 3, and the time, row 4. Only the first may grow, so
// the test shows that the fitting runs between the filling of these two rows.
void TestDecryptResultDialog::row_heights_fitted_after_the_first_four_rows() {
    DecryptResult record = decrypted(1);
    const QString long_text = QStringLiteral("many words that wrap ").repeated(8);
    record.remark = long_text;
    record.time = long_text;
    DecryptResultDialog d(record, window->vault()->id_at(1), *window->vault(), *prompts,
                          window.get());
    const int standard = d.result_table->verticalHeader()->defaultSectionSize();
    // Rows 0 to 3 fit their contents: the long remark gets several lines.
    QVERIFY(d.result_table->rowHeight(3) > standard);
    // Rows 4 and 5 are filled after the fitting and keep the standard height.
    QCOMPARE(d.result_table->rowHeight(4), standard);
    QCOMPARE(d.result_table->rowHeight(5), standard);
}

void TestDecryptResultDialog::web_addresses_get_an_open_button() {
    DecryptResult a = decrypted(1), b = decrypted(2), c = decrypted(3);
    DecryptResultDialog da(a, window->vault()->id_at(1), *window->vault(), *prompts, window.get()),
        db(b, window->vault()->id_at(2), *window->vault(), *prompts, window.get()),
        dc(c, window->vault()->id_at(3), *window->vault(), *prompts, window.get());
    QVERIFY(da.result_table->cellWidget(2, 2));  // https://
    QVERIFY(!db.result_table->cellWidget(2, 2)); // capitals
    QVERIFY(!db.result_table->cellWidget(3, 2)); // blank before
    QVERIFY(dc.result_table->cellWidget(3, 2));  // http:// remark
    auto* open = qobject_cast<QPushButton*>(da.result_table->cellWidget(2, 2));
    open->click();
    QCOMPARE(notifications().last(), QStringLiteral("Opening link..."));
    // The address goes to the scripted prompts, which note it, so no browser starts during the
    // test.
    QCOMPARE(prompts->urls_opened, QStringList{"https://example.org"});
}

// The first click turns the cells into edit fields and the button into Save, the second saves.
// Saving writes a new time even when nothing changed, but encrypts only a changed password, so the
// ciphertext stays the same. The title shows that the change is in memory and not yet in the file.
void TestDecryptResultDialog::edit_without_change_touches_only_the_time() {
    // Reads the entry afresh at each call. A value fetched once would still show the state before
    // the save.
    const auto entry = [this, at = size_t(0)] { return stored(at); };
    QCOMPARE(entry()["tim"], Json("old"));
    const Json cip = entry()["cip"];
    DecryptResult record = decrypted(1);
    DecryptResultDialog d(record, window->vault()->id_at(1), *window->vault(), *prompts,
                          window.get());
    d.edit_btn->click();
    QCOMPARE(d.edit_btn->text(), QStringLiteral("Save"));
    QVERIFY(qobject_cast<QLineEdit*>(d.result_table->cellWidget(1, 1)));
    d.edit_btn->click();
    QCOMPARE(d.edit_btn->text(), QStringLiteral("Editor"));
    QVERIFY(entry()["tim"] != Json("old"));
    QCOMPARE(entry()["cip"], cip);
    QVERIFY(window->vault()->modified());
    QVERIFY(window->windowTitle().endsWith(" - [Unsaved]"));
    QCOMPARE(notifications().last(), QStringLiteral("Changes saved successfully"));
}

void TestDecryptResultDialog::account_only_edit_keeps_the_ciphertext() {
    const auto entry = [this, at = size_t(0)] { return stored(at); };
    const std::string cip = entry()["cip"].get<std::string>();
    DecryptResult record = decrypted(1);
    DecryptResultDialog d(record, window->vault()->id_at(1), *window->vault(), *prompts,
                          window.get());
    d.toggle_edit_mode();
    auto* account = qobject_cast<QLineEdit*>(d.result_table->cellWidget(0, 1));
    account->setText("alice@work");
    // setText does not send editingFinished, which a user causes with Enter or by leaving the
    // field, so the test sends it. The edit reaches the record and the modified flag at that
    // moment; the stored entry is checked after the save.
    emit account->editingFinished();
    QVERIFY(window->vault()->modified()); // flagged before any save
    QCOMPARE(record.account, QStringLiteral("alice@work"));
    d.toggle_edit_mode();
    QCOMPARE(entry()["acc"], Json("alice@work"));
    QCOMPARE(entry()["cip"].get<std::string>(), cip);
    QCOMPARE(d.result_table->item(0, 1)->text(), QStringLiteral("alice@work"));
}

void TestDecryptResultDialog::password_edit_reencrypts_under_the_same_pair_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("password");
    // Entry 1 has a pair of its own and entry 4 uses the document's, so both ways of finding the
    // keys are taken.
    QTest::newRow("unique pair") << 1 << "new secret";
    QTest::newRow("global pair") << 4 << "new global secret";
    QTest::newRow("16 bytes") << 1 << "0123456789abcdef";
    QTest::newRow("empty") << 1 << "";
    // Six characters but eleven bytes in UTF-8, so a length taken in characters instead of bytes
    // would not survive the round trip.
    QTest::newRow("non-ASCII") << 4 << QString::fromUtf8(u8"n\u00e9w \u5bc6\u7801");
}

// The new password must come back from decrypted(), the ciphertext must differ and the entry's cky
// and civ must be as before. Re-encryption may therefore not give an entry a new pair, nor move
// entry 4 off the document's pair.
void TestDecryptResultDialog::password_edit_reencrypts_under_the_same_pair() {
    QFETCH(int, index);
    QFETCH(QString, password);
    const auto entry = [this, at = size_t(size_t(index - 1))] { return stored(at); };
    const Json keys = {entry()["cky"], entry()["civ"]};
    const Json old_cip = entry()["cip"];
    DecryptResult record = decrypted(index);
    DecryptResultDialog d(record, window->vault()->id_at(index), *window->vault(), *prompts,
                          window.get());
    d.toggle_edit_mode();
    // No editingFinished is sent here, unlike in the account test, so the save itself has to pick
    // up the text still in the field.
    qobject_cast<QLineEdit*>(d.result_table->cellWidget(1, 1))->setText(password);
    d.toggle_edit_mode();
    QVERIFY(entry()["cip"] != old_cip);
    QCOMPARE((Json{entry()["cky"], entry()["civ"]}), keys);
    QCOMPARE(decrypted(index).password, password);
    QCOMPARE(notifications().last(), QStringLiteral("Changes saved successfully"));
}

// When encryption fails, the reason is shown first and "Save failed" after it, and the stored
// ciphertext stays as it was, so the old password is not lost to half a save.
void TestDecryptResultDialog::failed_reencryption_is_reported() {
    // An empty global pair: the cipher refuses it.
    reread_changed_by([](Json& doc) { doc["cip"] = Json::object(); });
    const auto entry = [this, at = size_t(3)] { return stored(at); }; // global pair entry
    const Json old_cip = entry()["cip"];
    // Entry 4 cannot be decrypted once the pair is gone, so the record comes from entry 1 while
    // the dialog is given the id of entry 4. The id decides which entry is saved.
    DecryptResult record = decrypted(1);
    record.password = "irrelevant"; // start from any record of entry 4
    DecryptResultDialog d(record, window->vault()->id_at(4), *window->vault(), *prompts,
                          window.get());
    d.toggle_edit_mode();
    qobject_cast<QLineEdit*>(d.result_table->cellWidget(1, 1))->setText("changed");
    d.toggle_edit_mode();
    const QStringList n = notifications();
    // Guards the next line, which reads the last text but one.
    QVERIFY(n.size() >= 2);
    QVERIFY(n[n.size() - 2].startsWith("Password re-encryption failed: "));
    QCOMPARE(n.last(), QStringLiteral("Save failed"));
    QCOMPARE(entry()["cip"], old_cip);
}

// The boxes shown add up over both blocks, so the texts are looked up at 0, 1 and 2. value() gives
// an empty text when a box is missing, which fails the comparison instead of reading past the end.
void TestDecryptResultDialog::actions_without_an_open_vault_say_so() {
    DecryptResult record = decrypted(2);
    {
        // The vault was closed behind the dialog's back: status and delete refuse with a text.
        DecryptResultDialog d(record, window->vault()->id_at(2), *window->vault(), *prompts,
                              window.get());
        // Closed only after the dialog was built, so the dialog still has its buttons and an id
        // that no longer leads to an entry.
        window->vault()->close_vault();
        d.toggle_password_enabled();
        QCOMPARE(notifications().value(0), QStringLiteral("failure: no password file is open"));
        d.delete_password();
        QCOMPARE(notifications().value(1), QStringLiteral("failure: no password file is open"));
        QVERIFY(!window->vault()->busy());
    }
    {
        // The session itself is gone: an edit says so instead of touching freed memory.
        auto session = std::make_unique<VaultSession>();
        DecryptResultDialog d(record, session->id_at(2), *session, *prompts, window.get());
        session.reset();
        d.on_field_edited(0, "changed");
        QCOMPARE(notifications().value(2),
                 QStringLiteral("Modify Status Failed: the password file is no longer open"));
    }
}

// Goes through the buttons in turn: copying with and without a tray, then switching the status,
// then deleting. Both of the last two close the dialog, so each dialog has a block or a tail of
// its own.
void TestDecryptResultDialog::copy_and_hand_over() {
    DecryptResult record = decrypted(1);
    {
        DecryptResultDialog d(record, window->vault()->id_at(1), *window->vault(), *prompts,
                              window.get());
        qobject_cast<QPushButton*>(d.result_table->cellWidget(1, 2))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alice-pw"));
        // Where there is no tray, a copy is a word in the window's status line, not a box.
        const int boxes = prompts->shown.size();
        QCOMPARE(prompts->notices.last(), QStringLiteral("Password copied to clipboard!"));
        QCOMPARE(part<QLabel>(*window, "status_label")->text(),
                 QStringLiteral("Password copied to clipboard!"));
        qobject_cast<QPushButton*>(d.result_table->cellWidget(0, 2))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alice"));
        QCOMPARE(prompts->notices.last(), QStringLiteral("Account copied to clipboard!"));
        // With a tray the balloon says it: the status line is left alone.
        prompts->tray = true;
        qobject_cast<QPushButton*>(d.result_table->cellWidget(1, 2))->click();
        prompts->tray = false;
        // Still the words of the account copy, although the password was copied last: with the
        // tray on, the notice did not reach the label.
        QCOMPARE(part<QLabel>(*window, "status_label")->text(),
                 QStringLiteral("Account copied to clipboard!"));
        QCOMPARE(prompts->shown.size(), boxes);
        // Shown first, or the check that the click hides the dialog would hold without the click
        // doing anything.
        d.show();
        d.toggle_enabled_btn->click();
        QVERIFY(!d.isVisible());
        // A session call: nothing is typed into the window's own fields.
        QVERIFY(part<QLineEdit>(*window, "manage_index_input")->text().isEmpty());
        QCOMPARE(part<QComboBox>(*window, "enable_combo")->currentIndex(), 0);
        // Read once no worker holds the document.
        QTRY_VERIFY(!window->vault()->busy());
        QCOMPARE(vault_ops::member_text(stored(0), "ena"), QStringLiteral("False"));
    }
    // The status change runs in the background, and decrypted() below needs the session's idle
    // document.
    QTRY_VERIFY(!window->vault()->busy());
    DecryptResult bob = decrypted(2);
    DecryptResultDialog d(bob, window->vault()->id_at(2), *window->vault(), *prompts, window.get());
    d.show();
    // The question is answered with No. The dialog closes all the same, but the four entries stay.
    prompts->answers = {QMessageBox::No};
    d.delete_btn->click();
    QVERIFY(!d.isVisible());
    QCOMPARE(prompts->last()->title, QStringLiteral("Confirm Deletion"));
    QCOMPARE(window->vault()->idle_document()->entry_count(), size_t(4));
}

// Enter in a field of edit mode ends that edit and presses no button: no copy, no box.
void TestDecryptResultDialog::enter_in_an_edit_field_only_ends_the_edit() {
    DecryptResult record = decrypted(1);
    // A known text, so that a copy button pressed by mistake would show in the clipboard.
    QGuiApplication::clipboard()->setText("untouched");
    DecryptResultDialog d(record, window->vault()->id_at(1), *window->vault(), *prompts,
                          window.get());
    d.show();
    // Focus and key presses need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.toggle_edit_mode();
    for (int row : {0, 1, 2, 3}) {
        auto* field = qobject_cast<QLineEdit*>(d.result_table->cellWidget(row, 1));
        field->setFocus();
        field->setText(QString("typed %1").arg(row));
        // In a QDialog, a Return that the field lets through presses the default button, and push
        // buttons there can become the default by themselves. Any of the copy, open or save
        // buttons could then fire, which the checks below would notice.
        QTest::keyClick(field, Qt::Key_Return);
    }
    QVERIFY(d.isVisible());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QVERIFY2(notifications().isEmpty(), qPrintable(notifications().join(", ")));
    QCOMPARE(record.account, QStringLiteral("typed 0")); // the edit itself ended
    // Still in edit mode: Enter ended the field's edit but did not save. reject() then leaves the
    // dialog without saving.
    QCOMPARE(d.edit_btn->text(), QStringLiteral("Save"));
    d.reject();
}

// A long remark with a one-time code: every button shows whole inside the table, and every row
// is as tall as its wrapped text needs.
void TestDecryptResultDialog::nothing_is_cut() {
    DecryptResult record = decrypted(1);
    record.remark =
        "https://remark.example/" + QStringLiteral(" many words that wrap").repeated(12);
    // Purpose and remark both begin with a web address, so each gets an open button beside the
    // copy buttons of account and password. That makes the four counted at the end.
    record.purpose = "https://example.org/a/rather/long/address/that/takes/room";
    DecryptResultDialog d(record, window->vault()->id_at(1), *window->vault(), *prompts,
                          window.get());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QWidget* viewport = d.result_table->viewport();
    int buttons = 0;
    for (int row = 0; row < d.result_table->rowCount(); ++row) {
        if (QWidget* w = d.result_table->cellWidget(row, 2)) {
            ++buttons;
            QVERIFY2(w->geometry().right() < viewport->width() &&
                         w->width() >= w->sizeHint().width(),
                     qPrintable(QStringLiteral("row %1: %2 of %3 wide, right edge %4 of %5")
                                    .arg(row)
                                    .arg(w->width())
                                    .arg(w->sizeHint().width())
                                    .arg(w->geometry().right())
                                    .arg(viewport->width())));
        }
        // The cast is needed because QTableView makes sizeHintForRow protected, while its base
        // class QAbstractItemView has it public.
        QVERIFY2(d.result_table->rowHeight(row) >=
                     static_cast<QAbstractItemView*>(d.result_table)->sizeHintForRow(row),
                 qPrintable(QString::number(row)));
    }
    QCOMPARE(buttons, 4);
    // The dialog shows every row without scrolling, once its layout has settled.
    QTRY_VERIFY2(d.result_table->verticalScrollBar()->maximum() == 0,
                 qPrintable(QStringLiteral("%1 of %2 high")
                                .arg(d.result_table->viewport()->height())
                                .arg(d.result_table->verticalScrollBar()->maximum())));
}

// Each header of the earlier versions sits on the side its values do.
void TestDecryptResultDialog::versions_headers_sit_over_their_values() {
    // Made-up versions with different sizes, handed straight to the dialog; the paths serve as
    // text for the list.
    std::vector<versions::Version> found;
    for (int i = 1; i <= 3; ++i)
        found.push_back({i, "/v.tsp.versions/x.tsp", QDateTime::currentDateTimeUtc(), 4096 * i});
    EarlierVersionsDialog d("/v.tsp", found, 20, window.get());
    // Keeps only the horizontal part, so a difference in vertical alignment does not count.
    const auto side = [](int alignment) { return alignment & Qt::AlignHorizontal_Mask; };
    for (int column = 0; column < d.list->columnCount(); ++column) {
        const int values = side(d.list->topLevelItem(0)->textAlignment(column));
        const int header = side(d.list->headerItem()->textAlignment(column));
        // An item without a set alignment gives 0 and is drawn on the leading side, as one set to
        // the left is in a left-to-right layout, so these count as the same side. Right or centred
        // values need a header with exactly the same alignment.
        const auto leading = [](int a) {
            return a == 0 || a == Qt::AlignLeft || a == Qt::AlignLeading;
        };
        QVERIFY2(header == values || (leading(header) && leading(values)),
                 qPrintable(d.list->headerItem()->text(column)));
    }
}

QTEST_MAIN(TestDecryptResultDialog)
#include "tst_decrypt_result_dialog.moc"
