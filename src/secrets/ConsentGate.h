#pragma once

#include "secrets/Caller.h"
#include "secrets/Consent.h"

#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

class Clock;
class ClockTimer;

namespace keyring {

// Decides whether a program may do what it asks: a program on the allowed list may (except a
// deletion, which always asks), any other is asked about through the Consent. "Always allow"
// adds the program's executable to the list; a question not answered within the time limit
// counts as Deny. An unknown caller (no process id or executable) is denied without asking.
class ConsentGate : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds answer_time{60000};

    // `clock`: the clock the time limit runs by (the system's when null).
    ConsentGate(Consent& consent, Clock* clock, QObject* parent = nullptr);
    ~ConsentGate() override;

    void set_allowed(const QStringList& executables) { allowed_ = executables; }
    const QStringList& allowed() const { return allowed_; }

    using Decided = std::function<void(bool allowed)>;
    // `done` runs once, later or at once.
    void check(const Caller& caller, const QString& action, bool always_ask, Decided done);
    // Ends every open question as denied (the provider stops, the vault leaves memory).
    void deny_all();
    int waiting() const { return int(waiting_.size()); }

signals:
    void allowed_changed(const QStringList& executables);

private:
    struct Waiting {
        QString executable;
        Decided done;
        std::unique_ptr<ClockTimer> timer;
    };
    void on_answer(quint64 id, ConsentAnswer answer);
    void finish(quint64 id, bool allowed);

    Consent& consent_;
    Clock* clock_;
    QStringList allowed_;
    std::map<quint64, Waiting> waiting_;
    quint64 next_id_ = 1;
};

} // namespace keyring
