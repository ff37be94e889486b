#include "vault/base/SideBySide.h"

#include <exception>
#include <thread>

void side_by_side(const std::function<void()>& here, const std::function<void()>& beside) {
    std::exception_ptr beside_failed;
    std::thread other([&beside, &beside_failed] {
        try {
            beside();
        } catch (...) {
            beside_failed = std::current_exception();
        }
    });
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
