// Earlier versions of a vault: kept by every vault write (a second name of the replaced file,
// else a copy), rotated, restored, and refused where the folder is not this user's.
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultSession.h"
#include "vault/settings/SettingsFile.h"
#include "vault/storage/FileWriter.h"
#include "vault/storage/VaultLock.h"
#include "vault/storage/Versions.h"

#include <QScopeGuard>
#include <QtTest>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a symbolic link is described itself and not its target. The result of the call is
// not checked: a missing path gives an all-zero struct, whose inode and link count are 0.
struct stat stat_of(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A vault with one entry per account, written without versions.
void make_vault(const QString& path, const QStringList& accounts) {
    // The creation hands its document to the sink, and the entries are added to that same document
    // before it is written back. The final write passes no guard, so a test starts with an empty
    // list of versions.
    RecordingSink sink;
    vault_file::create_new_password_file(sink, path, test_keys::default_public());
    for (const QString& account : accounts)
        vault_ops::add_password(sink, sink.document, account, "pw-" + account, "Mail", "---");
    vault_file::write_password(sink, sink.document, path, test_keys::default_public());
}

// A vault write as the session makes it: the replaced file becomes a version.
RecordingSink write_with_versions(const QString& path, const QStringList& accounts,
                                  const file_writer::Faults* faults = nullptr) {
    RecordingSink sink;
    // Begins with an empty document and does not read the vault, so the given accounts become the
    // whole content: writing {"third"} after {"first", "second"} leaves one entry.
    VaultDocument document = vault_ops::new_document();
    for (const QString& account : accounts)
        vault_ops::add_password(sink, document, account, "pw-" + account, "Mail", "---");
    vault_file::WriteGuard guard;
    guard.keep_versions = true;
    // Null means that no step is made to fail. The guard holds just the pointer, so the caller's
    // Faults must live until the write returns.
    guard.faults = faults;
    vault_file::write_password(sink, document, path, test_keys::default_public(), guard);
    return sink;
}

// Builds the name a version kept at that moment would have, in UTC with milliseconds: 1 December
// 2026, 10:00 UTC gives 20261201-100000-000Z.tsp. Tests use it to place files of a chosen age,
// since a file they have just written has a fresh modification time.
QString version_name(const QDateTime& when) {
    return when.toUTC().toString("yyyyMMdd-HHmmss-zzz") + "Z.tsp";
}

} // namespace

// QtTest runs init() before each test function and each data row, so no row sees the files or
// settings of another. Q_OBJECT in a .cpp file is why the generated .moc is included at the end.
class TestVersions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void a_write_keeps_the_replaced_file_without_copying_it();
    void the_session_and_a_lock_keep_versions_a_recovery_file_none();
    void rotation_data();
    void rotation();
    void without_hard_links_a_checked_copy_is_kept();
    void a_failed_write_keeps_no_version();
    void a_folder_that_is_not_this_users_keeps_none_and_the_write_goes_on_data();
    void a_folder_that_is_not_this_users_keeps_none_and_the_write_goes_on();
    void restore_puts_a_version_back_and_can_be_undone();
    void a_removed_recovery_file_takes_its_lock_file_along();
    void recovered_changes_come_in_the_order_they_were_kept_data();
    void recovered_changes_come_in_the_order_they_were_kept();
    void the_setting_and_its_bad_values_data();
    void the_setting_and_its_bad_values();

private:
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
    // Tests put their own files, links and pipes here before a write, so this must be the very
    // path the version code uses for the vault.
    QString folder() const { return vault + ".versions"; }
    void set_kept(const QByteArray& value);
};

// Points HOME at a new empty folder, so the user's own settings are not read and the default count
// holds until a test writes a config. Assigning the pointers removes the folders of the previous
// run.
void TestVersions::init() {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
}

// The value goes into the JSON as it stands, so the caller passes JSON text: "3" gives
// {"versions_kept": 3}. Call it before the write or restore that is to obey it.
void TestVersions::set_kept(const QByteArray& value) {
    const QString settings = home->path() + "/.config/tessarin";
    QDir().mkpath(settings);
    write_file(settings + "/config.json", "{\"versions_kept\": " + value + "}");
}

