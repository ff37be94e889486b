#include "vault/storage/FileWriter.h"

#include "vault/base/TaskError.h"
#include "vault/storage/FileAttributes.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <botan/hash.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace file_writer {

namespace {

// ".tessarin-" + six random characters + ".tmp": 20 bytes whatever the target's name.
const char temporary_prefix[] = ".tessarin-";
const char temporary_suffix[] = ".tmp";
constexpr size_t temporary_length = sizeof(temporary_prefix) - 1 + 6 + sizeof(temporary_suffix) - 1;
// A leftover younger than this may belong to a writer that has created it and not yet locked it.
constexpr time_t leftover_age_seconds = 2;
constexpr int max_links = 40;

QString system_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString& path, int error) {
    throw TaskError(failure_text(path, error));
}

QByteArray folder_of(const QByteArray& path) {
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray name_of(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

std::unique_ptr<Botan::HashFunction> new_sha256() {
    return Botan::HashFunction::create_or_throw("SHA-256");
}

QByteArray final_digest(Botan::HashFunction& hash) {
    const auto digest = hash.final();
    return QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size()));
}

// The resolved target in bytes; throws TaskError.
QByteArray resolve(const QString& path) {
    if (path.isEmpty())
        throw TaskError(QStringLiteral("No file name specified"));
    if (!text_is_faithful(path))
        throw TaskError(QStringLiteral("The file name %1 is not valid text on this system and "
                                       "would name another file; rename it or choose another "
                                       "name. Nothing was written.")
                            .arg(path));
    QByteArray current = QFile::encodeName(
        QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(current.constData(), &st) != 0) {
            if (errno != ENOENT)
                fail(path, errno);
            break; // a new file
        }
        if (S_ISREG(st.st_mode))
            break;
        if (!S_ISLNK(st.st_mode))
            throw TaskError(
                QStringLiteral("%1 is not a regular file; nothing was written.").arg(path));
        if (hops >= max_links)
            fail(path, ELOOP);
        file_attributes::check_link(current, st, path);
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.constData(), target, sizeof target);
        if (n < 0)
            fail(path, errno);
        const QByteArray link(target, int(n));
        current = link.startsWith('/') ? link : folder_of(current) + '/' + link;
    }
    const QByteArray name = name_of(current);
    if (name.isEmpty() || name == "." || name == "..")
        throw TaskError(QStringLiteral("%1 does not name a file; nothing was written.").arg(path));
    char real[PATH_MAX];
    if (!::realpath(folder_of(current).constData(), real))
        fail(path, errno);
    const QByteArray folder(real);
    return (folder == "/" ? QByteArray() : folder) + '/' + name;
}

void write_all(int fd, const char* data, qint64 size, const QString& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, errno);
        if (n == 0)
            fail(path, ENOSPC);
        data += n;
        size -= n;
    }
}

// Reads the whole file back from the start (up to `end` bytes when that is not negative),
// handing each piece to `take`; returns how many bytes were read.
template <typename Take> qint64 read_back(int fd, const QString& path, qint64 end, Take take) {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    off_t at = 0;
    for (;;) {
        const size_t want =
            end < 0 ? size_t(buffer.size()) : size_t(std::min<qint64>(buffer.size(), end - at));
        const ssize_t n = want == 0 ? 0 : ::pread(fd, buffer.data(), want, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, errno);
        if (n == 0)
            break;
        take(buffer.constData(), qint64(at), qint64(n));
        at += n;
    }
    return qint64(at);
}

