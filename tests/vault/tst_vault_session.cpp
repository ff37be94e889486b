// The owner of an open vault: its task queue, the key it keeps, the lock and the check that
// no other program's write is overwritten unseen. Real files, real keys.
#include "common/TestSupport.h"
#include "vault/crypto/KeyCache.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultSession.h"
#include "vault/storage/VaultLock.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <atomic>

namespace {

// Waits (on this thread, with events) until the session is idle.
bool settle(VaultSession& s) {
    return QTest::qWaitFor([&s] { return !s.busy(); }, 60000);
}

} // namespace

class TestVaultSession : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lock_excludes_a_second_writer();
    void lock_of_a_dead_process_blocks_nobody();
    void lock_file_is_private_and_never_a_link();
    void write_refuses_a_file_changed_since_the_read();
    void session_writes_only_with_consent_after_a_change();
    void queued_operations_run_in_order_and_the_caller_never_waits();
    void one_key_import_per_session();
    void the_kept_key_is_dropped_when_anything_about_it_changes();
    void public_key_must_belong_to_the_reading_key();
    void refused_creation_leaves_the_file();
    void edit_entry_through_the_session();
    void every_operation_ends_once_through_its_outcome();
    void what_an_outcome_asks_for_runs_after_it_alone();
    void an_edit_named_before_a_deletion_changes_no_other_entry();
    void a_waiting_step_keeps_the_queue_and_the_lock_outside_it();
    void a_refused_merge_lets_what_its_outcome_asks_for_start();
    void the_document_is_not_read_here_while_a_worker_holds_it();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
    void make_vault(const QStringList& accounts);
    void open_session(VaultSession& s);
};

void TestVaultSession::init() {
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
}

void TestVaultSession::cleanup() {
    dir.reset();
}

void TestVaultSession::make_vault(const QStringList& accounts) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    for (const QString& a : accounts)
        vault_ops::add_password(sink, sink.document, a, "pw-" + a, "---", "---");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
}

void TestVaultSession::open_session(VaultSession& s) {
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    s.read();
    QVERIFY(settle(s));
    QVERIFY(s.is_open());
}

void TestVaultSession::lock_excludes_a_second_writer() {
    make_vault({"alice"});
    const QByteArray before = read_file(vault);
    {
        VaultLock held(vault);
        QCOMPARE(error_of([this] { VaultLock second(vault, 100); }), VaultLock::busy_text(vault));
        // A writer that finds the lock taken gives up and leaves the file alone.
        RecordingSink sink;
        vault_file::create_new_password_file(sink, dir->filePath("other.tsp"),
                                             test_keys::default_public());
        vault_file::WriteGuard guard;
        QCOMPARE(error_of([&] {
                     VaultLock waiting(vault, 200);
                     guard.lock_held = true;
                     vault_file::write_password(sink, sink.document, vault,
                                                test_keys::default_public(), guard);
                 }),
                 VaultLock::busy_text(vault));
        QCOMPARE(read_file(vault), before);
    }
    VaultLock again(vault, 100); // released with its holder
}

void TestVaultSession::lock_of_a_dead_process_blocks_nobody() {
    make_vault({});
    // Another program takes the lock, then dies without letting go.
    QProcess holder;
    holder.start("python3", {"-c",
                             "import fcntl, sys, time\n"
                             "f = open(sys.argv[1], 'a')\n"
                             "fcntl.flock(f, fcntl.LOCK_EX)\n"
                             "print('locked', flush=True)\n"
                             "time.sleep(60)\n",
                             VaultLock::lock_path(vault)});
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(error_of([this] { VaultLock probe(vault, 0); }), VaultLock::busy_text(vault));
    holder.kill();
    holder.waitForFinished();
    VaultLock after(vault, 0);
}

