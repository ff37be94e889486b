#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

namespace file_writer {
struct Faults;
}

// Earlier versions of a vault: before a write replaces a vault file, the file it replaces is
// kept, whole and still sealed, in a folder of its own beside the vault ("NAME.versions",
// mode 0700), under the time it was replaced ("20261216-101502-042Z.tsp", UTC). Each is a
// vault file like any other. Where the file system allows, a version is a second name of the
// replaced file (a hard link made just before the rename), so keeping it copies nothing.
namespace versions {

// How many versions a vault keeps unless the settings say otherwise, and the most they may
// say. Versions younger than a day are never removed, whatever the count.
inline constexpr int default_kept = 20;
inline constexpr int most_kept = 1000;
// The `versions_kept` member of the settings file, or the default when it is missing or not a
// whole number from 0 (no versions) to most_kept. Reads the file: call it off the interface
// thread.
int kept_setting();

struct Version {
    int number = 0; // 1 is the newest
    QString path;
    QDateTime replaced; // UTC
    qint64 size = 0;
};

// The versions folder of a vault (its real file's name with ".versions").
QString folder_of(const QString& vault_path);
// The versions of a vault, newest first. Throws TaskError when the folder exists but cannot be
// read; none when it does not exist.
std::vector<Version> list(const QString& vault_path);

// What keeping a version did: the version made (empty when none), or why none was kept.
struct Kept {
    QByteArray path;
    QString warning;
};
// Keeps the file at `real` (a resolved vault path) as its newest version: a hard link where
// the file system and the file allow one, else a checked copy. Never throws: a version that
// cannot be kept is a warning, and the write goes on.
Kept keep(const QByteArray& real, const file_writer::Faults* faults = nullptr);
// Removes the versions beyond the newest `kept`, oldest first, leaving every one younger than
// a day before `now`. Returns a warning text (empty when all went well).
QString prune(const QString& vault_path, int kept, const QDateTime& now);

// When the version was replaced, in local time: "2026-12-16 10:15:02".
QString replaced_text(const Version& version);
// "1<tab>2026-12-16 10:15:02<tab>4213": number, local time it was replaced, size in bytes.
QString line_of(const Version& version);

} // namespace versions