// Whether the file holds exactly what was meant: compared byte for byte where the whole
// content is at hand (cheaper than a digest, and no weaker), else by digest.
// A read-back that ends before `size` bytes does not hold them, whatever it compared.
bool holds(int fd, const QString& path, qint64 size, const QByteArray* whole,
           const QByteArray& digest, qint64 end) {
    if (whole) {
        bool same = whole->size() == size;
        const qint64 read = read_back(fd, path, end, [&](const char* data, qint64 at, qint64 n) {
            same = same && at + n <= whole->size() &&
                   std::memcmp(whole->constData() + at, data, size_t(n)) == 0;
        });
        return same && read == size;
    }
    const auto hash = new_sha256();
    const qint64 read = read_back(fd, path, end, [&](const char* data, qint64, qint64 n) {
        hash->update(reinterpret_cast<const uint8_t*>(data), size_t(n));
    });
    return read == size && final_digest(*hash) == digest;
}

// Puts `from` in the place of `to` without replacing a file that is there.
int rename_no_replace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a new link fails on an existing name just the same.
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

} // namespace

bool text_is_faithful(const QString& path) {
    if (path.contains(QChar(QChar::ReplacementCharacter)) || path.contains(QChar(0)))
        return false;
    return QFile::decodeName(QFile::encodeName(path)) == path;
}

QString real_target(const QString& path) {
    return QFile::decodeName(resolve(path));
}

QString not_yet_on_disk_text(const QString& path, const QString& cause) {
    return QStringLiteral("%1 was written, but the system could not confirm that it is on disk "
                          "(%2); it may be lost if the computer stops before the system has "
                          "stored it.")
        .arg(path, cause);
}

QString failure_text(const QString& path, int error) {
    return then_sentence(QStringLiteral("Could not write %1: %2").arg(path, system_text(error)),
                         QStringLiteral("Nothing was changed."));
}

void sync_folder(const QString& folder, const Faults* faults) {
    const int fd =
        ::open(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw TaskError(QStringLiteral("%1: '%2'").arg(system_text(errno), folder));
    const int injected = faults && faults->folder_sync ? faults->folder_sync(folder) : 0;
    const int rc = injected != 0 ? -1 : ::fsync(fd);
    const int error = injected != 0 ? injected : errno;
    ::close(fd);
    if (rc != 0 && error != EINVAL)
        throw TaskError(QStringLiteral("%1: '%2'").arg(system_text(error), folder));
}

bool is_temporary_name(const QByteArray& name) {
    return size_t(name.size()) == temporary_length && name.startsWith(temporary_prefix) &&
           name.endsWith(temporary_suffix);
}

namespace {

// Whether the open file holds the same bytes as the file at `path`.
bool same_bytes(int fd, const struct stat& st, const QString& path) {
    const int other =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (other < 0)
        return false;
    struct stat there {};
    bool same =
        ::fstat(other, &there) == 0 && S_ISREG(there.st_mode) && there.st_size == st.st_size;
    QByteArray mine(1 << 16, Qt::Uninitialized);
    QByteArray theirs(1 << 16, Qt::Uninitialized);
    for (off_t at = 0; same && at < st.st_size;) {
        const ssize_t a = ::pread(fd, mine.data(), size_t(mine.size()), at);
        const ssize_t b = ::pread(other, theirs.data(), size_t(a > 0 ? a : 0), at);
        same = a > 0 && a == b && std::memcmp(mine.constData(), theirs.constData(), size_t(a)) == 0;
        at += a > 0 ? a : 0;
    }
    ::close(other);
    return same;
}

} // namespace

int remove_leftovers(const QString& folder, const QStringList* copies, QStringList* kept) {
    const int dir_fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return 0;
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return 0;
    }
    int removed = 0;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!is_temporary_name(name))
            continue;
        const int fd =
            ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        struct stat named {};
        // A live writer holds its copy locked from the moment it made it.
        const bool leftover =
            ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime >= leftover_age_seconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == st.st_ino && named.st_dev == st.st_dev;
        // Beside a vault, a leftover may be the only copy of what a write that was cut short
        // held: it goes only where its bytes are also elsewhere (another name of it, a copy).
        bool elsewhere = copies == nullptr || st.st_nlink > 1;
        for (int i = 0; leftover && !elsewhere && i < copies->size(); ++i)
            elsewhere = same_bytes(fd, st, copies->at(i));
        if (leftover && elsewhere && ::unlinkat(dir_fd, entry->d_name, 0) == 0)
            ++removed;
        else if (leftover && !elsewhere && kept)
            *kept << QFile::decodeName(QFile::encodeName(folder) + '/' + name);
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

