#include "vault/session/OffThread.h"

#include "vault/base/ThreadHandoff.h"
#include "vault/session/WorkerThread.h"

namespace off_thread {

void start(WorkerThread* worker, QObject* context, std::function<void()> then) {
    // Queued even when the context lives on the worker's own thread: `then` runs after the
    // worker's signals, never inside them.
    QObject::connect(
        worker, &WorkerThread::finished_signal, context,
        [worker, then = std::move(then)] {
            thread_handoff::received(worker);
            if (then)
                then();
        },
        Qt::QueuedConnection);
    worker->start();
}

void run(QObject* context, std::function<void()> work, std::function<void(const Ended&)> then) {
    // The context's child: a context destroyed while the work runs waits for it to end, and
    // what follows it never runs.
    auto* worker = new WorkerThread(QStringLiteral("run_function"), {}, context);
    worker->context.work = std::move(work);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    start(worker, context, [worker, then = std::move(then)] {
        if (then)
            then({!worker->failed(), worker->error_text()});
    });
}

} // namespace off_thread
