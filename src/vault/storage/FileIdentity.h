#pragma once

#include <QByteArray>
#include <QString>

// What a vault file held when it was read or written: enough to tell later whether another
// program has replaced it since.
struct FileIdentity {
    bool exists = false;
    qint64 size = 0;
    qint64 modified_ns = 0; // modification time, nanoseconds since the epoch
    QByteArray sha256;      // of the whole file

    // Same content: both missing, or the same size and digest. A file only touched (new time
    // stamp, same bytes) counts as unchanged.
    bool same_content(const FileIdentity& other) const;

    // The identity of the given bytes as the file at `path` now holds them (time stamp from
    // the file system).
    static FileIdentity of_bytes(const QString& path, const QByteArray& bytes);
    // Reads and hashes the file at `path`. Throws TaskError when it exists but cannot be read.
    static FileIdentity of_file(const QString& path);
};
