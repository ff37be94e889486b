/*
 * Keeps the file a write is about to replace in a folder beside it, as a hard link or a copy named
 * by the UTC time, and lists, reads and prunes what is there. The names are the only index: order
 * and numbers are worked out from them at each listing. A Folder checks itself when opened, and
 * listing, opening and removing then go through its descriptor rather than its path. Listing and
 * reading throw TaskError, while keeping and pruning report trouble as text, so the caller can go
 * on. VaultVersions hands these functions to the file writer.
 */
#include "vault/storage/Versions.h"

#include "vault/base/FileHelpers.h"
#include "vault/base/TaskError.h"
#include "vault/storage/FileWriter.h"
#include "vault/storage/OutsideFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace versions {

namespace {

const char folder_suffix[] = ".versions";
// Used both to write names and to parse them; its digit groups must stay in step with the first
// group of name_pattern().
const QString name_format = QStringLiteral("yyyyMMdd-HHmmss-zzz");
// A version younger than this survives prune(), whatever the number to keep.
constexpr qint64 youngest_removed_seconds = 24 * 60 * 60;

// "20261216-101502-042Z.tsp", and "-2", "-3" ... before the extension for versions kept in the
// same millisecond.
const QRegularExpression& name_pattern() {
    // Group 1 is the time, group 2 the number within the same millisecond, absent for the first.
    // Four digits at most, so it fits an int.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{8}-\\d{6}-\\d{3})Z(?:-(\\d{1,4}))?\\.tsp$"));
    return pattern;
}

QByteArray version_name(const QDateTime& when, int same_moment) {
    QString name = when.toUTC().toString(name_format) + QLatin1Char('Z');
    if (same_moment > 1)
        name += QLatin1Char('-') + QString::number(same_moment);
    return QFile::encodeName(name + QStringLiteral(".tsp"));
}

// Why `st` (the folder's status) is not a folder this user may keep versions in; empty when it
// is one.
QString refusal_of(const struct stat& st) {
    // Permission to read is no ground for refusal, since the Folder constructor takes it away;
    // permission to write is, because others may already have put files there.
    if (st.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user (%1)").arg(user_name(st.st_uid));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("may be written by other users");
    return QString();
}

// The old file's bytes under `name` in the folder, through the checked writer.
void copy_into(const QByteArray& folder, const QByteArray& name, const QByteArray& real) {
    // A TaskError from the read or the write becomes the warning that keep() returns.
    const QByteArray bytes = outside_file::read(QFile::decodeName(real));
    file_writer::write_file(QFile::decodeName(folder + '/' + name), bytes,
                            {file_writer::Existing::Refuse, true});
}

} // namespace

Folder::Folder(const QString& vault_path, bool create)
    : path_(QFile::encodeName(file_writer::real_target(vault_path)) + folder_suffix) {
    // A folder that exists already is no error: it goes through the same checks below as a new
    // one.
    if (create && ::mkdir(path_.constData(), 0700) != 0 && errno != EEXIST)
        refuse(system_text(errno));
    do
        fd_ = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    // Without `create` a missing folder is a valid state: fd_ stays -1 and list_in() takes it as
    // no versions.
    if (fd_ < 0 && errno == ENOENT && !create)
        return;
    if (fd_ < 0 && (errno == ENOTDIR || errno == ELOOP))
        refuse(QStringLiteral("%1 is not a folder (a link or a file stands in its place)")
                   .arg(QFile::decodeName(path_)));
    if (fd_ < 0)
        refuse(system_text(errno));
    // The status comes from the descriptor, so what is checked is the folder that is used,
    // whatever its name points to later.
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        refuse(system_text(errno));
    if (const QString why = refusal_of(st); !why.isEmpty())
        refuse(QStringLiteral("%1 %2").arg(QFile::decodeName(path_), why));
    // No one else may look into it either.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd_, 0700) != 0)
        refuse(system_text(errno));
}

// Called from the constructor, where a throw means the destructor does not run, so the descriptor
// has to be closed here.
void Folder::refuse(const QString& why) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    throw TaskError(why);
}

