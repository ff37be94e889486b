/*
 * Splits and extends paths, and turns byte counts, error numbers and user ids into text.
 */
#include "vault/base/FileHelpers.h"

#include <QStandardPaths>
#include <cstring>
#include <pwd.h>

FileParts split_path(const QString& path) {
    FileParts parts;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    QString base = slash < 0 ? path : path.mid(slash + 1);
    if (slash >= 0) {
        QString head = path.left(slash + 1);
        // Trailing separators go, except when the folder is the root itself.
        int end = head.size();
        // "/a//b.tar.gz" gives folder "/a", name "b.tar" and extension ".gz"; a head of slashes
        // alone, as in "//b", is kept whole below.
        while (end > 1 && head.at(end - 1) == QLatin1Char('/'))
            --end;
        const bool all_slashes = head.count(QLatin1Char('/')) == head.size();
        parts.folder = all_slashes ? head : head.left(end);
    }
    // A name that only begins with dots has no extension.
    int first = 0;
    while (first < base.size() && base.at(first) == QLatin1Char('.'))
        ++first;
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    // For ".profile" first is 1 and the only dot is at 0, so the whole text stays the name. With
    // no dot at all, dot is -1 and fails the same test.
    if (dot >= first) {
        parts.name = base.left(dot);
        parts.extension = base.mid(dot);
    } else {
        parts.name = base;
    }
    return parts;
}

QString with_extension(const QString& path, const QString& extension) {
    return path.endsWith(extension) ? path : path + extension;
}

QString desktop_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString size_text(qint64 bytes) {
    const double kib = double(bytes) / 1024.0;
    if (kib < 1024.0)
        return QString::number(kib, 'f', 6) + QStringLiteral(" Kib");
    const double mib = kib / 1024.0;
    if (mib < 1024.0)
        return QString::number(mib, 'f', 6) + QStringLiteral(" Mib");
    return QString::number(mib / 1024.0, 'f', 6) + QStringLiteral(" Gib");
}

QString system_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString user_name(unsigned int uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A lookup that finds no such user also returns 0, with found left null, so both are tested;
    // id 1234 without an entry reads "user 1234".
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("user %1").arg(uid);
}
