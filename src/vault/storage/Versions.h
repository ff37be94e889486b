#pragma once

#include "vault/storage/FileWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <sys/stat.h>
#include <vector>

// Earlier versions of a vault: before a write replaces a vault file, the file it replaces is
// kept, whole and still sealed, in a folder of its own beside the vault ("NAME.versions",
// mode 0700), under the time it was replaced ("20261216-101502-042Z.tsp", UTC). Each is a
// vault file like any other. Where the file system allows, a version is a second name of the
// replaced file (a hard link made just before the rename), so keeping it copies nothing.
namespace versions {

// How many versions a vault keeps unless the settings say otherwise (settings::versions_kept),
// and the most they may say. Versions younger than a day are never removed, whatever the count.
inline constexpr int default_kept = 20;
inline constexpr int most_kept = 1000;

struct Version {
    int number = 0; // 1 is the newest
    QString path;
    QDateTime replaced; // UTC
    qint64 size = 0;
    QByteArray name = {}; // in the versions folder
};

// The versions folder of a vault (its real file's name with ".versions").
QString folder_of(const QString& vault_path);

// The versions folder of a vault, opened the one way every use of it opens it (keeping,
// listing, reading, pruning): never through a link, and only a folder of this user's that no
// one else may write to (its mode is made 0700). Everything is then done relative to the
// descriptor, so a folder swapped in meanwhile is never used. Throws TaskError with the words
// of what stands there instead. Without `create`, a missing folder leaves fd() at -1.
class Folder {
public:
    Folder(const QString& vault_path, bool create);
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder& operator=(Folder&&) = delete;

    int fd() const { return fd_; }
    const QByteArray& path() const { return path_; }
    QString file_path(const QByteArray& name) const;

private:
    [[noreturn]] void refuse(const QString& why);
    int fd_ = -1;
    QByteArray path_;
};

// The versions of a vault, newest first. Throws TaskError when the folder exists but cannot be
// read or is refused; none when it does not exist.
std::vector<Version> list(const QString& vault_path);
// The bytes of one version (a path list() gave), read through the opened folder as an outside
// file. Throws TaskError.
QByteArray read(const QString& vault_path, const QString& version_path);

// What keeping a version did: the version made (empty when none), or why none was kept.
using Kept = file_writer::KeptVersion;
// Keeps the file at `real` (a resolved vault path) as its newest version: a hard link where
// the file system and the file allow one, else a checked copy. Never throws: a version that
// cannot be kept is a warning, and the write goes on.
Kept keep(const QByteArray& real, const file_writer::Faults* faults = nullptr);
// Whether the newest version of the vault at `real` is the file `file` describes (the same
// file under a second name).
bool is_newest(const QByteArray& real, const struct stat& file);
// The warning of a version of `real` that was not kept, and why.
QString not_kept_text(const QByteArray& real, const QString& why);
// Removes the versions beyond the newest `kept`, oldest first, leaving every one younger than
// a day before `now`. Returns a warning text (empty when all went well).
QString prune(const QString& vault_path, int kept, const QDateTime& now);

// The keeper a vault write hands the file writer: keep, is_newest and not_kept_text above.
const file_writer::VersionKeeper& keeper();

// When the version was replaced, in local time: "2026-12-16 10:15:02".
QString replaced_text(const Version& version);
// "1<tab>2026-12-16 10:15:02<tab>4213": number, local time it was replaced, size in bytes.
QString line_of(const Version& version);

} // namespace versions
