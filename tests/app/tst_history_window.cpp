// The window's earlier versions, merges and watch: versions made by Save, one restored from
// File > Earlier Versions, a copy of another key pair merged from the menu, copies a sync tool
// left offered at Read, and a write by tessarin-cli noticed while the window holds the vault.
// Each waiting flow also meets a lock while it waits. Real keys, real files, the built program.
#include "app/MainUI.h"
#include "app/VaultLocker.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "common/WindowHome.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultWatcher.h"
#include "vault/settings/SettingsFile.h"
#include "vault/storage/Versions.h"
#include "views/EarlierVersionsDialog.h"

#include <QAction>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Searches the window's whole tree of children, so entries in menus are found too. The text must
// match exactly, with its trailing dots, as in "Earlier Versions..."; without a match the result
// is null.
QAction* action(MainUI& w, const QString& text) {
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Writes a vault holding the given accounts, in place of a file already at that path. The password
// is the account's name plus " secret" (dora gets "dora secret"), so a test can search a preview
// for "secret" to see whether a password shows. Another public key makes a vault that the window's
// own key pair does not open.
void write_vault(const QString& path, const QStringList& accounts,
                 const QString& public_key = test_keys::default_public()) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, path, public_key);
    for (const QString& account : accounts)
        vault_ops::add_password(sink, sink.document, account, account + " secret", "---", "---");
    vault_file::write_password(sink, sink.document, path, public_key);
}

// The accounts of the vault in memory; none while a worker holds it (ask again later).
QStringList accounts_open(MainUI& w) {
    QStringList accounts;
    if (w.vault()->leased())
        return accounts;
    // Without an idle document the list stays empty, so a caller waiting for a number of accounts
    // simply asks again.
    if (const Vault* document = w.vault()->idle_document())
        for (const StoredEntry& entry : *document->entries())
            accounts << entry.text(StoredEntry::Account);
    return accounts;
}

} // namespace

// Every test starts from a vault of alice and bob on disk and plays the user through prompts.
// Answers, choices and dialog handlers are queued first, then an action is triggered, and its end
// is awaited with qWaitFor, since the work goes on after the trigger returns. What a flow did is
// then read from the file, the versions beside it, the document in memory and the log.
class TestHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void save_keeps_a_version_and_one_is_restored();
    void a_restore_waits_for_unsaved_changes_and_a_lock();
    void a_damaged_version_is_not_restored();
    void merge_from_a_copy_of_another_key_pair();
    void a_lock_at_the_merge_preview_merges_nothing();
    void copies_a_sync_tool_left_are_offered_at_read();
    void a_write_by_the_command_line_is_noticed_and_merged();

private:
    std::unique_ptr<WindowHome> home;
    QString vault;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<MainUI> window;

    MainUI& open_window();
    QString log() const { return part<QTextEdit>(*window, "log_text")->toPlainText(); }
    // Asks for a lock, as when the screen locks. The lock may still be at work when this returns,
    // so tests wait for its effects.
    void lock() { part<VaultLocker>(*window, "locker")->request(VaultLocker::Reason::ScreenLock); }
    // Runs `interruption` as the prompt titled `title` opens (the prompts before it pass).
    void interrupt_at(const QString& title, const std::function<void()>& interruption) {
        // The hook has to name itself to be put back for the next prompt, after interrupt_at() has
        // returned; the shared pointer keeps it alive for that. At the wanted title it runs the
        // interruption and does not put itself back, so the interruption runs once.
        auto hook = std::make_shared<std::function<void(const QString&)>>();
        *hook = [this, title, interruption, hook](const QString& shown) {
            if (shown == title)
                interruption();
            else
                prompts->while_open = *hook;
        };
        prompts->while_open = *hook;
    }
    // Lets events run until the vault has no task left; false after 30 seconds, for the caller's
    // QVERIFY to report.
    bool idle() {
        return QTest::qWaitFor([this] { return !window->vault()->busy(); }, 30000);
    }
};

// No window is built here: some tests first put a version or a copy beside the vault, or must
// queue answers before the first read.
void TestHistoryWindow::init() {
    home = std::make_unique<WindowHome>();
    home->guide_done();
    vault = home->file_path("vault.tsp");
    home->configure(vault, test_keys::default_private(), test_keys::default_public());
    write_vault(vault, {"alice", "bob"});
}

void TestHistoryWindow::cleanup() {
    window.reset();
    home.reset();
}

MainUI& TestHistoryWindow::open_window() {
    window = std::make_unique<MainUI>(test_window_options(prompts));
    [[maybe_unused]] const bool read = read_in_window(*window);
    return *window;
}

