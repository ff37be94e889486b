#include "prompts/Clock.h"

#include <algorithm>

ClockTimer::ClockTimer(Clock* clock, QObject* parent) : QObject(parent), clock_(clock) {
    system_.setSingleShot(true);
    system_.setTimerType(Qt::PreciseTimer);
    connect(&system_, &QTimer::timeout, this, &ClockTimer::fire);
    if (clock_)
        connect(clock_, &Clock::moved, this, &ClockTimer::catch_up);
}

ClockTimer::Time ClockTimer::now() const {
    if (clock_)
        return clock_->now();
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

void ClockTimer::set_interval(Time interval) {
    interval_ = interval;
    if (active_)
        start();
}

void ClockTimer::start(Time interval) {
    interval_ = interval;
    start();
}

void ClockTimer::start() {
    active_ = true;
    due_ = now() + interval_;
    if (!clock_)
        system_.start(interval_);
}

void ClockTimer::stop() {
    active_ = false;
    system_.stop();
}

ClockTimer::Time ClockTimer::remaining() const {
    if (!active_)
        return Time(0);
    return std::max(Time(0), due_ - now());
}

// The system's timer ran out (it may come a little early or late: the time is taken as due).
void ClockTimer::fire() {
    if (!active_)
        return;
    if (single_) {
        active_ = false;
    } else {
        due_ = now() + interval_;
        system_.start(interval_);
    }
    emit timeout();
}

// A moved clock: every timeout that fell due since is given, in order; a slot may stop or
// restart the timer between two of them.
void ClockTimer::catch_up() {
    while (active_ && now() >= due_) {
        if (single_)
            active_ = false;
        else
            due_ += std::max(interval_, Time(1));
        emit timeout();
    }
}
