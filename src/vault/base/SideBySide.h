#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

// Two pieces of one task's work at the same time: `beside` on a thread of its own while `here`
// runs on the calling thread. Returns once both have ended; an exception of either is thrown
// here then (that of `here` first). For work already off the interface thread that splits in
// two halves (a MAC and a decryption behind it). `beside` may wait for `here`'s progress, never
// the other way round: where no thread can be started, `here` runs to its end and `beside` after
// it, on the calling thread.
void side_by_side(const std::function<void()>& here, const std::function<void()>& beside);

// How far one side has come through a buffer the other side is waiting to overwrite: the side
// that reads says how much it has read; the side that writes waits until its bytes are read.
// Once the reading side ends (or fails) every wait ends.
class ReadProgress {
public:
    void reached(size_t bytes);
    void ended();
    // Returns once `bytes` bytes have been read (or the reading side has ended).
    void wait_for(size_t bytes);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t read_ = 0;
    bool ended_ = false;
};