void TestVaultSession::lock_file_is_private_and_never_a_link() {
    make_vault({});
    { VaultLock lock(vault, 0); }
    const QFileInfo info(VaultLock::lock_path(vault));
    QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                   QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // A link planted where the lock file goes is not followed.
    QFile::remove(VaultLock::lock_path(vault));
    const QString target = dir->filePath("target");
    write_file(target, "keep");
    QVERIFY(QFile::link(target, VaultLock::lock_path(vault)));
    QVERIFY(error_of([this] { VaultLock lock(vault, 0); }).startsWith("Cannot open the lock file"));
    QCOMPARE(read_file(target), QByteArray("keep"));
}

void TestVaultSession::write_refuses_a_file_changed_since_the_read() {
    make_vault({"alice"});
    RecordingSink mine;
    vault_file::read_password(mine, vault, test_keys::default_private(), QString());
    QVERIFY(mine.identity && mine.identity->exists);
    QCOMPARE(mine.identity->size, QFileInfo(vault).size());

    // Only touching the file (same bytes) is no change.
    vault_file::WriteGuard guard;
    guard.expected = mine.identity;
    QFile f(vault);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    vault_file::write_password(mine, mine.document, vault, test_keys::default_public(), guard);
    guard.expected = mine.identity; // what this write left

    // Another program adds an entry.
    RecordingSink other;
    vault_file::read_password(other, vault, test_keys::default_private(), QString());
    vault_ops::add_password(other, other.document, "bob", "pw-bob", "---", "---");
    vault_file::write_password(other, other.document, vault, test_keys::default_public());
    const QByteArray theirs = read_file(vault);

    vault_ops::add_password(mine, mine.document, "carol", "pw-carol", "---", "---");
    bool refused = false;
    try {
        vault_file::write_password(mine, mine.document, vault, test_keys::default_public(), guard);
    } catch (const vault_file::VaultChangedError&) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(read_file(vault), theirs);
}

void TestVaultSession::session_writes_only_with_consent_after_a_change() {
    make_vault({"alice"});
    VaultSession s;
    open_session(s);
    s.add(s.current(), "carol", "pw-carol", "---", "---", {});
    QVERIFY(settle(s));
    QVERIFY(s.modified());

    RecordingSink other;
    vault_file::read_password(other, vault, test_keys::default_private(), QString());
    vault_ops::add_password(other, other.document, "bob", "pw-bob", "---", "---");
    vault_file::write_password(other, other.document, vault, test_keys::default_public());
    const QByteArray theirs = read_file(vault);

    // What each write's outcome says: written, changed on disk, or failed.
    QStringList outcomes;
    const auto record = [&outcomes](const VaultSession::Outcome& o) {
        outcomes << (o.changed_on_disk ? "changed" : o.ok ? "written" : "failed");
    };
    QSignalSpy errors(&s, &VaultSession::task_error);
    s.write(s.current(), record);
    QVERIFY(settle(s));
    QCOMPARE(outcomes, QStringList{"changed"});
    QCOMPARE(errors.count(), 0); // a question for the caller, not an error
    QCOMPARE(read_file(vault), theirs);
    QVERIFY(s.modified());

    s.write(s.current(), record, VaultSession::OnChange::Overwrite);
    QVERIFY(settle(s));
    QCOMPARE(outcomes.last(), QStringLiteral("written"));
    QVERIFY(!s.modified());
    RecordingSink check;
    vault_file::read_password(check, vault, test_keys::default_private(), QString());
    QCOMPARE(check.document->entries()->at(1).text(StoredEntry::Account), QStringLiteral("carol"));
    // The session now knows the file as it wrote it: the next write needs no consent.
    s.write(s.current(), record);
    QVERIFY(settle(s));
    QCOMPARE(outcomes.last(), QStringLiteral("written"));
}