Folder::Folder(Folder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Folder::~Folder() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString Folder::file_path(const QByteArray& name) const {
    return QFile::decodeName(path_ + '/' + name);
}

QString folder_of(const QString& vault_path) {
    return file_writer::real_target(vault_path) + QLatin1String(folder_suffix);
}

namespace {

// The versions in an opened folder, newest first.
std::vector<Version> list_in(const Folder& folder) {
    std::vector<Version> found;
    if (folder.fd() < 0)
        return found;
    // closedir() closes the descriptor given to fdopendir(), so it gets a duplicate and the folder
    // keeps its own. The two share one read position: a second listing of the same Folder would
    // start where the first ended, so open a new Folder for each listing.
    const int dir_fd = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = dir_fd < 0 ? nullptr : ::fdopendir(dir_fd);
    if (!dir) {
        const int error = errno;
        if (dir_fd >= 0)
            ::close(dir_fd);
        throw TaskError(system_text(error));
    }
    std::vector<std::pair<int, Version>> named; // the same-moment number, for the order
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const auto match = name_pattern().match(name);
        if (!match.hasMatch())
            continue;
        struct stat st {};
        // A link or a folder with a fitting name is passed over, since a version is a regular
        // file.
        if (::fstatat(folder.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        Version v;
        v.name = QByteArray(entry->d_name);
        v.path = folder.file_path(v.name);
        // The digits are parsed as local time and then relabelled as UTC without conversion, so
        // 101502 stays 10:15:02.
        v.replaced = QDateTime::fromString(match.captured(1), name_format);
        v.replaced.setTimeSpec(Qt::UTC);
        // The pattern checks digits only; a month of 13 matches it and is dropped here.
        if (!v.replaced.isValid())
            continue;
        v.size = st.st_size;
        named.emplace_back(match.captured(2).isEmpty() ? 1 : match.captured(2).toInt(), v);
    }
    ::closedir(dir);
    // Newest first. Within one millisecond the higher number is the later one, and it is compared
    // as a number, so "-10" comes before "-9", which text order would reverse.
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        if (a.second.replaced != b.second.replaced)
            return a.second.replaced > b.second.replaced;
        return a.first > b.first;
    });
    // The newest gets 1. Numbers hold for this listing only: keeping another version shifts them
    // all by one.
    for (auto& [same_moment, v] : named) {
        v.number = int(found.size()) + 1;
        found.push_back(std::move(v));
    }
    return found;
}

QString not_read_text(const QString& vault_path, const QString& why) {
    return QStringLiteral("The earlier versions of %1 were not read: %2.").arg(vault_path, why);
}

} // namespace

// An empty result means that there are no versions or no folder; a folder that is refused or
// cannot be listed throws.
std::vector<Version> list(const QString& vault_path) {
    try {
        const Folder folder(vault_path, false);
        return list_in(folder);
    } catch (const TaskError& e) {
        throw TaskError(not_read_text(vault_path, e.text()));
    }
}

QByteArray read(const QString& vault_path, const QString& version_path) {
    const Folder folder = [&] {
        try {
            return Folder(vault_path, false);
        } catch (const TaskError& e) {
            throw TaskError(not_read_text(vault_path, e.text()));
        }
    }();
    // Only the last name is taken from the caller's path. The whole path, made absolute and
    // cleaned, must then equal that name inside this vault's folder, and the name must have the
    // form of a version, so a like-named file elsewhere is refused. The file is opened through the
    // checked folder, not by the caller's path.
    const QByteArray name = QFile::encodeName(version_path.mid(version_path.lastIndexOf('/') + 1));
    if (folder.fd() < 0 ||
        folder.file_path(name) != QDir::cleanPath(QDir(version_path).absolutePath()) ||
        !name_pattern().match(QFile::decodeName(name)).hasMatch())
        throw TaskError(
            QStringLiteral("%1 is not an earlier version of %2.").arg(version_path, vault_path));
    return outside_file::open_at(folder.fd(), name, version_path).read_all(version_path);
}

