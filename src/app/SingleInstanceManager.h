#pragma once

#include <QString>
#include <QSystemTrayIcon>

class QApplication;

// One instance per user: a PID file in the user's runtime folder (or, without one, a file
// named with the user id in the temporary folder) names the running instance.
namespace single_instance {

QString pid_file_path();

// True when this process may go on starting; false when another instance runs. Errors never
// refuse a start. `pid_path`, `own_pid` and `start_name` default to the real ones.
bool check_single_instance_with_file(const QString& product_name,
                                     const QString& pid_path = QString(), qint64 own_pid = -1,
                                     const QString& start_name = QString());
// Whether a process with this id exists.
bool _is_process_running(qint64 pid);
// Whether the process with this id is an instance of this program (true when it cannot tell).
bool _is_halvik_process(qint64 pid, const QString& product_name,
                        const QString& start_name = QString());

void show_single_instance_notification(QApplication* app, const QString& product_name,
                                       const QString& version);
void _show_notification(QApplication* app, const QString& product_name, const QString& version,
                        const QString& message,
                        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Warning,
                        int msecs = 3000);

} // namespace single_instance
