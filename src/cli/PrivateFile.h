#pragma once

#include <QByteArray>
#include <QString>

// Writes a file that only its owner may read or write (mode 0600), flushed to disk. Without
// `replace` the file is created exclusively: an existing file (or link) is refused with
// "{path} already exists; use --force to replace it". With `replace` the content goes to a new
// temporary file beside the target, flushed, then renamed over it. A failed write leaves no
// partial file behind. Throws TaskError with the system's text.
void write_private_file(const QString& path, const QByteArray& content, bool replace);
