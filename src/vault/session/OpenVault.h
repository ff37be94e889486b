#pragma once

#include <memory>

class VaultSession;

// A handle of one vault in a session's memory, from the operation that takes it in (a read, a
// new file, recovered changes) to the one that drops it (Close, a lock, Save's close, the safe
// exit). Small and copyable: a flow or a dialog keeps the handle of the vault it started on and
// gives it to every operation; an operation on a handle that has ended ends as closed without
// touching anything.
//
// Only the session's thread (the interface thread) reads or changes it.
class OpenVault {
public:
    OpenVault() = default;

    // The vault is in memory now.
    bool is_open() const { return state_ && state_->stage == Stage::Open; }
    // Read or made, but not yet in memory: its operation waits in the queue.
    bool is_coming() const { return state_ && state_->stage == Stage::Coming; }
    // Closed, locked, replaced, never taken in, or no vault at all.
    bool ended() const { return !state_ || state_->stage == Stage::Ended; }
    bool same_vault(const OpenVault& other) const { return state_ == other.state_; }

private:
    friend class VaultSession;
    enum class Stage { Coming, Open, Ended };
    struct State {
        Stage stage = Stage::Coming;
    };
    explicit OpenVault(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};
