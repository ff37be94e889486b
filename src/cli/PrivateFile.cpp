/*
 * Writes a file by one of two routes: straight to a new name, or through a temporary file renamed
 * over the target. Both flush the content before the name counts as finished, then flush the
 * folder. On a failed write the error is captured first, and the file made so far is removed
 * before it is thrown.
 */
#include "cli/PrivateFile.h"

#include "vault/TaskError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno, so it must be called before close() or unlink() can overwrite it.
TaskError system_error(const QString& path) {
    return TaskError(
        QStringLiteral("%1: '%2'").arg(QString::fromLocal8Bit(std::strerror(errno)), path));
}

// write() may take only part of the data: if 60 of 100 bytes go through, the next round starts at
// byte 60 with 40 left. A call interrupted by a signal is tried again.
bool write_all(int fd, const QByteArray& content) {
    const char* at = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return ::fsync(fd) == 0;
}

// The new name in the folder survives a power cut only once the folder is flushed.
void sync_folder_of(const QString& path) {
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void write_private_file(const QString& path, const QByteArray& content, bool replace) {
    const QByteArray target = QFile::encodeName(path);
    if (!replace) {
        const int fd =
            ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                throw TaskError(
                    QStringLiteral("%1 already exists; use --force to replace it").arg(path));
            throw system_error(path);
        }
        if (!write_all(fd, content)) {
            const TaskError error = system_error(path);
            ::close(fd);
            ::unlink(target.constData());
            throw error;
        }
        ::close(fd);
        sync_folder_of(path);
        return;
    }
    // The temporary file sits beside the target because rename() cannot cross file systems;
    // mkostemp() fills in the X's in place.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600, created exclusively
    if (fd < 0)
        throw system_error(path);
    // The order matters: the mode and the flushed content are in place before the rename, so the
    // target's name leads to the old file or the complete new one.
    if (::fchmod(fd, 0600) != 0 || !write_all(fd, content) ||
        ::rename(temporary.constData(), target.constData()) != 0) {
        const TaskError error = system_error(path);
        ::close(fd);
        ::unlink(temporary.constData());
        throw error;
    }
    ::close(fd);
    sync_folder_of(path);
}