namespace {

// The name of the newest version when it is the file `file` describes; empty otherwise.
QByteArray newest_name_of(const Folder& folder, const struct stat& file) {
    // Files are the same when inode and device agree, as they do for a version kept as a hard
    // link. A copied version has an inode of its own and does not match. An unreadable folder
    // gives the same answer as no match.
    try {
        const auto all = list_in(folder);
        struct stat newest {};
        if (!all.empty() &&
            ::fstatat(folder.fd(), all.front().name.constData(), &newest, AT_SYMLINK_NOFOLLOW) ==
                0 &&
            newest.st_ino == file.st_ino && newest.st_dev == file.st_dev)
            return all.front().name;
    } catch (const TaskError&) {
    }
    return QByteArray();
}

} // namespace

bool is_newest(const QByteArray& real, const struct stat& file) {
    try {
        const Folder folder(QFile::decodeName(real), false);
        return !newest_name_of(folder, file).isEmpty();
    } catch (const TaskError&) {
        return false;
    }
}

QString not_kept_text(const QByteArray& real, const QString& why) {
    // The cause is one of the writer's texts, whose "nothing was changed" is not this one's.
    QString cause = why;
    // "Disk full. Nothing was changed." becomes "Disk full", and the sentence below adds its own
    // full stop.
    cause.remove(QRegularExpression(QStringLiteral("[.\\s]*(Nothing was changed)?[.\\s]*$")));
    return QStringLiteral("No earlier version of %1 was kept: %2.")
        .arg(QFile::decodeName(real), cause);
}

