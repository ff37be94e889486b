#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

// What a new copy of a file takes over from the file it replaces, and the kernel's rule for
// links in shared folders: the parts of the checked writer that deal with who may do what.
namespace file_attributes {

// Gives the copy (open as `fd`) the owner, group, mode, POSIX access list and user extended
// attributes of the file it replaces (`old`, at `real`), as far as this writer may set them;
// with `owner_only`, mode 0600 and no access list. Throws TaskError, naming `path`, where what
// cannot be kept would let more people read the file than before: a group this user may not
// give, an access list or an attribute the copy does not take.
void keep(int fd, const QByteArray& real, const struct stat& old, bool owner_only,
          const QString& path);

// The copy's mode for a new file: 0600, and an access list the folder's default gave it is
// left as the system made it.
void make_private(int fd, const QString& path);

// The kernel's rule for links in shared folders (fs.protected_symlinks): in a folder that
// every user may write to and that has the sticky bit, a link is followed only when it is the
// follower's own or the folder owner's. Throws TaskError for a link `link` (with status
// `link_status`) that fails it; `path` is the name the user gave.
void check_link(const QByteArray& link, const struct stat& link_status, const QString& path);

} // namespace file_attributes
