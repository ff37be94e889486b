#pragma once

#include "prompts/Clock.h"

// A clock that stands still until the test moves it: every timer on it that falls due on the
// way gives its timeout inside advance(), before it returns.
class ManualClock : public Clock {
public:
    using Clock::Clock;
    Time now() const override { return now_; }
    void advance(Time by) {
        now_ += by;
        emit moved();
    }

private:
    Time now_{1000000};
};