// The result tells three cases apart: a path alone is a kept version, a path with a warning is one
// not confirmed on disk, and a warning without a path means that nothing was kept.
Kept keep(const QByteArray& real, const file_writer::Faults* faults) {
    Kept kept;
    const auto refused = [&](const QString& why) {
        kept.warning = not_kept_text(real, why);
        return kept;
    };
    std::optional<Folder> opened;
    try {
        opened.emplace(QFile::decodeName(real), true);
    } catch (const TaskError& e) {
        return refused(e.text());
    }
    const Folder& folder = *opened;
    struct stat old {};
    if (::stat(real.constData(), &old) != 0)
        return refused(system_text(errno));
    // A write cut short after keeping its version left the vault as it was: that version is
    // this very file already, and is not kept twice.
    if (const QByteArray newest = newest_name_of(folder, old); !newest.isEmpty()) {
        kept.path = folder.path() + '/' + newest;
        kept.earlier = true;
        return kept;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray name;
    // The time is read once and only the number varies: if the plain name is taken, "-2" is tried
    // next. Should the name appear after this test, the link fails with EEXIST instead of
    // replacing it, and the version is refused.
    for (int same_moment = 1;; ++same_moment) {
        name = version_name(now, same_moment);
        struct stat there {};
        if (::fstatat(folder.fd(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            break;
    }
    // A file with other names of its own (the user's hard links) may be written in place
    // through them later: such a file is copied, never shared.
    int error = old.st_nlink == 1 ? 0 : EMLINK;
    // EMLINK above and an error from this hook both skip the link below; the error then decides
    // between copying and refusing, as a real one would.
    if (error == 0 && faults && faults->link)
        error = faults->link(QFile::decodeName(real));
    // A link needs no copy of the data and gives the version the file's own inode, by which
    // newest_name_of() recognises it after a write cut short.
    if (error == 0 && ::linkat(AT_FDCWD, real.constData(), folder.fd(), name.constData(), 0) != 0)
        error = errno;
    // The listed errors mean that a link cannot be made here, so a copy is tried. Others, such as
    // a full disk, end the attempt.
    if (error != 0 && error != EXDEV && error != EPERM && error != EOPNOTSUPP && error != EMLINK &&
        error != ENOSYS)
        return refused(system_text(error));
    if (error != 0) {
        try {
            copy_into(folder.path(), name, real);
        } catch (const TaskError& e) {
            return refused(e.text());
        }
    }
    kept.path = folder.path() + '/' + name;
    // The copy flushed its folder itself; a new name in it is flushed here. A flush that fails
    // leaves the version in place, not known to be on disk.
    if (error == 0) {
        try {
            file_writer::sync_folder(QFile::decodeName(folder.path()), faults);
        } catch (const TaskError& e) {
            kept.warning = QStringLiteral("The earlier version %1 was kept, but the system could "
                                          "not confirm that it is on disk (%2).")
                               .arg(QFile::decodeName(kept.path), e.text());
        }
    }
    return kept;
}

// Returns an empty text when nothing went wrong, also when there is no folder.
QString prune(const QString& vault_path, int kept, const QDateTime& now) {
    std::optional<Folder> folder;
    std::vector<Version> all;
    try {
        folder.emplace(vault_path, false);
        all = list_in(*folder);
    } catch (const TaskError& e) {
        return QStringLiteral("Earlier versions that are no longer kept were not removed: %1")
            .arg(not_read_text(vault_path, e.text()));
    }
    QStringList failed;
    // The list is newest first, so the surplus starts at index `kept`: with 5 versions and 3 to
    // keep, indexes 3 and 4 are considered. A negative number counts as 0.
    for (size_t i = size_t(std::max(kept, 0)); i < all.size(); ++i) {
        const Version& v = all[i];
        // 86399 seconds is still too young, 86400 is old enough. A time later than `now` gives a
        // negative age and is left alone.
        if (v.replaced.secsTo(now) < youngest_removed_seconds)
            continue;
        // A failure is noted and the loop goes on, so one stubborn file does not keep the others
        // from being removed.
        if (::unlinkat(folder->fd(), v.name.constData(), 0) != 0)
            failed << QStringLiteral("%1 (%2)").arg(v.path, system_text(errno));
    }
    if (failed.isEmpty())
        return QString();
    return QStringLiteral("Earlier versions that are no longer kept could not be removed: %1")
        .arg(failed.join(QStringLiteral(", ")));
}

// Shown in local time although names hold UTC. Milliseconds are dropped, so versions of the same
// second look alike here.
QString replaced_text(const Version& version) {
    return version.replaced.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString line_of(const Version& version) {
    return QStringLiteral("%1\t%2\t%3")
        .arg(version.number)
        .arg(replaced_text(version))
        .arg(version.size);
}

namespace {

class VaultVersions final : public file_writer::VersionKeeper {
public:
    // The `versions::` is needed in these members: the bare name would find the member itself, not
    // the function outside.
    Kept keep(const QByteArray& real, const file_writer::Faults* faults) const override {
        return versions::keep(real, faults);
    }
    bool is_newest(const QByteArray& real, const struct stat& file) const override {
        return versions::is_newest(real, file);
    }
    QString not_kept_text(const QByteArray& real, const QString& why) const override {
        return versions::not_kept_text(real, why);
    }
    // Empty both when there is no version and when the folder cannot be read; a caller that needs
    // the reason uses list().
    QString newest(const QString& real) const override {
        try {
            if (const auto all = list(real); !all.empty())
                return all.front().path;
        } catch (const TaskError&) {
        }
        return QString();
    }
};

} // namespace

// Built at the first call and shared from then on; it has no state of its own, and the reference
// stays valid until the program ends.
const file_writer::VersionKeeper& keeper() {
    static const VaultVersions vault_versions;
    return vault_versions;
}

} // namespace versions
