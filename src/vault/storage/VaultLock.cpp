#include "vault/storage/VaultLock.h"
#include "vault/base/FileHelpers.h"

#include "vault/base/TaskError.h"
#include "vault/storage/FileWriter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString VaultLock::lock_path(const QString& vault_path) {
    return file_writer::real_target(vault_path) + QStringLiteral(".lock");
}

QString VaultLock::busy_text(const QString& vault_path, const QString& lock_owner) {
    const QString whose = lock_owner.isEmpty() ? QString()
                                               : QStringLiteral(" (its lock file %1 belongs to %2)")
                                                     .arg(lock_path(vault_path), lock_owner);
    return QStringLiteral("Another program is writing the password file %1%2. Nothing was "
                          "changed; please try again when it has finished.")
        .arg(vault_path, whose);
}

void VaultLock::check_name(const QString& vault_path) {
    const QString real = file_writer::real_target(vault_path);
    const QByteArray folder = QFile::encodeName(QFileInfo(real).absolutePath());
    const long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    const int length = QFile::encodeName(QFileInfo(real).fileName()).size();
    const int lock_suffix = int(sizeof(".lock") - 1);
    if (limit > 0 && length + lock_suffix > limit)
        throw TaskError(QStringLiteral("The name of the password file %1 is too long: %2 bytes, "
                                       "where a password file's name may have at most %3. "
                                       "Nothing was written.")
                            .arg(vault_path)
                            .arg(length)
                            .arg(limit - lock_suffix));
}

VaultLock::VaultLock(const QString& vault_path, int wait_ms) {
    check_name(vault_path);
    vault_real_ = file_writer::real_target(vault_path);
    const QString path = lock_path(vault_path);
    const QByteArray lock_name = QFile::encodeName(path);
    // The lock takes the vault's group and group permission, so that every member of a shared
    // folder can lock it; reading is enough to lock.
    struct stat vault {};
    const bool vault_exists =
        ::stat(QFile::encodeName(file_writer::real_target(vault_path)).constData(), &vault) == 0;
    const mode_t mode = 0600 | (vault_exists ? (vault.st_mode & 0060) : 0);
    const QDeadlineTimer deadline(wait_ms);
    // A lock file this writer made for a vault that does not exist yet goes again with the
    // lock (see the destructor); one that was removed so while this writer waited is opened
    // anew, so that every writer locks the file that is there.
    for (;;) {
        open_lock_file(lock_name, mode);
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            release();
            throw TaskError(QStringLiteral("The lock file is not a regular file: '%1'").arg(path));
        }
        if (st.st_uid == ::geteuid()) {
            if (vault_exists && st.st_gid != vault.st_gid &&
                ::fchown(fd_, uid_t(-1), vault.st_gid) != 0) {
                // Not a member of the vault's group: the lock keeps its group.
            }
            if ((st.st_mode & 07777) != mode)
                ::fchmod(fd_, mode);
        }
        wait_for_lock(vault_path, deadline, st.st_uid);
        struct stat named {};
        if (::lstat(lock_name.constData(), &named) == 0 && named.st_ino == st.st_ino &&
            named.st_dev == st.st_dev)
            return;
        release();
    }
}

void VaultLock::open_lock_file(const QByteArray& lock_name, mode_t mode) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    fd_ = ::open(lock_name.constData(), flags | O_CREAT | O_EXCL, mode);
    if (fd_ < 0 && errno == EEXIST)
        fd_ = ::open(lock_name.constData(), flags);
    if (fd_ < 0)
        throw TaskError(QStringLiteral("Cannot open the lock file: %1: '%2'")
                            .arg(system_text(errno), QFile::decodeName(lock_name)));
}

void VaultLock::wait_for_lock(const QString& vault_path, const QDeadlineTimer& deadline,
                              uid_t lock_owner) {
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return;
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            release();
            throw TaskError(QStringLiteral("Cannot lock the password file: %1: '%2'")
                                .arg(system_text(error), vault_path));
        }
        if (deadline.hasExpired()) {
            release();
            throw TaskError(busy_text(
                vault_path, lock_owner == ::geteuid() ? QString() : user_name(lock_owner)));
        }
        QThread::msleep(20);
    }
}

void VaultLock::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

VaultLock::~VaultLock() {
    // A lock file whose vault is not there (a failed create, a file removed under the lock)
    // goes, while it is still locked; a writer that opened it meanwhile sees it gone and opens
    // a new one.
    if (fd_ >= 0) {
        struct stat st {};
        if (::stat(QFile::encodeName(vault_real_).constData(), &st) != 0 && errno == ENOENT)
            ::unlink(QFile::encodeName(vault_real_ + QStringLiteral(".lock")).constData());
    }
    release(); // closing the last descriptor releases the lock
}