void TestVaultSession::queued_operations_run_in_order_and_the_caller_never_waits() {
    make_vault({"alice", "bob"});
    FifoKeyFile key(dir->filePath("key.tskey"), test_keys::default_private());
    VaultSession s;
    s.set_paths(vault, key.path, test_keys::default_public());
    QStringList seen;
    connect(&s, &VaultSession::key_info, this, [&seen](const QString&) { seen << "key_info"; });
    connect(&s, &VaultSession::list_ready, this,
            [&seen](const PasswordList& l) { seen << QString("list %1").arg(l.size()); });
    QSignalSpy activity(&s, &VaultSession::activity_changed);

    s.verify_keys(); // blocks in its key import until the pipe is fed
    const OpenVault opened = s.read();
    // Entries are named by the ids the read gives: a step in turn with the tasks takes one.
    s.when_idle([&s, opened] { s.set_enabled(opened, s.id_at(2), false); });
    QSignalSpy changed(&s, &VaultSession::entry_changed);
    QVERIFY(s.busy());
    QCOMPARE(s.running_text(), QStringLiteral("Checking the key files..."));
    QTRY_VERIFY(FifoKeyFile::reader_waiting()); // the import waits on the pipe
    QCoreApplication::sendPostedEvents();
    QVERIFY(s.busy()); // still inside the import; every call above returned at once
    QVERIFY(seen.isEmpty());

    QVERIFY(key.feed());
    QVERIFY(settle(s));
    // The list follows the one entry that changed instead of being made anew.
    QCOMPARE(seen, QStringList({"key_info", "list 2"}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<PasswordListItem>().status, EntryStatus::Disabled);
    QCOMPARE(s.idle_document()->entries()->at(1).text(StoredEntry::Status),
             QStringLiteral("False"));
    QVERIFY(s.modified());
    QVERIFY(activity.count() >= 2);
    QVERIFY(s.running_text().isEmpty());
}

void TestVaultSession::one_key_import_per_session() {
    make_vault({"alice"});
    VaultSession s;
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    s.verify_keys();
    s.read();
    QVERIFY(settle(s));
    s.close_vault();
    s.read();
    QVERIFY(settle(s));
    QCOMPARE(s.keys().imports(), 1);
}

void TestVaultSession::the_kept_key_is_dropped_when_anything_about_it_changes() {
    make_vault({"alice"});
    const QString key = dir->filePath("k.tskey");
    write_file(key, read_file(test_keys::default_private()));
    VaultSession s;
    s.set_paths(vault, key, test_keys::default_public());
    auto import_count_after = [&s](const std::function<void()>& change) {
        change();
        s.import_key();
        settle(s);
        return s.keys().imports();
    };
    QCOMPARE(import_count_after([] {}), 1);
    QCOMPARE(import_count_after([] {}), 1);
    QCOMPARE(import_count_after([&] { s.set_passphrase(QString("something else")); }), 1);
    // That passphrase does not open the key: nothing new is kept, the next try imports again.
    QCOMPARE(import_count_after([&] { s.set_passphrase(std::nullopt); }), 2);
    QCOMPARE(import_count_after([&] {
                 write_file(key, read_file(test_keys::other_private())); // replaced on disk
             }),
             3);
    QCOMPARE(import_count_after([&] {
                 s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
             }),
             4);
}

void TestVaultSession::public_key_must_belong_to_the_reading_key() {
    make_vault({"alice"});
    VaultSession s;
    s.set_write_policy({true, false});
    open_session(s);
    s.set_paths(vault, test_keys::default_private(), test_keys::other_public());
    s.set_modified(true);
    const QByteArray before = read_file(vault);
    QStringList errors;
    connect(&s, &VaultSession::task_error, this, [&errors](const QString& e) { errors << e; });
    s.write(s.current(), {});
    QVERIFY(settle(s));
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].contains("does not belong to the private key"));
    QCOMPARE(read_file(vault), before);
    QVERIFY(s.modified());
}

void TestVaultSession::refused_creation_leaves_the_file() {
    make_vault({"alice"});
    const QByteArray before = read_file(vault);
    VaultSession s;
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    s.set_write_policy({false, true});
    QStringList errors;
    connect(&s, &VaultSession::task_error, this, [&errors](const QString& e) { errors << e; });
    bool ok = true;
    s.create(vault, [&ok](const VaultSession::Outcome& r) { ok = r.ok; });
    QVERIFY(settle(s));
    QVERIFY(!ok);
    QCOMPARE(errors.value(0), "The password file already exists and was left as it is: " + vault);
    QCOMPARE(read_file(vault), before);
}

