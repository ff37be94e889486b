/*
 * Turns a path into an open descriptor that has passed its checks, and reads it to the end. The
 * usual route opens the folder, opens the last name relative to it, checks the file's type on the
 * descriptor and then judges owner and folder; key files take a route by path that also accepts
 * pipes. Ownership of the descriptor passes to an Opened as soon as its status is known, so later
 * refusals close it by unwinding. Failures leave as TaskError with the path the caller gave, even
 * where a resolved one was opened.
 */
#include "vault/storage/OutsideFile.h"

#include "vault/base/FileHelpers.h"
#include "vault/base/Secrets.h"
#include "vault/base/TaskError.h"
#include "vault/base/Utf8.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace outside_file {

namespace {

// Only the type bits count, so callers may pass a bare S_IFLNK or S_IFDIR when they have no status
// at hand.
QString kind_of(mode_t mode) {
    if (S_ISFIFO(mode))
        return QStringLiteral("named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("device");
    if (S_ISDIR(mode))
        return QStringLiteral("folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    if (S_ISLNK(mode))
        return QStringLiteral("symbolic link");
    return QStringLiteral("special file");
}

[[noreturn]] void cannot_read(const QString& path, int error) {
    throw TaskError(QStringLiteral("Cannot read %1: %2.").arg(path, system_text(error)));
}

// Whether a user other than this one (and root) may write in the folder.
bool others_may_write(const struct stat& folder) {
    // The sticky bit is left to check_placement. A folder of the user's own with mode 0775 counts
    // as open to others if its group is not the process's effective group; with mode 0755 it does
    // not.
    const uid_t me = ::geteuid();
    if (folder.st_uid != me && folder.st_uid != 0)
        return true;
    if (folder.st_mode & S_IWOTH)
        return true;
    // A group of the user's own (a private group) is no one else's.
    return (folder.st_mode & S_IWGRP) && folder.st_gid != ::getegid();
}

// The owner is checked first, so the sticky exception below applies only to a file of this user or
// root. In a folder with mode 1777 the user's own file passes; with mode 0777 it is refused.
void check_placement(const struct stat& folder, const struct stat& file, const QString& path) {
    const uid_t me = ::geteuid();
    const bool trusted_owner = file.st_uid == me || file.st_uid == 0;
    if (!trusted_owner)
        throw TaskError(QStringLiteral("%1 belongs to another user (%2); it was not read.")
                            .arg(path, user_name(file.st_uid)));
    if (others_may_write(folder) && !(folder.st_mode & S_ISVTX))
        throw TaskError(QStringLiteral("%1 is in a folder other users can write to, where anyone "
                                       "could have put it; it was not read. Move it to a folder "
                                       "of your own.")
                            .arg(path));
}

// The folder and last name of a path, as bytes.
std::pair<QByteArray, QByteArray> split(const QByteArray& path) {
    // "a/b" gives "a" and "b", "/key" gives "/" and "key", and a bare "key" gives "." and "key". A
    // path ending in a slash gives an empty name, which open() refuses.
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArray("."), path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

// The descriptor, owned from here on, once it is a regular file (or a named pipe where
// `pipe_allowed`).
Opened checked(int fd, const QString& path, bool pipe_allowed = false) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // No Opened owns the descriptor yet, so it is closed by hand, after errno is saved because
        // close may change it.
        const int error = errno;
        ::close(fd);
        cannot_read(path, error);
    }
    Opened opened(fd, st);
    if (!S_ISREG(st.st_mode) && !(pipe_allowed && S_ISFIFO(st.st_mode)))
        throw TaskError(not_regular_text(path, kind_of(st.st_mode)));
    // Reads wait for data from here on (a regular file never makes them wait).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return opened;
}

// A key file: links followed, a named pipe read as it comes.
Opened open_key(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    struct stat named {};
    if (::stat(bytes.constData(), &named) != 0)
        cannot_read(path, errno);
    // A pipe is opened blocking so that the open waits for its writer. Opened with O_NONBLOCK, a
    // pipe without a writer would open at once and its first read would return 0, as if the key
    // were empty.
    const int flags = O_RDONLY | O_CLOEXEC | (S_ISFIFO(named.st_mode) ? 0 : O_NONBLOCK);
    int fd = -1;
    do
        fd = ::open(bytes.constData(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        cannot_read(path, errno);
    Opened opened = checked(fd, path, true);
    struct stat folder {};
    if (::stat(split(bytes).first.constData(), &folder) != 0)
        cannot_read(path, errno);
    check_placement(folder, opened.status(), path);
    return opened;
}

} // namespace

Opened::~Opened() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The source is left with -1, the value the destructor skips, so a descriptor has one owner and is
// closed once.
Opened::Opened(Opened&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}

Opened& Opened::operator=(Opened&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        status_ = other.status_;
    }
    return *this;
}

QByteArray Opened::read_all(const QString& path) {
    QByteArray data;
    qint64 used = 0;
    // The extra byte leaves room for the read that reports the end, without growing the buffer: a
    // 10000-byte file gets 10001 bytes, is read in full, and the next read returns 0. A pipe has
    // no useful size and starts at 4096.
    const qint64 hint = S_ISREG(status_.st_mode) ? qint64(status_.st_size) : 0;
    data.resize(int(std::min<qint64>(std::max<qint64>(hint + 1, 4096), INT_MAX - 1)));
    for (;;) {
        if (used == data.size()) {
            // Refused before doubling could overflow the int that sizes the buffer.
            if (data.size() >= INT_MAX / 2) {
                secrets::wipe(data);
                throw TaskError(QStringLiteral("Cannot read %1: the file is too large.").arg(path));
            }
            // A fresh buffer is filled by hand because resize could move the bytes and free the
            // old copy unwiped.
            QByteArray bigger(data.size() * 2, Qt::Uninitialized);
            std::memcpy(bigger.data(), data.constData(), size_t(used));
            secrets::wipe(data);
            data = std::move(bigger);
        }
        // The growth above guarantees room here. A read of zero bytes would return 0 and pass for
        // the end of the file.
        const ssize_t n = ::read(fd_, data.data() + used, size_t(data.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            secrets::wipe(data);
            cannot_read(path, error);
        }
        if (n == 0)
            break;
        used += n;
    }
    // Shrinking in place keeps the buffer; the tail beyond the data is zeroed first.
    std::memset(data.data() + used, 0, size_t(data.size() - used));
    data.truncate(int(used));
    return data;
}

QString not_regular_text(const QString& path, const QString& what) {
    return QStringLiteral("%1 is not a regular file (it is a %2); it was not read.")
        .arg(path, what);
}

Opened open_at(int folder_fd, const QByteArray& name, const QString& path) {
    int fd = -1;
    do
        fd = ::openat(folder_fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    // With O_NOFOLLOW a link at the last name fails with ELOOP, so it can be named as a link
    // without another stat. O_NONBLOCK lets a pipe open at once, to be refused in checked().
    if (fd < 0 && errno == ELOOP)
        throw TaskError(not_regular_text(path, kind_of(S_IFLNK)));
    if (fd < 0)
        cannot_read(path, errno);
    return checked(fd, path);
}

Opened open(const QString& path, const Options& options) {
    if (path.isEmpty())
        throw TaskError(QStringLiteral("No file name specified"));
    // key_file is tested first, so it wins if both options are set.
    if (options.key_file)
        return open_key(path);
    QByteArray bytes = QFile::encodeName(path);
    if (options.vault) {
        // Resolved to the real file; a missing one is named as given.
        char real[PATH_MAX];
        // The resolved path has no links left, so the O_NOFOLLOW in open_at() does not refuse a
        // vault reached through one.
        if (!::realpath(bytes.constData(), real))
            cannot_read(path, errno);
        bytes = real;
    }
    const auto [folder, name] = split(bytes);
    // These names, and "/" whose last name is empty, can only mean a folder, so they are refused
    // before anything is opened.
    if (name.isEmpty() || name == "." || name == "..")
        throw TaskError(not_regular_text(path, kind_of(S_IFDIR)));
    // The folder is held open while the file is opened relative to it, so the status judged below
    // belongs to the folder the file was found in, even if the path is renamed meanwhile.
    int folder_fd = -1;
    do
        folder_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (folder_fd < 0 && errno == EINTR);
    if (folder_fd < 0)
        cannot_read(path, errno);
    try {
        Opened opened = open_at(folder_fd, name, path);
        // The vault may be shared with a group: its writer has the rules for shared folders.
        if (!options.vault) {
            struct stat folder_status {};
            if (::fstat(folder_fd, &folder_status) != 0)
                cannot_read(path, errno);
            check_placement(folder_status, opened.status(), path);
        }
        ::close(folder_fd);
        return opened;
    } catch (...) {
        ::close(folder_fd);
        throw;
    }
}

QByteArray read(const QString& path, const Options& options) {
    Opened opened = open(path, options);
    return opened.read_all(path);
}

QString read_password_text(const QString& path) {
    // An SSH private key is at most a few kB (a 16384-bit RSA key is about 13 kB).
    const auto too_long = [&path] {
        return TaskError(QStringLiteral("%1 is longer than 64 kB, too long for a password (an SSH "
                                        "private key is at most a few kB); it was not used.")
                             .arg(path));
    };
    Opened file = open(path);
    // This spares reading a file already known to be too large. The size is tested again after
    // reading because the file may have grown since it was opened. Exactly 65536 bytes pass, 65537
    // do not.
    if (file.status().st_size > max_password_file)
        throw too_long();
    QByteArray bytes = file.read_all(path);
    // Declared after the bytes, so it is destroyed before them, also when one of the checks below
    // throws.
    const secrets::WipeOnExit<QByteArray> wipe_bytes(bytes);
    if (bytes.size() > max_password_file)
        throw too_long();
    std::optional<QString> text = utf8::decode(bytes);
    if (!text)
        throw TaskError(QStringLiteral("%1 is not UTF-8 text; it was not used.").arg(path));
    return std::move(*text);
}

} // namespace outside_file