void TestHistoryWindow::save_keeps_a_version_and_one_is_restored() {
    MainUI& w = open_window();
    // The bytes before the save, which the kept version must equal exactly.
    const QByteArray as_read = read_file(vault);
    w.vault()->add(w.vault()->current(), "carol", "carol secret", "---", "---", {});
    QVERIFY(idle());
    part<QPushButton>(w, "encrypt_file_btn")->click();
    // A save closes the vault when it is done, so a missing document on an idle vault marks its
    // end.
    QVERIFY(
        QTest::qWaitFor([&] { return !w.vault()->has_document() && !w.vault()->busy(); }, 30000));
    auto found = versions::list(vault);
    QCOMPARE(int(found.size()), 1);
    QCOMPARE(read_file(found[0].path), as_read);
    QVERIFY(log().contains("The replaced file is kept as an earlier version"));

    // Read again, then File > Earlier Versions: version 1 chosen, kept count changed, Yes.
    QVERIFY(read_in_window(w));
    QStringList shown_rows;
    prompts->dialog_handlers << [&](QDialog& dialog) {
        auto& d = static_cast<EarlierVersionsDialog&>(dialog);
        for (int i = 0; i < d.list->topLevelItemCount(); ++i)
            shown_rows << d.list->topLevelItem(i)->text(0);
        // The first item is version 1, the latest state that was replaced.
        d.list->setCurrentItem(d.list->topLevelItem(0));
        d.kept_box->setValue(7);
        return int(QDialog::Accepted);
    };
    prompts->answers << QMessageBox::Yes;
    action(w, "Earlier Versions...")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return prompts->dialogs_run.size() == 1; }, 30000));
    QCOMPARE(shown_rows, QStringList{"1"});
    // After the restore the window opens the vault again by itself.
    QVERIFY(QTest::qWaitFor([&] { return w.vault()->is_open() && !w.vault()->busy(); }, 30000));
    QVERIFY(prompts->titles().contains("Restore Earlier Version"));
    QCOMPARE(accounts_in_vault(vault), (QStringList{"alice", "bob"}));
    QCOMPARE(accounts_open(w), (QStringList{"alice", "bob"}));
    QCOMPARE(settings::versions_kept(), 7);
    // What the restore replaced (with carol) is version 1 now.
    found = versions::list(vault);
    // The list is fetched anew because the restore added a version, and the entries found earlier
    // no longer match the files.
    QCOMPARE(accounts_in_vault(found[0].path), (QStringList{"alice", "bob", "carol"}));
}

void TestHistoryWindow::a_damaged_version_is_not_restored() {
    MainUI& w = open_window();
    w.vault()->add(w.vault()->current(), "carol", "carol secret", "---", "---", {});
    QVERIFY(idle());
    part<QPushButton>(w, "encrypt_file_btn")->click();
    QVERIFY(
        QTest::qWaitFor([&] { return !w.vault()->has_document() && !w.vault()->busy(); }, 30000));
    const QString version = versions::list(vault).front().path;
    // Cut to its first 300 bytes, the version is still listed and can be chosen, but it can no
    // longer be opened.
    write_file(version, read_file(version).left(300));
    const QByteArray before = read_file(vault);
    prompts->dialog_handlers << [&](QDialog& dialog) {
        auto& d = static_cast<EarlierVersionsDialog&>(dialog);
        d.list->setCurrentItem(d.list->topLevelItem(0));
        return int(QDialog::Accepted);
    };
    prompts->answers << QMessageBox::Yes;
    action(w, "Earlier Versions...")->trigger();
    // Searches all the boxes shown, since the refusal need not be the last of them. The text must
    // name the version's own path.
    const auto refused = [&] {
        for (const auto& shown : prompts->shown)
            if (shown.text.contains("The earlier version " + version + " does not open"))
                return true;
        return false;
    };
    QVERIFY(QTest::qWaitFor(refused, 30000));
    QVERIFY(idle());
    QCOMPARE(read_file(vault), before);
    // Still the one version made by the save: a refused restore replaces nothing, so it keeps
    // nothing either.
    QCOMPARE(int(versions::list(vault).size()), 1);
}

