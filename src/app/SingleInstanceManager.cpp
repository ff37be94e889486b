#include "app/SingleInstanceManager.h"

#include "assets/ImageBase64.h"
#include "vault/base/Utf8.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace single_instance {

namespace {

// What is at the PID file path.
enum class Found { Nothing, Ours, Foreign };

// Reads the PID file when it is this user's own regular file. The open neither follows a link
// nor waits (a FIFO placed there would block a plain open forever); anything but a regular
// file owned by this user is Foreign and is not believed.
Found read_pid_file(const QString& path, QByteArray* data) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Found::Nothing : Found::Foreign;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return Found::Foreign;
    }
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0 || data->size() > 4096)
            break;
        data->append(buf, int(n));
    }
    ::close(fd);
    return Found::Ours;
}

// Removes whatever is at the path and creates the file anew, exclusively and owner-only, so
// no link placed in the shared folder is followed.
void write_pid_file(const QString& path, qint64 pid) {
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // the process may run without a PID file
    const QByteArray digits = QByteArray::number(pid);
    const ssize_t written = ::write(fd, digits.constData(), size_t(digits.size()));
    Q_UNUSED(written);
    ::close(fd);
}

std::optional<qint64> parse_pid(const QByteArray& bytes) {
    const auto text = utf8::decode(bytes);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString own_start_name() {
    const QStringList args = QCoreApplication::arguments();
    return args.isEmpty() ? QString() : QFileInfo(args.first()).fileName();
}

} // namespace

QString pid_file_path() {
    // The user's own runtime folder when there is one (a folder of this user), otherwise the
    // shared temporary folder with the user id in the name, so users never share the file.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime.startsWith('/') && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid())
        return QFile::decodeName(runtime) + QStringLiteral("/HalvikPasswordManager.pid");
    return QDir::tempPath() + QStringLiteral("/HalvikPasswordManager-%1.pid").arg(::geteuid());
}

bool check_single_instance_with_file(const QString& product_name, const QString& pid_path,
                                     qint64 own_pid, const QString& start_name) {
    const QString path = pid_path.isEmpty() ? pid_file_path() : pid_path;
    const qint64 pid = own_pid >= 0 ? own_pid : QCoreApplication::applicationPid();
    QByteArray bytes;
    const Found found = read_pid_file(path, &bytes);
    if (found == Found::Foreign)
        std::fprintf(
            stderr, "%s\n",
            qPrintable(QStringLiteral("Ignoring %1: not a regular file of this user").arg(path)));
    const auto stored = found == Found::Ours ? parse_pid(bytes) : std::nullopt;
    if (stored && _is_process_running(*stored) &&
        _is_halvik_process(*stored, product_name, start_name))
        return false;
    write_pid_file(path, pid);
    return true;
}

bool _is_process_running(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (QFileInfo::exists(QStringLiteral("/proc/self")))
        return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
    // Without a process table to look at, signal 0 asks whether the id exists.
    return ::kill(pid_t(pid), 0) == 0;
}

bool _is_halvik_process(qint64 pid, const QString& product_name, const QString& start_name) {
    QString process_name;
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!exe.isEmpty()) {
        process_name = QFileInfo(exe).fileName();
    } else {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            return true; // cannot tell: count it as an instance
        process_name = QString::fromUtf8(comm.readAll()).trimmed();
        if (process_name.isEmpty())
            return true;
    }
    process_name = process_name.toLower();
    const QString own = (start_name.isEmpty() ? own_start_name() : start_name).toLower();
    return process_name.contains(product_name.toLower()) ||
           (!own.isEmpty() && process_name.contains(own));
}

void show_single_instance_notification(QApplication* app, const QString& product_name,
                                       const QString& version) {
    _show_notification(
        app, product_name, version,
        QStringLiteral("Application is already running, please do not start it again!"));
}

void _show_notification(QApplication* app, const QString& product_name, const QString& version,
                        const QString& message, QSystemTrayIcon::MessageIcon icon, int msecs) {
    Q_UNUSED(app);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::printf("%s\n", message.toLocal8Bit().constData());
        std::fflush(stdout);
        return;
    }
    QSystemTrayIcon tray(assets::icon());
    tray.show();
    tray.showMessage(QStringLiteral("%1 v%2").arg(product_name, version), message, icon, msecs);
    QTimer::singleShot(msecs + 500, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

} // namespace single_instance
