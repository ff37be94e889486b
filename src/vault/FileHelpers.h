#pragma once

#include <QByteArray>
#include <QString>

struct FileParts {
    QString folder;    // the containing folder
    QString name;      // file name without its last extension
    QString extension; // the last extension with its dot, or empty
};
FileParts split_path(const QString& path);

// The current user's Desktop folder.
QString desktop_folder();

// Writes a whole file through a temporary file beside it, flushed and then renamed over the
// target, so a failure leaves the previous file intact; the folder is flushed after the rename
// so a completed write survives a power cut. Throws TaskError with the system's text.
void atomic_write_file(const QString& path, const QByteArray& content, bool owner_only = false);

// "0.292969 Kib", "1.000000 Mib", ...
QString size_text(qint64 bytes);