namespace {

QString kept_leftovers_text(const QStringList& kept) {
    return QStringLiteral("A write that was cut short left %1 beside the vault, holding bytes "
                          "found in no other file (perhaps changes that were never saved). It "
                          "was left where it is: open it as a password file to look at it, and "
                          "remove it when done.")
        .arg(kept.join(QStringLiteral(", ")));
}
} // namespace

QString settle_vault_leftovers(const QString& real_vault, const VersionKeeper* versions) {
    QStringList copies{real_vault};
    if (versions)
        if (const QString newest = versions->newest(real_vault); !newest.isEmpty())
            copies << newest;
    QStringList kept;
    remove_leftovers(QFile::decodeName(folder_of(QFile::encodeName(real_vault))), &copies, &kept);
    return kept.isEmpty() ? QString() : kept_leftovers_text(kept);
}

struct PendingFile::State {
    QString path;    // as given, for the texts
    QByteArray real; // the resolved target
    QByteArray temporary;
    Options options;
    int fd = -1;
    int lock_fd = -1; // keeps the copy locked from its creation until it is in place
    std::unique_ptr<Botan::HashFunction> hash = new_sha256();
    QByteArray digest;                 // of what was appended, once finished
    const QByteArray* whole = nullptr; // the whole content, when it came in one piece
    qint64 size = 0;
    bool finished = false;
    bool committed = false;
    QString target;
    QString note; // for the user along with the result
};

PendingFile::PendingFile(const QString& path, const Options& options)
    : d_(std::make_unique<State>()) {
    d_->path = path;
    d_->options = options;
    d_->real = resolve(path);
    struct stat st {};
    if (options.existing == Existing::Refuse &&
        (::lstat(QFile::encodeName(path).constData(), &st) == 0 ||
         ::lstat(d_->real.constData(), &st) == 0))
        throw TaskError(QStringLiteral("%1 already exists and was left as it is.").arg(path));
    d_->target = QFile::decodeName(d_->real);
    const QByteArray folder = folder_of(d_->real);
    if (options.keep_version)
        d_->note = settle_vault_leftovers(d_->target, options.keep_version);
    else
        remove_leftovers(QFile::decodeName(folder));
    d_->temporary = folder + '/' + temporary_prefix + "XXXXXX" + temporary_suffix;
    // Created exclusively with mode 0600, and locked at once so that no other writer's clean-up
    // takes it for a leftover.
    d_->fd = ::mkostemps(d_->temporary.data(), int(sizeof(temporary_suffix) - 1), O_CLOEXEC);
    if (d_->fd < 0)
        fail(path, errno);
    ::flock(d_->fd, LOCK_EX | LOCK_NB);
    d_->lock_fd = ::fcntl(d_->fd, F_DUPFD_CLOEXEC, 0);
}

PendingFile::~PendingFile() {
    if (d_->fd >= 0)
        ::close(d_->fd);
    if (!d_->committed)
        ::unlink(d_->temporary.constData());
    if (d_->lock_fd >= 0)
        ::close(d_->lock_fd);
}

const QString& PendingFile::target() const {
    return d_->target;
}

void PendingFile::append(const char* data, qint64 size) {
    if (d_->finished)
        throw std::logic_error("append after finish");
    write_all(d_->fd, data, size, d_->path);
    d_->hash->update(reinterpret_cast<const uint8_t*>(data), size_t(size));
    d_->size += size;
}

QByteArray PendingFile::sha256() const {
    if (d_->finished)
        return d_->digest;
    return final_digest(*d_->hash->copy_state());
}