void TestHistoryWindow::a_restore_waits_for_unsaved_changes_and_a_lock() {
    write_vault(vault, {"alice", "bob", "old"}); // no version yet: make one
    RecordingSink sink;
    vault_file::WriteGuard guard;
    // With this set, the write keeps the file it replaces. Version 1 becomes alice, bob and old,
    // while the vault itself holds just alice.
    guard.keep_versions = true;
    VaultDocument doc = vault_ops::new_document();
    vault_ops::add_password(sink, doc, "alice", "a", "---", "---");
    vault_file::write_password(sink, doc, vault, test_keys::default_public(), guard);
    QCOMPARE(int(versions::list(vault).size()), 1);

    MainUI& w = open_window();
    w.vault()->add(w.vault()->current(), "unsaved", "pw", "---", "---", {});
    QVERIFY(idle());
    const auto choose_first = [&](QDialog& dialog) {
        auto& d = static_cast<EarlierVersionsDialog&>(dialog);
        d.list->setCurrentItem(d.list->topLevelItem(0));
        return int(QDialog::Accepted);
    };
    // Yes to the restore, Cancel at the unsaved question: nothing restored, nothing lost.
    const QByteArray before = read_file(vault);
    prompts->dialog_handlers << choose_first;
    // Taken in this order: Yes at the restore question, Cancel at the one about unsaved changes.
    prompts->answers << QMessageBox::Yes << QMessageBox::Cancel;
    action(w, "Earlier Versions...")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return prompts->dialogs_run.size() == 1; }, 30000));
    QVERIFY(idle());
    QCOMPARE(read_file(vault), before);
    QVERIFY(w.vault()->modified());

    // A lock at the restore question: it writes the unsaved entry; the restore the user
    // then confirms keeps that state as a version.
    prompts->dialog_handlers << choose_first;
    // One answer is enough this time. The lock writes the unsaved entry while the restore question
    // is open, so there is nothing unsaved left to ask about.
    prompts->answers << QMessageBox::Yes;
    interrupt_at("Restore Earlier Version", [this] { lock(); });
    action(w, "Earlier Versions...")->trigger();
    // Two, because the dialog of the cancelled restore is counted as well.
    QVERIFY(QTest::qWaitFor([&] { return prompts->dialogs_run.size() == 2; }, 30000));
    // On a timeout the log and the titles are printed, which show how far the flow got.
    QVERIFY2(QTest::qWaitFor(
                 [&] { return log().contains("Earlier version restored") && !w.vault()->busy(); },
                 30000),
             qPrintable(log() + prompts->titles().join(',')));
    QVERIFY(!w.vault()->has_document());
    // The version picked before the lock is the one restored, although the vault file was written
    // in between.
    QCOMPARE(accounts_in_vault(vault), (QStringList{"alice", "bob", "old"}));
    // The state the lock wrote: alice from the file and the entry that had been unsaved.
    QCOMPARE(accounts_in_vault(versions::list(vault)[0].path), (QStringList{"alice", "unsaved"}));
    QVERIFY(!prompts->titles().contains("Error"));
}

void TestHistoryWindow::merge_from_a_copy_of_another_key_pair() {
    const QString other = home->file_path("other.tsp");
    write_vault(other, {"bob", "dora"}, test_keys::custom_public());
    MainUI& w = open_window();
    // Two file dialogs are answered: the first with the vault to merge, the second with the
    // private key that opens it.
    prompts->file_answers << other << test_keys::custom_private();
    prompts->choices << 0 << 0; // Choose Key..., Merge
    prompts->secret_answers << QString("not it") << test_keys::custom_passphrase;
    action(w, "Merge From Another File...")->trigger();
    // Three accounts are alice and bob plus dora. While a worker holds the document the list is
    // empty, so the wait cannot end halfway through the merge.
    QVERIFY(
        QTest::qWaitFor([&] { return accounts_open(w).size() == 3 && !w.vault()->busy(); }, 30000));
    QCOMPARE(accounts_open(w), (QStringList{"alice", "bob", "dora"}));
    QVERIFY(w.vault()->modified());
    QCOMPARE(prompts->secret_requests.size(), 2); // asked again after the wrong passphrase
    QVERIFY(prompts->secret_requests[1].contains("did not open"));
    const QString preview = prompts->shown.last().text;
    // The preview marks dora with a plus as new and bob with an equals sign, as both files hold
    // him with the same password.
    QVERIFY2(preview.contains("+ dora") && preview.contains("= bob"), qPrintable(preview));
    QVERIFY(!preview.contains("secret"));
    QCOMPARE(accounts_in_vault(vault), (QStringList{"alice", "bob"})); // unsaved until Save
}

void TestHistoryWindow::a_lock_at_the_merge_preview_merges_nothing() {
    const QString other = home->file_path("other.tsp");
    // Written for the window's own key pair, so no key is asked for and Merge is the one choice to
    // queue.
    write_vault(other, {"dora"});
    MainUI& w = open_window();
    prompts->file_answers << other;
    prompts->choices << 0; // Merge, pressed after the lock
    interrupt_at("Merge From Another File", [this] { lock(); });
    action(w, "Merge From Another File...")->trigger();
    // The log line is the sign that the flow ended; the open document cannot be, as the lock takes
    // it away.
    QVERIFY2(QTest::qWaitFor([&] { return log().contains("Nothing was merged"); }, 30000),
             qPrintable(log() + prompts->titles().join(',')));
    QVERIFY(idle());
    QVERIFY(!w.vault()->has_document());
    // The lock left the vault as it was, and dora did not get in.
    QCOMPARE(accounts_in_vault(vault), (QStringList{"alice", "bob"}));
    QVERIFY(!prompts->titles().contains("Error"));
}

