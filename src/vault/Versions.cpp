/*
 * Keeps the file that a vault write is about to replace as a dated version in a folder beside it,
 * and lists and thins out those versions. keep has to run while the old file still has its name,
 * since it links or copies from there. The file names carry time and order: version_name writes
 * them and name_pattern reads them back in list, on which prune builds. keep and prune hand back
 * failures as warning text, while list throws.
 */
#include "vault/Versions.h"

#include "vault/SettingsFolder.h"

#include "vault/FileWriter.h"
#include "vault/Identity.h"
#include "vault/TaskError.h"
#include "vault/VaultDocument.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace versions {

namespace {

const char folder_suffix[] = ".versions";
const QString name_format = QStringLiteral("yyyyMMdd-HHmmss-zzz");
constexpr qint64 youngest_removed_seconds = 24 * 60 * 60;

QString system_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// "20261216-101502-042Z.tsp", and "-2", "-3" ... before the extension for versions kept in the
// same millisecond.
const QRegularExpression& name_pattern() {
    // Group 1 is the time and group 2 the same-moment number; the anchors make list pass over
    // other files in the folder.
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

// The versions folder, made when missing, opened without following a link: it must be a
// folder of this user's, and no one else may look into it. Returns its descriptor or -1 with
// `why` set.
int open_folder(const QByteArray& folder, QString* why) {
    // An existing name is accepted at this point: the open below refuses a link or a plain file,
    // and owner and mode are then checked on the descriptor, so they belong to the very folder
    // that was opened.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        *why = system_text(errno);
        return -1;
    }
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ENOTDIR || errno == ELOOP
                   ? QStringLiteral("%1 is not a folder").arg(QFile::decodeName(folder))
                   : system_text(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        *why = QStringLiteral("%1 belongs to another user").arg(QFile::decodeName(folder));
        ::close(fd);
        return -1;
    }
    // The mask takes in the set-id and sticky bits too, so a folder at 0750 or 01700 is brought to
    // 0700.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        *why = system_text(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The old file's bytes under `name` in the folder, through the checked writer.
void copy_into(const QByteArray& folder, const QByteArray& name, const QByteArray& real) {
    QFile old(QFile::decodeName(real));
    if (!old.open(QIODevice::ReadOnly))
        throw TaskError(old.errorString());
    const QByteArray bytes = old.readAll();
    if (old.error() != QFileDevice::NoError)
        throw TaskError(old.errorString());
    file_writer::write_file(QFile::decodeName(folder + '/' + name), bytes,
                            {file_writer::Existing::Refuse, true});
}

} // namespace

int kept_setting() {
    QFile file(settings_folder::current() + QStringLiteral("/config.json"));
    if (!file.open(QIODevice::ReadOnly))
        return default_kept;
    try {
        const VaultDocument config = vault_ops::parse(file.readAll());
        const auto it = config->find("versions_kept");
        if (!config->is_object() || it == config->end() || !it->is_number_integer())
            return default_kept;
        // Read wide so the range is checked before the cast to int. 0 is accepted as a setting; -1
        // or 1001 gives the default, not the nearest bound.
        const auto n = it->get<long long>();
        return n >= 0 && n <= most_kept ? int(n) : default_kept;
    } catch (const std::exception&) {
        return default_kept;
    }
}

QString folder_of(const QString& vault_path) {
    // keep appends the same suffix to the resolved path it is given, so both must resolve alike or
    // list would look in another folder.
    return file_writer::real_target(vault_path) + QLatin1String(folder_suffix);
}

std::vector<Version> list(const QString& vault_path) {
    const QString folder = folder_of(vault_path);
    std::vector<Version> found;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        if (errno == ENOENT)
            return found;
        throw TaskError(QStringLiteral("Could not read the earlier versions in %1: %2")
                            .arg(folder, system_text(errno)));
    }
    std::vector<std::pair<int, Version>> named; // the same-moment number, for the order
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const auto match = name_pattern().match(name);
        if (!match.hasMatch())
            continue;
        struct stat st {};
        // Links are not followed, so a symbolic link or folder that bears a version's name is left
        // out.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        Version v;
        v.path = folder + QLatin1Char('/') + name;
        v.replaced = QDateTime::fromString(match.captured(1), name_format);
        // The digits were parsed as local time; this relabels them as UTC without shifting the
        // clock reading, to match toUTC in version_name.
        v.replaced.setTimeSpec(Qt::UTC);
        if (!v.replaced.isValid())
            continue;
        v.size = st.st_size;
        named.emplace_back(match.captured(2).isEmpty() ? 1 : match.captured(2).toInt(), v);
    }
    ::closedir(dir);
    // Compared as numbers: within one millisecond "-10" comes before "-9", which text order would
    // turn round. A name without a number counts as 1, as version_name writes one only from 2.
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        if (a.second.replaced != b.second.replaced)
            return a.second.replaced > b.second.replaced;
        return a.first > b.first;
    });
    for (auto& [same_moment, v] : named) {
        // Numbers follow the sorted order and are not stored, so a newly kept version becomes 1
        // and the others move up by one.
        v.number = int(found.size()) + 1;
        found.push_back(std::move(v));
    }
    return found;
}