void TestVaultSession::edit_entry_through_the_session() {
    make_vault({"alice", "bob"});
    VaultSession s;
    open_session(s);
    QSignalSpy lists(&s, &VaultSession::list_ready);
    QSignalSpy changed(&s, &VaultSession::entry_changed);
    QVERIFY(
        s.edit_entry(s.current(), {s.id_at(2), "robert", "Mail", "note", QString("new-pw")}).ok);
    QVERIFY(s.modified());
    QVERIFY(settle(s));
    QCOMPARE(lists.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<PasswordListItem>().account, QStringLiteral("robert"));
    QCOMPARE(s.idle_document()->entries()->at(1).text(StoredEntry::Account),
             QStringLiteral("robert"));
    RecordingSink sink;
    vault_ops::decrypt_text(sink, s.idle_document(), "2");
    QCOMPARE(sink.decrypted.password, QStringLiteral("new-pw"));

    QCOMPARE(s.edit_entry(s.current(), {s.id_at(3), "x", "y", "z", std::nullopt}).error,
             QStringLiteral("Invalid password index: 3, list length: 2"));
    // Never while a task holds the document.
    s.load_list(s.current());
    QVERIFY(s.edit_entry(s.current(), {s.id_at(1), "x", "y", "z", std::nullopt})
                .error.startsWith("Failed to update memory data: another task is still running"));
    QVERIFY(settle(s));
    // Nor on a vault that is no longer the one it was asked for.
    const OpenVault old = s.current();
    const EntryId first = s.id_at(1);
    s.close_vault();
    QVERIFY(s.edit_entry(old, {first, "x", "y", "z", std::nullopt})
                .error.endsWith("the password file is no longer open"));
}

// Each operation's done runs once, with ok, or with the same words its error gave.
void TestVaultSession::every_operation_ends_once_through_its_outcome() {
    make_vault({"alice", "bob"});
    VaultSession s;
    QList<std::pair<QString, VaultSession::Outcome>> ended;
    const auto done = [&ended](const QString& name) {
        return [&ended, name](const VaultSession::Outcome& o) { ended.push_back({name, o}); };
    };
    s.load_list(s.current(), done("list without a document"));
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    s.verify_keys(done("verify"));
    // Asked for before the read ends: each waits for the vault the read takes in (the entries'
    // ids come with the read: a step in turn takes them).
    const OpenVault v = s.read(done("read"));
    s.when_idle([&] {
        s.decrypt(v, s.id_at(2), done("decrypt"));
        s.decrypt(v, s.id_at(9), done("decrypt a missing entry"));
        const EntryId first = s.id_at(1);
        s.remove(v, first, done("remove an enabled entry"));
        s.set_enabled(v, first, false, done("disable"));
        s.remove(v, first, done("remove"));
        s.add(v, "carol", "pw-carol", "---", "---", done("add"));
        s.export_rows(v, dir->filePath("no-folder/out.csv"), done("export to a missing folder"));
        s.write(v, done("write"));
    });
    QSignalSpy errors(&s, &VaultSession::task_error);
    QVERIFY(settle(s));

    const QStringList expected = {"list without a document",
                                  "verify",
                                  "read",
                                  "decrypt",
                                  "decrypt a missing entry",
                                  "remove an enabled entry",
                                  "disable",
                                  "remove",
                                  "add",
                                  "export to a missing folder",
                                  "write"};
    QStringList names;
    for (const auto& e : ended)
        names << e.first;
    QCOMPARE(names, expected);
    const QSet<QString> failing = {"list without a document", "decrypt a missing entry",
                                   "remove an enabled entry", "export to a missing folder"};
    QStringList error_texts;
    for (const auto& [name, outcome] : ended) {
        QCOMPARE(outcome.ok, !failing.contains(name));
        QVERIFY2(outcome.ok == outcome.error.isEmpty(), qPrintable(name));
        QVERIFY(!outcome.changed_on_disk);
        if (!outcome.ok && name != "list without a document")
            error_texts << outcome.error;
    }
    QCOMPARE(ended.first().second.error, QStringLiteral("Please read the password file first"));
    // The outcome carries the words the error box showed.
    QStringList shown;
    for (const QList<QVariant>& e : errors)
        shown << e.first().toString();
    QCOMPARE(error_texts, shown);
    QCOMPARE(s.idle_document()->entry_count(), size_t(2));
}

