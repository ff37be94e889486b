/*
 * Settles a request at once where it can and otherwise keeps its callback in waiting_ under a
 * fresh id until an answer, the time limit or deny_all() ends it. These three ways go through
 * finish(), which removes the record, so whichever comes first wins and a later one finds nothing.
 */
#include "secrets/ConsentGate.h"

#include "prompts/Clock.h"

namespace keyring {

ConsentGate::ConsentGate(Consent& consent, Clock* clock, QObject* parent)
    : QObject(parent), consent_(consent), clock_(clock) {
    connect(&consent_, &Consent::answered, this, &ConsentGate::on_answer);
}

ConsentGate::~ConsentGate() = default;

void ConsentGate::check(const Caller& caller, const QString& action, bool always_ask,
                        Decided done) {
    if (!caller.known()) {
        done(false);
        return;
    }
    if (!always_ask && allowed_.contains(caller.executable)) {
        done(true);
        return;
    }
    const quint64 id = next_id_++;
    Waiting waiting;
    waiting.executable = caller.executable;
    waiting.done = std::move(done);
    waiting.timer = std::make_unique<ClockTimer>(clock_);
    waiting.timer->set_single_shot(true);
    connect(waiting.timer.get(), &ClockTimer::timeout, this, [this, id] {
        consent_.withdraw(id);
        finish(id, false);
    });
    waiting.timer->start(answer_time);
    // Stored before asking, because a Consent may answer from inside ask() and on_answer() must
    // find the record.
    waiting_.emplace(id, std::move(waiting));
    consent_.ask({id, caller.executable, caller.pid, action});
}

void ConsentGate::on_answer(quint64 id, ConsentAnswer answer) {
    const auto found = waiting_.find(id);
    if (found == waiting_.end())
        return; // timed out or withdrawn before the answer came
    // Two open questions of one program may both be answered with AlwaysAllow; the second adds no
    // duplicate and emits nothing.
    if (answer == ConsentAnswer::AlwaysAllow && !allowed_.contains(found->second.executable)) {
        allowed_.append(found->second.executable);
        emit allowed_changed(allowed_);
    }
    finish(id, answer != ConsentAnswer::Deny);
}

void ConsentGate::finish(quint64 id, bool allowed) {
    const auto found = waiting_.find(id);
    if (found == waiting_.end())
        return;
    Decided done = std::move(found->second.done);
    found->second.timer->stop();
    // The timer may be the one calling: let it go after its signal returns.
    found->second.timer.release()->deleteLater();
    // Erased before the callback runs, so that done() may call check() or deny_all() without
    // meeting this record again.
    waiting_.erase(found);
    done(allowed);
}

void ConsentGate::deny_all() {
    // Starts from the front each time, since a callback may change the map while it runs.
    while (!waiting_.empty()) {
        const quint64 id = waiting_.begin()->first;
        consent_.withdraw(id);
        finish(id, false);
    }
}

} // namespace keyring
