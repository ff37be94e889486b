// Files in folders shared with other users: groups and access lists kept, links others planted,
// their copies and lock files. The other user and the group are real ones, made by the test
// where it runs as root; elsewhere these tests are skipped.
#include "common/TestSupport.h"
#include "vault/storage/FileWriter.h"
#include "vault/storage/VaultLock.h"

#include <QtTest>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

namespace fw = file_writer;

namespace {

const char other_name[] = "tessarin-other";

// The other user's number, made once where it does not exist yet; nothing when this test may
// not make users.
std::optional<uid_t> other_user() {
    if (::geteuid() != 0)
        return std::nullopt;
    if (const passwd* found = ::getpwnam(other_name))
        return found->pw_uid;
    if (run_program("useradd",
                    {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", other_name})
            .code != 0)
        return std::nullopt;
    if (const passwd* found = ::getpwnam(other_name))
        return found->pw_uid;
    return std::nullopt;
}

// A group of which the other user is not a member.
std::optional<gid_t> team_group() {
    const char name[] = "tessarin-team";
    if (const group* found = ::getgrnam(name))
        return found->gr_gid;
    if (run_program("groupadd", {"--system", name}).code != 0)
        return std::nullopt;
    if (const group* found = ::getgrnam(name))
        return found->gr_gid;
    return std::nullopt;
}

QByteArray path_bytes(const QString& path) {
    return QFile::encodeName(path);
}

// A POSIX access list as the system stores it: owner rw, `reader` r, group r, mask r,
// others nothing (what `setfacl -m u:reader:r` gives a file of mode 0640).
QByteArray access_list_for(uid_t reader) {
    struct Entry {
        quint16 tag, perm;
        quint32 id;
    };
    const quint32 none = 0xFFFFFFFF;
    const Entry entries[] = {
        {0x01, 6, none}, {0x02, 4, reader}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 0, none}};
    QByteArray list;
    const auto put = [&list](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            list += char((value >> (8 * i)) & 0xFF);
    };
    put(2, 4); // the format's version
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return list;
}

QByteArray attribute(const QString& path, const char* name) {
    char value[4096];
    const ssize_t n = ::getxattr(path_bytes(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray() : QByteArray(value, int(n));
}

struct stat stat_of(const QString& path) {
    struct stat st {};
    ::lstat(path_bytes(path).constData(), &st);
    return st;
}

// Runs `write` in a child process as the other user; the error text, empty when it wrote.
QString write_as(uid_t uid, const std::function<void()>& write) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return QStringLiteral("no pipe");
    const passwd* user = ::getpwuid(uid);
    const gid_t gid = user ? user->pw_gid : gid_t(65534);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        QByteArray text = "no such user";
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0)
            text = error_of(write).toUtf8();
        const ssize_t n = ::write(pipe_fds[1], text.constData(), size_t(text.size()));
        ::_exit(n == text.size() ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    QByteArray text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, int(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(text);
}

void give_to(const QString& path, uid_t uid) {
    QCOMPARE(::lchown(QFile::encodeName(path).constData(), uid, gid_t(-1)), 0);
}

void make_old(const QString& path) {
    const utimbuf hour_ago{std::time(nullptr) - 3600, std::time(nullptr) - 3600};
    ::utime(QFile::encodeName(path).constData(), &hour_ago);
}

} // namespace

class TestSharedFolders : public QObject {
    Q_OBJECT
private slots:
    void init();
    void group_access_list_and_attributes_are_kept();
    void a_group_that_cannot_be_kept_is_refused();
    void links_others_planted_follow_the_kernels_rule_data();
    void links_others_planted_follow_the_kernels_rule();
    void another_users_leftover_is_theirs_to_remove();
    void a_lock_held_by_another_user_names_them();

private:
    std::unique_ptr<QTemporaryDir> dir;
    uid_t other = 0;
};

void TestSharedFolders::init() {
    const std::optional<uid_t> uid = other_user();
    if (!uid)
        QSKIP("needs root, to make a second user and give files to them");
    other = *uid;
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // Shared: every user may make files here, each removes only their own.
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 01777) == 0);
}

void TestSharedFolders::group_access_list_and_attributes_are_kept() {
    const std::optional<gid_t> team = team_group();
    QVERIFY(team);
    // A folder of the group `team` whose new files take its group (set-group-ID bit).
    const QString folder = dir->filePath("team");
    QVERIFY(QDir(dir->path()).mkdir("team"));
    QCOMPARE(::chown(path_bytes(folder).constData(), 0, *team), 0);
    QCOMPARE(::chmod(path_bytes(folder).constData(), 02770), 0);
    const QString vault = folder + "/v.tsp", exported = folder + "/pw.csv";
    const QByteArray list = access_list_for(other);
    for (const QString& file : {vault, exported}) {
        fw::write_file(file, "old");
        // The user's own group, mode 0640, one more reader, an attribute of the user's.
        QCOMPARE(::chown(path_bytes(file).constData(), 0, 0), 0);
        QCOMPARE(::chmod(path_bytes(file).constData(), 0640), 0);
        QCOMPARE(::setxattr(path_bytes(file).constData(), "system.posix_acl_access",
                            list.constData(), size_t(list.size()), 0),
                 0);
        QCOMPARE(::setxattr(path_bytes(file).constData(), "user.origin", "kept", 4, 0), 0);
    }
    fw::write_file(vault, "new");
    QCOMPARE(stat_of(vault).st_gid, gid_t(0)); // not the folder's `team`
    QCOMPARE(stat_of(vault).st_mode & 07777, mode_t(0640));
    QCOMPARE(attribute(vault, "system.posix_acl_access"), list);
    QCOMPARE(attribute(vault, "user.origin"), QByteArray("kept"));
    // A file of passwords in the clear stays the owner's alone: no access list, mode 0600.
    fw::write_file(exported, "new", {fw::Existing::Replace, true});
    QCOMPARE(stat_of(exported).st_gid, gid_t(0));
    QCOMPARE(stat_of(exported).st_mode & 07777, mode_t(0600));
    QCOMPARE(attribute(exported, "system.posix_acl_access"), QByteArray());
    QCOMPARE(attribute(exported, "user.origin"), QByteArray("kept"));
}

// The other user may write the vault (the folder is theirs too) but is not in its group: the
// new file would be of their group, open to its members, so nothing is written.
void TestSharedFolders::a_group_that_cannot_be_kept_is_refused() {
    const std::optional<gid_t> team = team_group();
    QVERIFY(team);
    QCOMPARE(::chmod(path_bytes(dir->path()).constData(), 0777), 0);
    const QString vault = dir->filePath("v.tsp");
    fw::write_file(vault, "old");
    QCOMPARE(::chown(path_bytes(vault).constData(), 0, *team), 0);
    QCOMPARE(::chmod(path_bytes(vault).constData(), 0660), 0);
    const QString error = write_as(other, [&] { fw::write_file(vault, "new"); });
    QVERIFY2(error.contains("its group tessarin-team cannot be kept"), qPrintable(error));
    QCOMPARE(read_file(vault), QByteArray("old"));
    QCOMPARE(stat_of(vault).st_gid, *team);
    QCOMPARE(names_in(dir->path()), QStringList{"v.tsp"});
    // Without rights for the group, another group opens nothing: the write goes through.
    QCOMPARE(::chmod(path_bytes(vault).constData(), 0606), 0);
    QCOMPARE(write_as(other, [&] { fw::write_file(vault, "new"); }), QString());
    QCOMPARE(read_file(vault), QByteArray("new"));
}

void TestSharedFolders::links_others_planted_follow_the_kernels_rule_data() {
    QTest::addColumn<int>("folder_mode");
    QTest::addColumn<bool>("folder_is_others");
    QTest::addColumn<bool>("link_is_others");
    QTest::addColumn<bool>("followed");
    QTest::newRow("sticky shared folder, another user's link") << 01777 << false << true << false;
    QTest::newRow("sticky shared folder, my own link") << 01777 << false << false << true;
    QTest::newRow("sticky shared folder, its owner's link") << 01777 << true << true << true;
    QTest::newRow("shared folder without the sticky bit") << 0777 << false << true << true;
    QTest::newRow("sticky folder only its owner writes") << 01755 << false << true << true;
}

void TestSharedFolders::links_others_planted_follow_the_kernels_rule() {
    QFETCH(int, folder_mode);
    QFETCH(bool, folder_is_others);
    QFETCH(bool, link_is_others);
    QFETCH(bool, followed);
    const QString shared = dir->filePath("shared"), mine = dir->filePath("mine.txt");
    QVERIFY(QDir(dir->path()).mkdir("shared"));
    fw::write_file(mine, "my file");
    const QString link = shared + "/pw.csv";
    QVERIFY(QFile::link(mine, link));
    if (link_is_others)
        give_to(link, other);
    if (folder_is_others)
        give_to(shared, other);
    QCOMPARE(::chmod(path_bytes(shared).constData(), mode_t(folder_mode)), 0);
    const QString error = error_of([&] {
        fw::write_file(link, "exported", {fw::Existing::Replace, true});
    });
    if (followed) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read_file(mine), QByteArray("exported"));
    } else {
        QVERIFY2(
            error.contains(
                QStringLiteral("%1 is a link that %2 made in %3").arg(link, other_name, shared)),
            qPrintable(error));
        QCOMPARE(read_file(mine), QByteArray("my file"));
    }
    QVERIFY(QFileInfo(link).isSymLink());
}

