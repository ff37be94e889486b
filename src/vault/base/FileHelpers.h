#pragma once

#include <QByteArray>
#include <QString>

struct FileParts {
    QString folder;    // the containing folder
    QString name;      // file name without its last extension
    QString extension; // the last extension with its dot, or empty
};
FileParts split_path(const QString& path);

// The path with `extension` (".tsp") added unless it already ends with it.
QString with_extension(const QString& path, const QString& extension);

// The system's words for an error number.
QString system_text(int error);
// A user's name, or "user N" where the system knows no name for the number.
QString user_name(unsigned int uid);

// The current user's Desktop folder.
QString desktop_folder();

// "0.292969 Kib", "1.000000 Mib", ...
QString size_text(qint64 bytes);
