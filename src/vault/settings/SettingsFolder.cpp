/*
 * Decides by what exists on disk which of two folders holds the settings, and moves the earlier
 * one to the preferred place. No choice is stored: current() checks again on every call, so
 * readers follow a move by themselves.
 */
#include "vault/settings/SettingsFolder.h"

#include "vault/base/Identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace settings_folder {

QString preferred() {
    // A relative value is ignored. With /home/u/cfg/ the result is /home/u/cfg/tessarin, as
    // cleanPath drops the trailing slash.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
                             ? xdg
                             : QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base) + QStringLiteral("/tessarin");
}

QString earlier() {
    return QDir::homePath() + QLatin1Char('/') + identity::name_md5;
}

QString current() {
    const QString wanted = preferred();
    // Anything at the preferred path wins, even beside an earlier folder. With neither there, the
    // preferred path is returned for the caller to create.
    if (!QFileInfo::exists(wanted) && QFileInfo(earlier()).isDir())
        return earlier();
    return wanted;
}

namespace {

// A move across file systems: every file copied (keeping its permissions), then the earlier
// folder removed. False, with the new folder taken away again, when a copy fails.
bool copy_then_remove(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    // Narrowed before the first file arrives.
    QFile::setPermissions(to,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName())) {
            // A half-filled folder left here would make current() choose it and hide the earlier
            // settings.
            QDir(to).removeRecursively();
            return false;
        }
    }
    QDir(from).removeRecursively();
    return true;
}

} // namespace

std::optional<QString> move_earlier() {
    const QString from = earlier();
    const QString to = preferred();
    if (QFileInfo::exists(to) || !QFileInfo(from).isDir())
        return std::nullopt;
    // Only the parent is made: the rename needs it, and needs the target itself to be absent.
    QDir().mkpath(QFileInfo(to).path());
    if (QDir().rename(from, to) || copy_then_remove(from, to))
        return QStringLiteral("Settings moved from %1 to %2").arg(from, to);
    return QStringLiteral("The settings could not be moved from %1 to %2; they stay where they "
                          "are")
        .arg(from, to);
}

} // namespace settings_folder
