#pragma once

// What a worker thread hands to another through Qt's queues (its signals, its end) is ordered
// by Qt's own locks. Qt is not built with the thread checker, so in a `make tsan` build those
// hand-overs are told to it here: the sender marks what it hands over, the receiver that it
// has it. Outside that build both are nothing.
#if defined(__SANITIZE_THREAD__)
#define TESSARIN_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSARIN_THREAD_CHECKER 1
#endif
#endif

#ifdef TESSARIN_THREAD_CHECKER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace thread_handoff {

#ifdef TESSARIN_THREAD_CHECKER
// Every event Qt delivers comes through its queues; what a worker sent before it is seen.
void mark_queue_sent();
void mark_queue_received();
inline void sent(const void* from) {
    __tsan_release(const_cast<void*>(from));
    mark_queue_sent();
}
inline void received(const void* from) {
    __tsan_acquire(const_cast<void*>(from));
}
// Tells the checker, once per process, that each event Qt delivers follows what was sent.
void follow_qt_queues();
#else
inline void sent(const void*) {}
inline void received(const void*) {}
inline void follow_qt_queues() {}
#endif

} // namespace thread_handoff