void PendingFile::finish() {
    if (d_->finished)
        return;
    const int fd = d_->fd;
    // What the replaced file has (owner, group, mode, access list, attributes); 0600 for a new
    // file.
    struct stat old {};
    if (::stat(d_->real.constData(), &old) == 0) {
        file_attributes::keep(fd, d_->real, old, d_->options.owner_only, d_->path);
        // Other names of the old file keep pointing at the old content: the new file is one of
        // its own (writing in place would risk the only copy), and the user is told so.
        // The newest version is no such name: a write cut short after keeping it left it.
        const nlink_t others = old.st_nlink - 1 -
                               (old.st_nlink > 1 && d_->options.keep_version &&
                                        d_->options.keep_version->is_newest(d_->real, old)
                                    ? 1
                                    : 0);
        if (others > 0)
            d_->note += (d_->note.isEmpty() ? QString() : QStringLiteral(" ")) +
                        QStringLiteral("%1 had other names (hard links, %2 more); they keep the "
                                       "old content, and %1 is now a file of its own.")
                            .arg(d_->path)
                            .arg(others);
    } else {
        file_attributes::make_private(fd, d_->path);
    }
    if (::fsync(fd) != 0)
        fail(d_->path, errno);
    d_->digest = final_digest(*d_->hash);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(d_->path, errno);
    const Faults* faults = d_->options.faults;
    const qint64 end = faults && faults->read_back_end ? faults->read_back_end(d_->target) : -1;
    if (st.st_size != d_->size || !holds(fd, d_->path, d_->size, d_->whole, d_->digest, end))
        throw TaskError(QStringLiteral("Could not write %1: the copy on disk differs from what "
                                       "was written. Nothing was changed.")
                            .arg(d_->path));
    d_->fd = -1;
    if (::close(fd) != 0)
        fail(d_->path, errno);
    d_->finished = true;
}

// Puts the finished copy in the target's place. Where a file is replaced, the two are
// exchanged, so that the old file waits under the copy's name (locked, so that no clean-up
// takes it) until the write is known to be whole; `undo()` puts it back. Throws TaskError.
struct PendingFile::Placing {
    State& d;
    bool placed = false;
    bool old_kept = false;          // the replaced file is under the copy's name
    bool replaced_for_good = false; // the replaced file is gone
    int old_fd = -1;                // holds the replaced file's lock
    KeptVersion version;            // the replaced file as an earlier version

    explicit Placing(State& state) : d(state) {}
    ~Placing() {
        if (old_fd >= 0)
            ::close(old_fd);
    }
    Placing(const Placing&) = delete;
    Placing& operator=(const Placing&) = delete;