// An operation started from an outcome does not run beside the queue: it waits for the tasks
// queued before it, and the session no longer counts the ended task as running.
void TestVaultSession::what_an_outcome_asks_for_runs_after_it_alone() {
    make_vault({"alice"});
    VaultSession s;
    open_session(s);
    QStringList order;
    int most_running = 0;
    connect(&s, &VaultSession::activity_changed, this, [&] {
        int running = 0;
        for (const QThread* t : s.findChildren<QThread*>())
            running += t->isFinished() ? 0 : 1;
        most_running = std::max(most_running, running);
    });
    bool busy_in_done = true;
    const OpenVault v = s.current();
    s.add(v, "bob", "pw-bob", "---", "---", [&](const VaultSession::Outcome& o) {
        busy_in_done = s.busy();
        order << QString("added %1").arg(o.ok);
        s.write(v,
                [&](const VaultSession::Outcome& w) { order << QString("written %1").arg(w.ok); });
    });
    s.decrypt(v, s.id_at(1), [&](const VaultSession::Outcome&) { order << "decrypted"; });
    QVERIFY(settle(s));
    QVERIFY(!busy_in_done);
    QCOMPARE(most_running, 1);
    QCOMPARE(order, (QStringList{"added 1", "decrypted", "written 1"}));
    QVERIFY(!s.modified());
    RecordingSink check;
    vault_file::read_password(check, vault, test_keys::default_private(), QString());
    QCOMPARE(check.document->entry_count(), size_t(2));
}

// The detail dialog names its entry by id: after an earlier entry is deleted, its edit and its
// staged edit (applied by a lock) still land on that entry, and an edit of the deleted entry
// changes nothing and says why.
void TestVaultSession::an_edit_named_before_a_deletion_changes_no_other_entry() {
    make_vault({"alice", "bob", "carol"});
    VaultSession s;
    open_session(s);
    const EntryId alice = s.id_at(1), bob = s.id_at(2), carol = s.id_at(3);
    s.set_enabled(s.current(), alice, false);
    QVERIFY(settle(s));
    const OpenVault opened = s.current(); // bob is number 2 here
    s.remove(s.current(), alice);
    QVERIFY(settle(s));
    const auto accounts = [&s] {
        QStringList names;
        for (const StoredEntry& entry : *s.idle_document()->entries())
            names << vault_ops::member_text(entry, "acc");
        return names;
    };
    const VaultSession::Outcome edited =
        s.edit_entry(opened, {bob, "bobby", "---", "---", std::nullopt});
    QVERIFY2(edited.ok, qPrintable(edited.error));
    QCOMPARE(accounts(), (QStringList{"bobby", "carol"}));
    const VaultSession::Outcome refused =
        s.edit_entry(opened, {alice, "alicia", "---", "---", std::nullopt});
    QVERIFY(!refused.ok);
    QVERIFY2(refused.error.contains("was deleted"), qPrintable(refused.error));
    QCOMPARE(accounts(), (QStringList{"bobby", "carol"}));

    s.stage_edit(opened, {carol, "caroline", "---", "---", std::nullopt});
    s.stage_edit(opened, {alice, "alicia", "---", "---", std::nullopt});
    std::optional<VaultSession::LockResult> locked;
    s.lock([&locked](const VaultSession::LockResult& r) { locked = r; });
    QVERIFY(QTest::qWaitFor([&] { return locked.has_value() && !s.busy(); }, 20000));
    QVERIFY(locked->locked);
    QCOMPARE(locked->edits_applied, 1);
    RecordingSink check;
    vault_file::read_password(check, vault, test_keys::default_private(), QString());
    QStringList written;
    for (const StoredEntry& entry : *check.document->entries())
        written << vault_ops::member_text(entry, "acc");
    QCOMPARE(written, (QStringList{"bobby", "caroline"}));
}

