#pragma once

#include <QObject>
#include <QString>
#include <functional>

class WorkerThread;

// The one way work leaves the interface thread. Every task runs on a WorkerThread; what follows
// it runs back on the thread of a context object once the task has ended, and not at all when
// the context is destroyed first (its destruction waits for the task to end). The work itself
// never touches the context.
namespace off_thread {

// Starts a task the caller made (its parent, if any, waits for it when destroyed); `then` runs
// on context's thread after the worker's last signal.
void start(WorkerThread* worker, QObject* context, std::function<void()> then);

// How a work ended: ok, or the text of what it threw.
struct Ended {
    bool ok = true;
    QString error;
};

// Runs `work` on a worker of its own, a child of context, and `then` with how it ended.
void run(QObject* context, std::function<void()> work, std::function<void(const Ended&)> then);

} // namespace off_thread