void TestVersions::a_write_keeps_the_replaced_file_without_copying_it() {
    make_vault(vault, {"first"});
    // Content and inode are taken before the write, because afterwards the same path names a
    // different file.
    const QByteArray before = read_file(vault);
    const ino_t old_inode = stat_of(vault).st_ino;
    const RecordingSink sink = write_with_versions(vault, {"first", "second"});

    const auto found = versions::list(vault);
    QCOMPARE(int(found.size()), 1);
    QCOMPARE(found[0].number, 1);
    QCOMPARE(read_file(found[0].path), before);
    QCOMPARE(found[0].size, qint64(before.size()));
    // The replaced file itself, under a second name: nothing was copied.
    QCOMPARE(stat_of(found[0].path).st_ino, old_inode);
    // A second name raises the link count to 2, and replacing the vault takes its old name away
    // again, which leaves 1. A count of 2 here would mean that some other name still reaches the
    // version.
    QCOMPARE(int(stat_of(found[0].path).st_nlink), 1);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the folder
    // must have exactly the owner's rights and nothing more.
    QCOMPARE(stat_of(folder()).st_mode & 07777, mode_t(0700));
    QVERIFY(qAbs(found[0].replaced.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QVERIFY(sink.results.join('\n').contains("kept as an earlier version: " + found[0].path));
    // The version is a vault like any other.
    QCOMPARE(accounts_in_vault(found[0].path), QStringList{"first"});
    QCOMPARE(accounts_in_vault(vault), (QStringList{"first", "second"}));

    // Newest first, numbered from 1.
    write_with_versions(vault, {"third"});
    const auto two = versions::list(vault);
    QCOMPARE(int(two.size()), 2);
    QCOMPARE(accounts_in_vault(two[0].path), (QStringList{"first", "second"}));
    QCOMPARE(accounts_in_vault(two[1].path), QStringList{"first"});
    QCOMPARE(two[1].number, 2);
    // The written vault is a file of its own, never shared with a version.
    QCOMPARE(int(stat_of(vault).st_nlink), 1);
}

void TestVersions::the_session_and_a_lock_keep_versions_a_recovery_file_none() {
    make_vault(vault, {"a"});
    VaultSession s;
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    s.read();
    // Reading runs in the background. The entry may be added only once the session is idle and has
    // a document; the wait gives up after 60 seconds.
    QVERIFY(QTest::qWaitFor([&] { return !s.busy() && s.has_document(); }, 60000));
    s.add(s.current(), "b", "pw", "---", "---");
    s.write(s.current());
    QVERIFY(QTest::qWaitFor([&] { return !s.busy(); }, 60000));
    QCOMPARE(int(versions::list(vault).size()), 1);

    // A lock writes the vault: a version.
    const auto lock_with_change = [&] {
        s.read();
        QVERIFY(QTest::qWaitFor([&] { return !s.busy() && s.has_document(); }, 60000));
        // No write follows, so the change is still unsaved when lock() is called, and the lock
        // itself has to save it.
        s.add(s.current(), "c", "pw", "---", "---");
        QVERIFY(QTest::qWaitFor([&] { return !s.busy(); }, 60000));
    };
    const auto lock = [&] {
        // Stays empty until the callback has run, which tells "no answer yet" from a default
        // result. The callback writes to this local by reference, so the wait below must come
        // before the return.
        std::optional<VaultSession::LockResult> result;
        s.lock([&](const VaultSession::LockResult& r) { result = r; });
        // QVERIFY leaves its function with a plain return, which does not compile in a lambda that
        // returns a value. The inner void lambda takes that return; after a timeout the default
        // result is passed on and the caller's comparison judges it.
        [&] { QVERIFY(QTest::qWaitFor([&] { return result && !s.busy(); }, 60000)); }();
        return result.value_or(VaultSession::LockResult{});
    };
    lock_with_change();
    QCOMPARE(lock().saved, VaultSession::LockResult::Saved::Written);
    QCOMPARE(int(versions::list(vault).size()), 2);
    // Another program's write (a version of its own) makes the lock keep its changes in the
    // recovery file, which keeps no versions.
    lock_with_change();
    write_with_versions(vault, {"elsewhere"});
    QCOMPARE(lock().saved, VaultSession::LockResult::Saved::Recovered);
    // One version from the session's write, one from the first lock and one from the other
    // program's write make 3. The second lock adds none, because it did not replace the vault.
    QCOMPARE(int(versions::list(vault).size()), 3);
    QCOMPARE(VaultSession::recovery_files(vault).size(), 1);
    QVERIFY(!QFileInfo::exists(VaultSession::recovery_files(vault).first() + ".versions"));
}

void TestVersions::rotation_data() {
    QTest::addColumn<int>("kept");
    QTest::addColumn<QList<int>>("ages_hours"); // of the versions there before the write
    QTest::addColumn<int>("left");              // versions after the write
    // The write adds a version of age 0 to the five, making six. The newest three are those of 0,
    // 30 and 40 hours; the ones of 50, 60 and 70 hours are beyond the count and older than a day,
    // so they go.
    QTest::newRow("old ones beyond the count go") << 3 << QList<int>{30, 40, 50, 60, 70} << 3;
    QTest::newRow("none younger than a day goes") << 2 << QList<int>{1, 2, 3, 4} << 5;
    // With the new one the ages are 0, 1, 5, 30 and 40 hours. The count covers 0 and 1, the one of
    // 5 hours is beyond it but younger than a day, and the last two go: 3 are left.
    QTest::newRow("young kept, old beyond the count go") << 2 << QList<int>{1, 5, 30, 40} << 3;
    QTest::newRow("within the count nothing goes") << 20 << QList<int>{30, 40, 50} << 4;
    // The write keeps no version of its own, yet it still clears up: the one of 30 hours goes and
    // the one of 1 hour stays.
    QTest::newRow("0 keeps none, removes the old") << 0 << QList<int>{1, 30} << 1;
}

void TestVersions::rotation() {
    QFETCH(int, kept);
    QFETCH(QList<int>, ages_hours);
    QFETCH(int, left);
    set_kept(QByteArray::number(kept));
    make_vault(vault, {"a"});
    QDir().mkpath(folder());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList young;
    for (int hours : ages_hours) {
        // The age lies in the name alone, since all these files are written now. Rotation by
        // modification time would find them all young and remove none.
        const QString path = folder() + "/" + version_name(now.addSecs(-hours * 3600));
        // Not a real vault: listing and rotation must manage without opening it. Its 14 bytes also
        // let the size check at the end tell it from the version this write keeps.
        write_file(path, "an older vault");
        if (hours < 24)
            young << path;
    }
    write_with_versions(vault, {"a", "b"});
    const auto found = versions::list(vault);
    QCOMPARE(int(found.size()), left);
    // Whatever the count, the young ones are all there, and what is left are the newest.
    QStringList paths;
    for (const auto& v : found)
        paths << v.path;
    for (const QString& path : young)
        QVERIFY2(paths.contains(path), qPrintable(path));
    // Starting at 1 compares neighbours without reaching before the first and does nothing for an
    // empty list. Equal times are allowed.
    for (size_t i = 1; i < found.size(); ++i)
        QVERIFY(found[i - 1].replaced >= found[i].replaced);
    // With a count of 0 this write keeps nothing, and the newest file is one of the short ones
    // made above.
    if (kept > 0)
        QCOMPARE(read_file(found[0].path).size() > 100, true); // the one this write kept
}

void TestVersions::without_hard_links_a_checked_copy_is_kept() {
    make_vault(vault, {"a"});
    const QByteArray before = read_file(vault);
    const ino_t old_inode = stat_of(vault).st_ino;
    file_writer::Faults faults;
    QStringList asked;
    // What a file system without hard links answers (vfat: EPERM).
    faults.link = [&](const QString& target) {
        // Records the request before refusing it. The count checked below shows that the link was
        // really tried, once, and that the copy is what followed the refusal.
        asked << target;
        return EPERM;
    };
    write_with_versions(vault, {"a", "b"}, &faults);
    QCOMPARE(asked.size(), 1);
    const auto found = versions::list(vault);
    QCOMPARE(int(found.size()), 1);
    QCOMPARE(read_file(found[0].path), before);
    // A different inode with the same bytes proves a copy; a hard link would share the inode.
    QVERIFY(stat_of(found[0].path).st_ino != old_inode);
    QCOMPARE(stat_of(found[0].path).st_mode & 07777, mode_t(0600));
    // No copy is left behind under the writer's temporary names.
    for (const QString& name : names_in(folder()))
        QVERIFY2(!name.startsWith(".tessarin-"), qPrintable(name));

    // A file the user has other names for is copied too: writing through them must not
    // change the version.
    const QString other_name = dir->filePath("hard-link.tsp");
    // The vault now has two names. The next write passes no faults, so a hard link would succeed,
    // and a copy can come only from noticing the other name.
    QCOMPARE(
        ::link(QFile::encodeName(vault).constData(), QFile::encodeName(other_name).constData()), 0);
    const QByteArray linked = read_file(vault);
    write_with_versions(vault, {"c"});
    const auto two = versions::list(vault);
    QCOMPARE(read_file(two[0].path), linked);
    // The other name still leads to the replaced file, so its inode is the one the version must
    // not share.
    QVERIFY(stat_of(two[0].path).st_ino != stat_of(other_name).st_ino);
}

void TestVersions::a_failed_write_keeps_no_version() {
    make_vault(vault, {"a"});
    const QByteArray before = read_file(vault);
    file_writer::Faults faults;
    // Fails the step that puts the new file in the vault's place. The old file then remains the
    // vault, and a version kept at that point would merely repeat it.
    faults.rename = [](const QString&) { return EIO; };
    QVERIFY(!error_of([&] { write_with_versions(vault, {"b"}, &faults); }).isEmpty());
    QCOMPARE(read_file(vault), before);
    QVERIFY(versions::list(vault).empty());
}

void TestVersions::a_folder_that_is_not_this_users_keeps_none_and_the_write_goes_on_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("why");
    QTest::newRow("another owner") << "owner"
                                   << "belongs to another user";
    QTest::newRow("a file in its place") << "file"
                                         << "is not a folder";
    QTest::newRow("a link in its place") << "link"
                                         << "is not a folder";
    // A file system mounted read-only on the folder: no one writes there, root neither.
    QTest::newRow("a folder no one may write") << "read-only"
                                               << "Read-only file system";
}

void TestVersions::a_folder_that_is_not_this_users_keeps_none_and_the_write_goes_on() {
    QFETCH(QString, how);
    QFETCH(QString, why);
    make_vault(vault, {"a"});
    const QString elsewhere = dir->filePath("elsewhere");
    QDir().mkpath(elsewhere);
    if (how == "owner") {
        // Only root may give a folder away. Root could also write into it regardless of its mode,
        // so the folder stays empty only if its owner is checked.
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QDir().mkpath(folder());
        QCOMPARE(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
    } else if (how == "file") {
        write_file(folder(), "not a folder");
    } else if (how == "link") {
        // The link leads to an existing folder that can be written to, so following it would work
        // without an error. The check that this folder is still empty shows that it was not
        // followed.
        QVERIFY(QFile::link(elsewhere, folder()));
    } else {
        QDir().mkpath(folder());
        // The mode is the one a versions folder normally has, so the read-only mount is what
        // stands in the way. Mounting needs privileges, and the row is skipped without them.
        if (::mount("tessarin-test", QFile::encodeName(folder()).constData(), "tmpfs", MS_RDONLY,
                    "size=64k,mode=0700") != 0)
            QSKIP("this system does not let the test mount a file system");
    }
    // Runs on an early return from a failed check too; a mount left behind would keep the
    // temporary folder from being removed. It is set up after the mount, so a skipped row does not
    // unmount anything.
    const auto unmount = qScopeGuard([&] {
        if (how == "read-only")
            ::umount2(QFile::encodeName(folder()).constData(), MNT_DETACH);
    });
    const RecordingSink sink = write_with_versions(vault, {"a", "b"});
    QCOMPARE(accounts_in_vault(vault), (QStringList{"a", "b"}));
    const QString log = sink.results.join('\n');
    QVERIFY2(log.contains("Warning: No earlier version of " + vault + " was kept"),
             qPrintable(log));
    QVERIFY2(log.contains(why), qPrintable(log));
    QVERIFY(names_in(elsewhere).isEmpty());
    if (how == "owner")
        QVERIFY(names_in(folder()).isEmpty());
}

void TestVersions::restore_puts_a_version_back_and_can_be_undone() {
    make_vault(vault, {"one"});
    write_with_versions(vault, {"one", "two"});
    write_with_versions(vault, {"one", "two", "three"});
    const QByteArray newest = read_file(vault);
    auto found = versions::list(vault);
    QCOMPARE(int(found.size()), 2);
    const QByteArray oldest = read_file(found[1].path);

    RecordingSink sink;
    vault_file::restore_version(sink, vault, found[1].path, test_keys::default_private(), {});
    QCOMPARE(read_file(vault), oldest);
    // The restore reports the identity of the file it put in place, and its hash must match what
    // is now on disk.
    QVERIFY(sink.identity && sink.identity->sha256 == FileIdentity::of_file(vault).sha256);
    found = versions::list(vault);
    // The restored version stays in the folder and the replaced vault joins it: 2 + 1 = 3.
    QCOMPARE(int(found.size()), 3);
    // What the restore replaced is the newest version: restoring it undoes the restore.
    QCOMPARE(read_file(found[0].path), newest);
    RecordingSink undo;
    vault_file::restore_version(undo, vault, found[0].path, test_keys::default_private(), {});
    QCOMPARE(read_file(vault), newest);
    QCOMPARE(accounts_in_vault(vault), (QStringList{"one", "two", "three"}));

    // Even with versions turned off, a restore keeps what it replaces.
    set_kept("0");
    // Listed before the restore, as back() must be the oldest version of that moment. It differs
    // from the current vault, so finding the current content on top afterwards shows that it was
    // kept.
    found = versions::list(vault);
    RecordingSink again;
    vault_file::restore_version(again, vault, found.back().path, test_keys::default_private(), {});
    QCOMPARE(read_file(versions::list(vault)[0].path), newest);

    // An empty, missing or foreign version, or a pipe in a version's place, is refused at
    // once, the vault untouched.
    const QByteArray now = read_file(vault);
    // This file and the pipe below are named like real versions in the right folder, so they must
    // be refused for what they are and not for their names. One and two days back give them
    // different names.
    const QString empty =
        folder() + "/" + version_name(QDateTime::currentDateTimeUtc().addDays(-1));
    write_file(empty, "");
    const QString pipe = folder() + "/" + version_name(QDateTime::currentDateTimeUtc().addDays(-2));
    // Opening a pipe for reading normally blocks until someone opens it for writing. A restore
    // that opened it that way before checking its type would hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A full copy of the current vault: its content is good, so its place outside the versions
    // folder is the reason to refuse it.
    write_file(dir->filePath("elsewhere.tsp"), now);
    const auto refusal = [&](const QString& path) {
        RecordingSink refused;
        return error_of([&] {
            vault_file::restore_version(refused, vault, path, test_keys::default_private(), {});
        });
    };
    QVERIFY(refusal(empty).contains("empty"));
    QVERIFY(refusal(folder() + "/missing.tsp").contains("is not an earlier version of"));
    QVERIFY(refusal(dir->filePath("elsewhere.tsp")).contains("is not an earlier version of"));
    QVERIFY(refusal(pipe).contains(pipe + " is not a regular file (it is a named pipe)"));
    QCOMPARE(read_file(vault), now);
}

void TestVersions::a_removed_recovery_file_takes_its_lock_file_along() {
    make_vault(vault, {"a"});
    const QString kept = VaultSession::recovery_path(vault, QDateTime::currentDateTimeUtc());
    write_file(kept, read_file(vault));
    { const VaultLock lock(kept); }
    // The lock has been released by the end of its block, but its file stays on disk. Removing it
    // is therefore a task for whoever removes the recovery file.
    QVERIFY(QFileInfo::exists(kept + ".lock"));
    VaultSession s;
    s.set_paths(vault, test_keys::default_private(), test_keys::default_public());
    bool done = false;
    s.discard_recovery(kept, [&](const VaultSession::Outcome& o) { done = o.ok; });
    // The outcome arrives through a callback, so the check is repeated while events are processed.
    // Both files are looked for only after success has been reported.
    QTRY_VERIFY(done);
    QVERIFY(!QFileInfo::exists(kept));
    QVERIFY(!QFileInfo::exists(kept + ".lock"));
    // The vault's own lock file stays while the vault is there.
    { const VaultLock lock(vault); }
    QVERIFY(QFileInfo::exists(vault + ".lock"));
}

void TestVersions::recovered_changes_come_in_the_order_they_were_kept_data() {
    // What follows "passwords.tsp.recovered" in each file's name, and its modification time in
    // days after 1 December 2026; the expected order lists the names by index.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("modified");
    QTest::addColumn<QList<int>>("order");
    // The names say 3, 1 and 2 December, which gives the order 1, 2, 0. The modification times, 2,
    // 10 and 6 December, would give 0, 2, 1.
    QTest::newRow("copied or touched after keeping")
        << QStringList{"-20261203-100000-000Z", "-20261201-100000-000Z", "-20261202-100000-000Z"}
        << QList<int>{1, 9, 5} << QList<int>{1, 2, 0};
    // The number at the end counts as a number: none comes first, then 2, then 10. Sorted as text,
    // -10 would come before -2.
    QTest::newRow("kept in one millisecond")
        << QStringList{"-20261201-100000-000Z-10", "-20261201-100000-000Z-2",
                       "-20261201-100000-000Z"}
        << QList<int>{1, 2, 3} << QList<int>{2, 1, 0};
    // Names without a time fall back on the modification time: "" counts as 6 December and "-by
    // hand" as 8 December, both before the 10 December of the first name. The November name comes
    // first whether its own date or its modification time, 1 December, is used.
    QTest::newRow("names of earlier releases")
        << QStringList{"-20261210-100000-000Z", "", "-20261101-100000-000", "-by hand"}
        << QList<int>{0, 5, 0, 7} << QList<int>{2, 1, 3, 0};
}

// Copying or touching the files moves their modification times, not when their changes were
// kept: the oldest changes are offered first whatever the file system says.
void TestVersions::recovered_changes_come_in_the_order_they_were_kept() {
    QFETCH(QStringList, names);
    QFETCH(QList<int>, modified);
    QFETCH(QList<int>, order);
    make_vault(vault, {"a"});
    const QDateTime first_day(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        paths << vault + ".recovered" + names[i] + ".tsp";
        write_file(paths.last(), read_file(vault));
        QFile file(paths.last());
        // Setting a file time needs an open file, and ReadWrite keeps the content. It comes after
        // the content is written, because writing would move the time again.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(first_day.addDays(modified[i]), QFileDevice::FileModificationTime));
    }
    // Has the right beginning and a valid time but another ending. The whole list is compared
    // below, so an extra entry for it would fail the test.
    write_file(vault + ".recovered-20261201-100000-000Z.txt", "not kept changes");
    QStringList expected;
    for (int index : order)
        expected << paths[index];
    QCOMPARE(VaultSession::recovery_files(vault), expected);
}

void TestVersions::the_setting_and_its_bad_values_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("kept");
    // An empty config tells the test to write no file at all; init() has just made a new home, so
    // none is there.
    QTest::newRow("missing file") << QByteArray() << versions::default_kept;
    QTest::newRow("set") << QByteArray(R"({"versions_kept": 5})") << 5;
    QTest::newRow("none") << QByteArray(R"({"versions_kept": 0})") << 0;
    QTest::newRow("most") << QByteArray(R"({"versions_kept": 1000})") << 1000;
    // A value out of range is not cut to the nearest limit: 1001 gives the default and not 1000,
    // and -1 gives the default and not 0, which would turn versions off.
    QTest::newRow("too many") << QByteArray(R"({"versions_kept": 1001})") << versions::default_kept;
    QTest::newRow("negative") << QByteArray(R"({"versions_kept": -1})") << versions::default_kept;
    // No conversion is tried: the text "5" does not count as 5, and 2.5 below is not rounded.
    QTest::newRow("text") << QByteArray(R"({"versions_kept": "5"})") << versions::default_kept;
    QTest::newRow("fraction") << QByteArray(R"({"versions_kept": 2.5})") << versions::default_kept;
    QTest::newRow("damaged file") << QByteArray("{versions") << versions::default_kept;
    QTest::newRow("not an object") << QByteArray("[1]") << versions::default_kept;
}

void TestVersions::the_setting_and_its_bad_values() {
    QFETCH(QByteArray, config);
    QFETCH(int, kept);
    if (!config.isEmpty()) {
        const QString settings = home->path() + "/.config/tessarin";
        QDir().mkpath(settings);
        write_file(settings + "/config.json", config);
    }
    QCOMPARE(settings::versions_kept(), kept);
}

// Starts a core application without a GUI, so no display is needed, while the waits above still
// have an event loop to run on.
QTEST_GUILESS_MAIN(TestVersions)
#include "tst_versions.moc"
