#include "vault/base/ThreadHandoff.h"

#ifdef TESSARIN_THREAD_CHECKER

#include <QtCore/qnamespace.h>
#include <mutex>

namespace thread_handoff {
namespace {

// The address the checker knows Qt's queues by. Nothing is stored in it.
char& queue_mark() {
    static char mark = 0;
    return mark;
}

bool on_event(void**) {
    mark_queue_received();
    return false; // the event is delivered as always
}

} // namespace

void mark_queue_sent() {
    __tsan_release(&queue_mark());
}
void mark_queue_received() {
    __tsan_acquire(&queue_mark());
}

void follow_qt_queues() {
    static std::once_flag once;
    std::call_once(once,
                   [] { QInternal::registerCallback(QInternal::EventNotifyCallback, on_event); });
}

} // namespace thread_handoff

#endif
