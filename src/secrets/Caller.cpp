/*
 * Turns a bus name into the process id the bus reports and the program that process runs, and
 * words both for display.
 */
#include "secrets/Caller.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFileInfo>

namespace keyring {

QString Caller::describe() const {
    if (!known())
        return QStringLiteral("an unknown program");
    return QStringLiteral("%1 (PID %2)").arg(executable).arg(pid);
}

Caller Caller::of(const QDBusConnection& connection, const QString& bus_name) {
    Caller caller;
    if (!connection.interface() || bus_name.isEmpty())
        return caller;
    const QDBusReply<uint> pid = connection.interface()->servicePid(bus_name);
    if (!pid.isValid() || pid.value() == 0)
        return caller;
    caller.pid = pid.value();
    // The target is empty when the link cannot be read; the pid then stays set, but known() is
    // false.
    caller.executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(caller.pid)).symLinkTarget();
    return caller;
}

} // namespace keyring