// A step that waits in an event loop of its own (a question) still counts as running: a lock
// that comes meanwhile writes and ends, but nothing queued behind the step starts inside it.
void TestVaultSession::a_waiting_step_keeps_the_queue_and_the_lock_outside_it() {
    make_vault({"alice"});
    VaultSession s;
    open_session(s);
    QVERIFY(s.edit_entry(s.current(), {s.id_at(1), "alicia", "---", "---", std::nullopt}).ok);
    QStringList order;
    bool outer_running = false;
    bool busy_after_the_lock = false;
    std::optional<VaultSession::LockResult> locked;
    s.when_idle([&] {
        outer_running = true;
        s.when_idle([&] { order << (outer_running ? "inner inside" : "inner after"); });
        s.lock([&](const VaultSession::LockResult& r) {
            locked = r;
            order << "locked";
        });
        const bool ended = QTest::qWaitFor([&] { return locked.has_value(); }, 20000);
        busy_after_the_lock = ended && s.busy();
        order << "outer ends";
        outer_running = false;
    });
    QVERIFY(settle(s));
    QVERIFY(locked && locked->locked);
    QCOMPARE(locked->saved, VaultSession::LockResult::Saved::Written);
    QVERIFY(busy_after_the_lock);
    QCOMPARE(order, (QStringList{"locked", "outer ends", "inner after"}));
}

// An operation refused before it reaches the queue still ends through it: what its outcome
// asks for starts without waiting for an unrelated task to come along.
void TestVaultSession::a_refused_merge_lets_what_its_outcome_asks_for_start() {
    make_vault({"alice"});
    VaultSession s;
    open_session(s);
    const OpenVault stale = s.current();
    s.close_vault();
    std::optional<VaultSession::Outcome> merged;
    bool next_ran = false;
    s.apply_merge(stale, nullptr, [&](const VaultSession::Outcome& o) {
        merged = o;
        s.when_idle([&next_ran] { next_ran = true; });
    });
    QTRY_VERIFY_WITH_TIMEOUT(merged.has_value(), 5000);
    QVERIFY(merged->closed && !merged->ok);
    QTRY_VERIFY_WITH_TIMEOUT(next_ran, 5000);
}

// A worker that reads the document holds a lease on it: this thread's reads are refused until
// it lets go, and an operation whose vault ended while it ran ends as closed.
void TestVaultSession::the_document_is_not_read_here_while_a_worker_holds_it() {
    make_vault({"alice"});
    VaultSession s;
    open_session(s);
    const OpenVault v = s.current();
    QVERIFY(v.is_open() && !s.leased() && s.idle_document());
    auto go_on = std::make_shared<std::atomic_bool>(false);
    auto reading = std::make_shared<std::atomic_bool>(false);
    std::optional<VaultSession::Outcome> read;
    s.read_off_thread(
        v, "Reading...",
        [go_on, reading](const Vault&) {
            *reading = true;
            while (!*go_on)
                QThread::yieldCurrentThread();
        },
        [&read](const VaultSession::Outcome& o) { read = o; });
    QTRY_VERIFY_WITH_TIMEOUT(reading->load(), 10000);
    QVERIFY(s.leased());
#ifdef QT_NO_DEBUG
    QVERIFY(!s.idle_document()); // asserted in a debug build
#endif
    // The vault ends while the worker holds it: the worker's outcome says closed.
    s.lock([](const VaultSession::LockResult&) {});
    *go_on = true;
    QVERIFY(settle(s));
    QVERIFY(read && read->closed);
    QVERIFY(!s.leased());
    QVERIFY(v.ended() && !s.current().is_open());
}

QTEST_MAIN(TestVaultSession)
#include "tst_vault_session.moc"
