#pragma once

#include "prompts/Clock.h"

#include <QObject>
#include <chrono>

class QDBusPendingCallWatcher;

// Tells the window when to lock the open vault: after a number of minutes without keyboard or
// mouse input (off unless set), when the desktop session's screen locks, and when the machine
// is about to sleep (the desktop's D-Bus signals, where a desktop sends them; without them the
// rest still works). Asking to lock from the menu goes through it too, so every lock says why.
// The idle wait runs on `clock` (the system's when none is given).
class VaultLocker : public QObject {
    Q_OBJECT
public:
    enum class Reason { Request, Idle, ScreenLock, Suspend };

    explicit VaultLocker(Clock* clock = nullptr, QObject* parent = nullptr);

    // Minutes without input before a lock; 0 switches the idle lock off.
    void set_idle_minutes(int minutes);
    int idle_minutes() const { return minutes_; }

    // The log line of a lock: "Vault locked" and why.
    QString log_text(Reason reason) const;

    void request(Reason reason) { emit lock_requested(reason); }

signals:
    void lock_requested(VaultLocker::Reason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // Slots named by the desktop's D-Bus signals.
    void screen_saver_changed(bool active);
    void session_locked();
    void preparing_for_sleep(bool start);

private:
    void watch_desktop();
    void watch_own_session(QDBusPendingCallWatcher* call);
    void restart_idle_timer();

    ClockTimer idle_;
    int minutes_ = 0;
};