Kept keep(const QByteArray& real, const file_writer::Faults* faults) {
    Kept kept;
    const QByteArray folder = real + folder_suffix;
    const auto refused = [&](const QString& why) {
        kept.warning = QStringLiteral("No earlier version of %1 was kept: %2.")
                           .arg(QFile::decodeName(real), why);
        return kept;
    };
    QString why;
    const int folder_fd = open_folder(folder, &why);
    if (folder_fd < 0)
        return refused(why);
    struct stat old {};
    if (::stat(real.constData(), &old) != 0) {
        ::close(folder_fd);
        return refused(system_text(errno));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray name;
    // A second version in the same millisecond finds the plain name taken and gets "-2". Should
    // the name be taken after this test, linkat does not overwrite: it fails with EEXIST, which
    // ends in a warning and no copy.
    for (int same_moment = 1;; ++same_moment) {
        name = version_name(now, same_moment);
        struct stat there {};
        if (::fstatat(folder_fd, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            break;
    }
    // A file with other names of its own (the user's hard links) may be written in place
    // through them later: such a file is copied, never shared.
    int error = old.st_nlink == 1 ? 0 : EMLINK;
    if (error == 0 && faults && faults->link)
        error = faults->link(QFile::decodeName(real));
    if (error == 0 && ::linkat(AT_FDCWD, real.constData(), folder_fd, name.constData(), 0) != 0)
        error = errno;
    // With these errors a link is ruled out but a copy may still work, so they go on to copy_into;
    // others, such as ENOSPC, end with a warning.
    if (error != 0 && error != EXDEV && error != EPERM && error != EOPNOTSUPP && error != EMLINK &&
        error != ENOSYS) {
        ::close(folder_fd);
        return refused(system_text(error));
    }
    if (error != 0) {
        try {
            copy_into(folder, name, real);
        } catch (const TaskError& e) {
            ::close(folder_fd);
            return refused(e.text());
        }
    }
    ::close(folder_fd);
    kept.path = folder + '/' + name;
    // The copy flushed its folder itself; a new name in it is flushed here. A flush that fails
    // leaves the version in place, not known to be on disk.
    if (error == 0) {
        // The path is already set, so a caller can get both a path and a warning: the warning
        // alone does not mean that nothing was kept.
        try {
            file_writer::sync_folder(QFile::decodeName(folder), faults);
        } catch (const TaskError& e) {
            kept.warning = QStringLiteral("The earlier version %1 was kept, but the system could "
                                          "not confirm that it is on disk (%2).")
                               .arg(QFile::decodeName(kept.path), e.text());
        }
    }
    return kept;
}

QString prune(const QString& vault_path, int kept, const QDateTime& now) {
    std::vector<Version> all;
    try {
        all = list(vault_path);
    } catch (const TaskError& e) {
        return e.text();
    }
    QStringList failed;
    // With kept at 20 and 23 versions, indexes 20 to 22 are looked at; a negative count acts as 0.
    // A version dated after now has a negative age and stays. One failed unlink does not stop the
    // rest.
    for (size_t i = size_t(std::max(kept, 0)); i < all.size(); ++i) {
        const Version& v = all[i];
        if (v.replaced.secsTo(now) < youngest_removed_seconds)
            continue;
        if (::unlink(QFile::encodeName(v.path).constData()) != 0)
            failed << QStringLiteral("%1 (%2)").arg(v.path, system_text(errno));
    }
    if (failed.isEmpty())
        return QString();
    return QStringLiteral("Earlier versions that are no longer kept could not be removed: %1")
        .arg(failed.join(QStringLiteral(", ")));
}

QString replaced_text(const Version& version) {
    return version.replaced.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString line_of(const Version& version) {
    return QStringLiteral("%1\t%2\t%3")
        .arg(version.number)
        .arg(replaced_text(version))
        .arg(version.size);
}

} // namespace versions
