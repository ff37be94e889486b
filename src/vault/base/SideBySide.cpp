#include "vault/base/SideBySide.h"

#include "vault/base/Secrets.h"

#include <exception>
#include <system_error>
#include <thread>

void side_by_side(const std::function<void()>& here, const std::function<void()>& beside) {
    std::exception_ptr beside_failed;
    std::thread other;
    try {
        other = std::thread([&beside, &beside_failed] {
            try {
                beside();
            } catch (...) {
                beside_failed = std::current_exception();
            }
            // What the work left on this thread's stack (key schedules, texts) goes with it.
            secrets::wipe_unused_stack();
        });
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): both halves here, one after the other.
        here();
        beside();
        return;
    }
    std::exception_ptr here_failed;
    try {
        here();
    } catch (...) {
        here_failed = std::current_exception();
    }
    other.join();
    if (here_failed)
        std::rethrow_exception(here_failed);
    if (beside_failed)
        std::rethrow_exception(beside_failed);
}

void ReadProgress::reached(size_t bytes) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        read_ = bytes;
    }
    changed_.notify_all();
}

void ReadProgress::ended() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

void ReadProgress::wait_for(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, bytes] { return ended_ || read_ >= bytes; });
}