void TestHistoryWindow::copies_a_sync_tool_left_are_offered_at_read() {
    // The name begins with the vault's own and lies in the same folder. It has to be there before
    // the read, which is when copies are looked for.
    const QString copy = home->file_path("vault.sync-conflict-20261216-101010-XYZ.tsp");
    write_vault(copy, {"alice", "eve"});
    // open_window() would read at once. Here the choices must be queued between building the
    // window, which supplies prompts, and the read that asks.
    window = std::make_unique<MainUI>(test_window_options(prompts));
    prompts->choices << 0 << 0; // Merge the copies, then Merge at the preview
    QVERIFY(read_in_window(*window));
    // Both files hold alice, so two and two accounts make three.
    QVERIFY(QTest::qWaitFor([&] { return accounts_open(*window).size() == 3; }, 30000));
    QCOMPARE(accounts_open(*window), (QStringList{"alice", "bob", "eve"}));
    QVERIFY(prompts->titles().contains("Copies Beside the Password File"));
    QVERIFY(log().contains(copy));
    QVERIFY(QFileInfo::exists(copy)); // the copy stays where it is
}

void TestHistoryWindow::a_write_by_the_command_line_is_noticed_and_merged() {
    MainUI& w = open_window();
    w.vault()->add(w.vault()->current(), "mine", "pw", "---", "---", {});
    QVERIFY(idle());
    prompts->choices << 2; // Later, the first time
    const ProgramRun cli =
        run_program(QStringLiteral(TESSARIN_CLI),
                    {"add", "--stdin", "--account", "theirs", "--vault", vault, "--private-key",
                     test_keys::default_private(), "--public-key", test_keys::default_public()},
                    "\nsecret\n");
    // The program has ended by now and its entry is in the file. The window hears of it once the
    // wait below lets events run.
    QCOMPARE(cli.code, 0);
    QVERIFY(QTest::qWaitFor(
        [&] { return prompts->titles().contains("Password File Changed Outside"); }, 30000));
    QVERIFY(log().contains("The password file was changed by another program: " + vault));
    QVERIFY(part<QTextEdit>(w, "info_text")->toPlainText().contains("changed by another program"));
    // Once per change: nothing more is asked until the file changes again. Something else in
    // the folder changes twice, and the watcher looks after each (the second look surely
    // starts after the first report).
    auto* watcher = w.vault()->findChild<VaultWatcher*>();
    QVERIFY(watcher);
    QSignalSpy looks(watcher, &VaultWatcher::look_ended);
    for (const char* other : {"/unrelated-1", "/unrelated-2"}) {
        // Cleared before the write, so that a look already recorded does not end the wait.
        looks.clear();
        write_file(QFileInfo(vault).absolutePath() + other, "x");
        QVERIFY(QTest::qWaitFor([&] { return !looks.isEmpty(); }, 30000));
    }
    QCOMPARE(prompts->titles().count("Password File Changed Outside"), 1);

    prompts->choices << 0 << 0; // Merge Their Entries, Merge
    QCOMPARE(
        run_program(QStringLiteral(TESSARIN_CLI),
                    {"add", "--stdin", "--account", "theirs too", "--vault", vault, "--private-key",
                     test_keys::default_private(), "--public-key", test_keys::default_public()},
                    "\nsecret\n")
            .code,
        0);
    // Five, not four: "theirs" was put off with Later but is still in the file, so this merge
    // brings it in along with "theirs too".
    QVERIFY(
        QTest::qWaitFor([&] { return accounts_open(w).size() == 5 && !w.vault()->busy(); }, 30000));
    QCOMPARE(accounts_open(w), (QStringList{"alice", "bob", "mine", "theirs", "theirs too"}));
    // Their entries are in memory: Save writes without the "changed" question, and this
    // program's own write is not taken for another's.
    const int asked = prompts->titles().size();
    part<QPushButton>(w, "encrypt_file_btn")->click();
    QVERIFY(
        QTest::qWaitFor([&] { return !w.vault()->has_document() && !w.vault()->busy(); }, 30000));
    QCOMPARE(accounts_in_vault(vault),
             (QStringList{"alice", "bob", "mine", "theirs", "theirs too"}));
    // Whatever the write's own change set off has been looked at.
    QVERIFY(QTest::qWaitFor([&] { return watcher->quiet(); }, 30000));
    QCOMPARE(prompts->titles().size(), asked);
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
