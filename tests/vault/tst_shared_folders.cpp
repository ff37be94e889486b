// Files in folders shared with other users: their copies and lock files. The other user is a
// real one, made by the test where it runs as root; elsewhere these tests are skipped.
#include "common/TestSupport.h"
#include "vault/FileWriter.h"
#include "vault/VaultLock.h"

#include <QtTest>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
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
