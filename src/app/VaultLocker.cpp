/*
 * Turns an idle wait, a desktop screen lock and the approach of sleep into one signal,
 * lock_requested, that carries the reason. An event filter on the whole application pushes the
 * idle timer back at input. Meanwhile watch_desktop subscribes to D-Bus signals and asks logind
 * for this process's session, and the answer arrives later in watch_own_session. Nothing is locked
 * here: whoever listens to the signal does that.
 */
#include "app/VaultLocker.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds minute{60000};

} // namespace

VaultLocker::VaultLocker(Clock* clock, QObject* parent) : QObject(parent), idle_(clock) {
    idle_.set_single_shot(true);
    connect(&idle_, &ClockTimer::timeout, this, [this] { request(Reason::Idle); });
    // Without an application object no input is watched, and the idle wait runs from the last
    // set_idle_minutes.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    watch_desktop();
}

void VaultLocker::set_idle_minutes(int minutes) {
    // A negative count becomes 0, which restart_idle_timer takes as off; a positive one starts a
    // full new wait at once.
    minutes_ = std::max(0, minutes);
    restart_idle_timer();
}

void VaultLocker::restart_idle_timer() {
    if (minutes_ <= 0) {
        idle_.stop();
        return;
    }
    idle_.start(minute * minutes_);
}

QString VaultLocker::log_text(Reason reason) const {
    switch (reason) {
    case Reason::Request:
        return QStringLiteral("Vault locked on request");
    case Reason::Idle:
        return QStringLiteral("Vault locked after %1 minutes without input").arg(minutes_);
    case Reason::ScreenLock:
        return QStringLiteral("Vault locked: the screen was locked");
    case Reason::Suspend:
        return QStringLiteral("Vault locked: the computer is going to sleep");
    }
    return QStringLiteral("Vault locked");
}

bool VaultLocker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        // With 5 minutes set the wait is 300 s, and input restarts it only once less than 299 s
        // remain.
        if (minutes_ > 0 && idle_.remaining() < minute * minutes_ - std::chrono::seconds(1))
            restart_idle_timer(); // at most once a second, however busy the mouse
        break;
    default:
        break;
    }
    // Input is only observed: the base class returns false, so the event still reaches its
    // receiver.
    return QObject::eventFilter(watched, event);
}

// The desktop's signals; a bus or a service that is missing connects nothing.
void VaultLocker::watch_desktop() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        for (const char* service : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
            const QString name = QString::fromLatin1(service);
            // org.gnome.ScreenSaver gives /org/gnome/ScreenSaver. replace() works in place, so it
            // gets a copy and name stays intact as the interface.
            const QString path = QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), '/');
            session.connect(QString(), path, name, QStringLiteral("ActiveChanged"), this,
                            SLOT(screen_saver_changed(bool)));
        }
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected())
        return;
    const QString login = QStringLiteral("org.freedesktop.login1");
    system.connect(login, QStringLiteral("/org/freedesktop/login1"),
                   QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), this, SLOT(preparing_for_sleep(bool)));
    // The session this program runs in, asked for without waiting.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        login, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"));
    ask << uint(::getpid());
    // The locker owns the watcher, so a call still pending when the locker goes is dropped with
    // it.
    auto* call = new QDBusPendingCallWatcher(system.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &VaultLocker::watch_own_session);
}

void VaultLocker::watch_own_session(QDBusPendingCallWatcher* call) {
    // Deleted later, not now, because the watcher is still emitting the signal that led here.
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    // Without a session from logind only its Lock signal stays unconnected; the other triggers
    // keep working.
    if (reply.isError())
        return;
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         reply.value().path(),
                                         QStringLiteral("org.freedesktop.login1.Session"),
                                         QStringLiteral("Lock"), this, SLOT(session_locked()));
}

void VaultLocker::screen_saver_changed(bool active) {
    if (active)
        request(Reason::ScreenLock);
}

void VaultLocker::session_locked() {
    request(Reason::ScreenLock);
}

void VaultLocker::preparing_for_sleep(bool start) {
    // PrepareForSleep comes with true before sleep and false after waking, so only true locks.
    if (start)
        request(Reason::Suspend);
}