void TestSharedFolders::another_users_leftover_is_theirs_to_remove() {
    const QString theirs = dir->filePath(".tessarin-Ab3xY9.tmp");
    const QString mine = dir->filePath(".tessarin-Cd4zW8.tmp");
    for (const QString& copy : {theirs, mine}) {
        write_file(copy, "a killed write's copy");
        make_old(copy);
    }
    give_to(theirs, other);
    ::chmod(QFile::encodeName(theirs).constData(), 0644); // readable by all, as a group's file is
    make_old(theirs);
    fw::write_file(dir->filePath("v.tsp"), "content");
    QVERIFY(QFileInfo::exists(theirs));
    QVERIFY(!QFileInfo::exists(mine));
}

void TestSharedFolders::a_lock_held_by_another_user_names_them() {
    const QString vault = dir->filePath("v.tsp");
    fw::write_file(vault, "content");
    const QString lock = VaultLock::lock_path(vault);
    write_file(lock, "");
    give_to(lock, other);
    // The other user's program holds the lock (any open file description of it will do).
    const int held = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    const QString error = error_of([&] { VaultLock waiting(vault, 100); });
    ::close(held);
    QCOMPARE(error, VaultLock::busy_text(vault, QString::fromLatin1(other_name)));
    QVERIFY2(error.contains(QStringLiteral("its lock file %1 belongs to %2").arg(lock, other_name)),
             qPrintable(error));
    VaultLock free_again(vault, 0);
}

QTEST_MAIN(TestSharedFolders)
#include "tst_shared_folders.moc"
