#pragma once

#include <QDBusConnection>
#include <QString>

namespace keyring {

// The program behind a bus name: its process id as the bus reports it and the executable
// that process runs (/proc/PID/exe). An unknown caller has pid 0 and an empty path.
struct Caller {
    qint64 pid = 0;
    QString executable;

    bool known() const { return pid > 0 && !executable.isEmpty(); }
    // "PATH (PID N)" for questions and the log.
    QString describe() const;

    static Caller of(const QDBusConnection& connection, const QString& bus_name);
};

} // namespace keyring
