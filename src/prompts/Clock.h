#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

// The time the program's waits run by. The program's own waits (the clipboard clearing, the
// idle lock, the update check after start-up) take their clock at construction: none means the
// system's steady clock, through Qt's timers; a test hands in a clock it moves itself
// (tests/common/ManualClock.h), so that a wait ends exactly when the test says.
class Clock : public QObject {
    Q_OBJECT
public:
    using Time = std::chrono::milliseconds;
    using QObject::QObject;

    virtual Time now() const = 0;

signals:
    // The time moved on: timers on this clock see whether they are due.
    void moved();
};

// A single-shot or repeating timer on a Clock (the system's steady clock when given none).
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using Time = Clock::Time;

    explicit ClockTimer(Clock* clock, QObject* parent = nullptr);

    void set_single_shot(bool single) { single_ = single; }
    // A running timer starts its wait anew with the new interval.
    void set_interval(Time interval);
    Time interval() const { return interval_; }

    // Starts (or starts anew) the wait of interval().
    void start();
    void start(Time interval);
    void stop();
    bool is_active() const { return active_; }
    // The time left until the next timeout; zero when it is due or the timer stopped.
    Time remaining() const;

signals:
    void timeout();

private:
    Time now() const;
    void fire();
    void catch_up();

    Clock* clock_;
    QTimer system_; // the wait itself on the system's clock
    Time interval_{0};
    Time due_{0};
    bool single_ = false;
    bool active_ = false;
};
