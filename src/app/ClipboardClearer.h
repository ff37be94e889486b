#pragma once

#include "prompts/Clock.h"
#include <QByteArray>

#include <QObject>
#include <chrono>

// Empties the clipboard a while after the program copied something onto it, but only while the
// clipboard still holds that text: whatever the user copied since stays. It remembers a digest
// of the copied text, never the text itself. Off until switched on. The wait runs on `clock`
// (the system's when none is given).
class ClipboardClearer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds default_delay{30000};

    explicit ClipboardClearer(Clock* clock = nullptr, QObject* parent = nullptr);

    void set_enabled(bool on);
    bool enabled() const { return on; }
    void set_delay(std::chrono::milliseconds delay);
    bool pending() const { return timer.is_active(); }

    // The program has just put text on the clipboard.
    void copied();
    // Empties the clipboard now if it still holds the program's last copy (a lock); true when
    // it did. Works whether the delayed clearing is on or off.
    bool clear_own_copy();

signals:
    // The clipboard was emptied.
    void cleared();

private:
    void clear_if_unchanged();

    ClockTimer timer;
    QByteArray digest;
    bool on = false;
};
