#include "vault/storage/FileAttributes.h"
#include "vault/base/FileHelpers.h"

#include "vault/base/TaskError.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace file_attributes {

namespace {

const char access_list[] = "system.posix_acl_access";

QString group_name(gid_t gid) {
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

[[noreturn]] void refuse(const QString& path, const QString& why) {
    throw TaskError(then_sentence(QStringLiteral("Could not write %1: %2").arg(path, why),
                                  QStringLiteral("Nothing was changed.")));
}

// The names of the file's extended attributes; none where the file system keeps none.
QList<QByteArray> attribute_names(const QByteArray& real) {
    for (;;) {
        const ssize_t size = ::listxattr(real.constData(), nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray names(int(size), '\0');
        const ssize_t got = ::listxattr(real.constData(), names.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue; // grown meanwhile
        if (got <= 0)
            return {};
        names.truncate(int(got));
        QList<QByteArray> list = names.split('\0');
        list.removeAll(QByteArray());
        return list;
    }
}

// One attribute's value, or nothing when it went meanwhile.
bool value_of(const QByteArray& real, const QByteArray& name, QByteArray& value) {
    for (;;) {
        const ssize_t size = ::getxattr(real.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(int(size));
        const ssize_t got =
            ::getxattr(real.constData(), name.constData(), value.data(), size_t(size));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return false;
        value.truncate(int(got));
        return true;
    }
}

} // namespace

void keep(int fd, const QByteArray& real, const struct stat& old, bool owner_only,
          const QString& path) {
    // Owner before mode: a change of owner clears set-id bits. The copy's own owner and group
    // are what it got from the system (a folder with the set-group-ID bit gives its own group),
    // so they are compared with the old file's, not with this writer's.
    struct stat copy {};
    if (::fstat(fd, &copy) != 0)
        refuse(path, system_text(errno));
    if ((copy.st_uid != old.st_uid || copy.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        // Not even the group: checked below.
    }
    if (::fstat(fd, &copy) != 0)
        refuse(path, system_text(errno));
    const mode_t mode = owner_only ? 0600 : (old.st_mode & 07777);
    // Another owner is what a write by someone else (a member of the file's group) has always
    // given; another group with rights to the file would open it to that group's members.
    if (copy.st_gid != old.st_gid && (mode & 0070) != 0)
        refuse(path, QStringLiteral("its group %1 cannot be kept (this user is not a member), "
                                    "and the new file would open it to the members of %2")
                         .arg(group_name(old.st_gid), group_name(copy.st_gid)));
    if (::fchmod(fd, mode) != 0)
        refuse(path, system_text(errno));

    // The access list and the user's attributes, as the old file has them; an access list the
    // copy took from the folder's default, and the old file does not have, goes.
    const QList<QByteArray> names = attribute_names(real);
    const bool old_list = names.contains(access_list);
    if (!old_list || owner_only)
        if (::fremovexattr(fd, access_list) != 0 && errno != ENODATA && errno != ENOTSUP)
            refuse(path, QStringLiteral("the access list the folder gives new files cannot be "
                                        "taken off (%1)")
                             .arg(system_text(errno)));
    for (const QByteArray& name : names) {
        const bool is_list = name == access_list;
        if ((is_list && owner_only) || (!is_list && !name.startsWith("user.")))
            continue;
        QByteArray value;
        if (!value_of(real, name, value))
            continue;
        if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            refuse(path, is_list ? QStringLiteral("its access list (ACL) cannot be kept (%1)")
                                       .arg(system_text(errno))
                                 : QStringLiteral("its extended attribute %1 cannot be kept (%2)")
                                       .arg(QString::fromUtf8(name), system_text(errno)));
    }
}

void make_private(int fd, const QString& path) {
    if (::fchmod(fd, 0600) != 0)
        refuse(path, system_text(errno));
}

void check_link(const QByteArray& link, const struct stat& link_status, const QString& path) {
    const int slash = link.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : link.left(slash);
    struct stat shared {};
    if (::stat(folder.constData(), &shared) != 0)
        return; // the resolution that follows fails with the system's words
    const bool sticky_for_all = (shared.st_mode & S_ISVTX) && (shared.st_mode & S_IWOTH);
    if (!sticky_for_all || link_status.st_uid == ::geteuid() || link_status.st_uid == shared.st_uid)
        return;
    throw TaskError(QStringLiteral("%1 is a link that %2 made in %3, a folder every user may "
                                   "write to; such a link is followed only when it is yours or "
                                   "the folder owner's, as the system itself does. Nothing was "
                                   "written.")
                        .arg(path, user_name(link_status.st_uid), QFile::decodeName(folder)));
}

} // namespace file_attributes