    void place() {
        const Faults* faults = d.options.faults;
        int error = faults && faults->rename ? faults->rename(d.target) : 0;
        if (error == 0 && d.options.existing == Existing::Replace) {
            old_fd = ::open(d.real.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (old_fd >= 0)
                ::flock(old_fd, LOCK_EX | LOCK_NB);
            else if (errno != ENOENT && d.options.keep_version)
                version.warning = d.options.keep_version->not_kept_text(d.real, system_text(errno));
            if (old_fd >= 0 && d.options.keep_version)
                version = d.options.keep_version->keep(d.real, faults);
            // Where the replaced file must stay within reach, a version not kept stops the write
            // before anything was replaced.
            if (d.options.version_required && version.path.isEmpty() && !version.warning.isEmpty())
                throw TaskError(
                    then_sentence(version.warning, QStringLiteral("Nothing was changed.")));
            if (::renameat2(AT_FDCWD, d.temporary.constData(), AT_FDCWD, d.real.constData(),
                            RENAME_EXCHANGE) == 0) {
                old_kept = true;
                placed = true;
                return;
            }
            // No file there, or a file system that cannot exchange two files: a plain rename,
            // which in the second case cannot be undone.
            struct stat st {};
            replaced_for_good = ::lstat(d.real.constData(), &st) == 0;
            error = ::rename(d.temporary.constData(), d.real.constData()) == 0 ? 0 : errno;
        } else if (error == 0) {
            error = rename_no_replace(d.temporary.constData(), d.real.constData());
        }
        if (error != 0)
            drop_version();
        if (error == EEXIST)
            throw TaskError(QStringLiteral("%1 already exists and was left as it is.").arg(d.path));
        if (error != 0)
            fail(d.path, error);
        placed = true;
    }

    // The version kept for a write that did not happen would be a copy of the current file.
    void drop_version() {
        if (!version.path.isEmpty() && !version.earlier)
            ::unlink(version.path.constData());
        version = {};
    }

    // Puts back what was there: the replaced file, or no file. An empty text when done.
    QString undo() {
        if (!placed)
            return QString();
        placed = false;
        if (old_kept) {
            old_kept = false;
            if (::renameat2(AT_FDCWD, d.temporary.constData(), AT_FDCWD, d.real.constData(),
                            RENAME_EXCHANGE) == 0) {
                drop_version();
                return QString();
            }
            return system_text(errno);
        }
        if (replaced_for_good && !version.path.isEmpty())
            return QStringLiteral("this file system cannot put the replaced file back; it is "
                                  "kept as an earlier version, %1")
                .arg(QFile::decodeName(version.path));
        if (replaced_for_good)
            return QStringLiteral("this file system cannot keep the replaced file");
        drop_version();
        // A new file goes, as long as the name still holds this writer's copy.
        struct stat mine {};
        struct stat there {};
        if (::fstat(d.lock_fd, &mine) == 0 && ::lstat(d.real.constData(), &there) == 0 &&
            mine.st_ino == there.st_ino && mine.st_dev == there.st_dev &&
            ::unlink(d.real.constData()) == 0)
            return QString();
        return QStringLiteral("it is no longer this program's copy");
    }

    // The write is whole: the replaced file goes, the folder is flushed.
    Written done() {
        d.committed = true;
        if (old_kept)
            ::unlink(d.temporary.constData());
        Written written;
        written.warning = d.note;
        if (!version.warning.isEmpty())
            written.warning +=
                (written.warning.isEmpty() ? QString() : QStringLiteral(" ")) + version.warning;
        written.version = QFile::decodeName(version.path);
        // The new file is in its place: from here on the write has happened, whatever follows.
        try {
            sync_folder(QFile::decodeName(folder_of(d.real)), d.options.faults);
        } catch (const TaskError& e) {
            written.warning += (written.warning.isEmpty() ? QString() : QStringLiteral(" ")) +
                               not_yet_on_disk_text(d.path, e.text());
        }
        written.target = d.target;
        written.size = d.size;
        written.sha256 = d.digest;
        struct stat st {};
        if (::stat(d.real.constData(), &st) == 0)
            written.modified_ns = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        return written;
    }
};

Written PendingFile::commit() {
    return commit_together({this}).front();
}

std::vector<Written> commit_together(const std::vector<PendingFile*>& files) {
    for (PendingFile* file : files)
        file->finish();
    std::vector<std::unique_ptr<PendingFile::Placing>> placings;
    for (PendingFile* file : files) {
        placings.push_back(std::make_unique<PendingFile::Placing>(*file->d_));
        try {
            placings.back()->place();
        } catch (const TaskError& e) {
            QString text = e.text();
            for (auto it = placings.rbegin(); it != placings.rend(); ++it)
                if (const QString left = (*it)->undo(); !left.isEmpty())
                    text += QStringLiteral(" %1 was replaced and could not be put back as it "
                                           "was (%2).")
                                .arg((*it)->d.path, left);
                else if (it != placings.rbegin())
                    text += QStringLiteral(" %1 was put back as it was.").arg((*it)->d.path);
            throw TaskError(text);
        }
    }
    std::vector<Written> written;
    for (const auto& placing : placings)
        written.push_back(placing->done());
    return written;
}

Written write_file(const QString& path, const QByteArray& content, const Options& options) {
    PendingFile file(path, options);
    file.append(content);
    file.d_->whole = &content;
    return file.commit();
}

} // namespace file_writer
