/*
 * Checks the two ways in which vault work leaves the interface thread. WorkerThread runs a named
 * task from a list of arguments and reports by signals; off_thread::run takes one callable to run
 * elsewhere and a second to run afterwards on the thread it was called from. Run starts a worker,
 * notes each signal by name in order of arrival and returns once the worker has ended, so most
 * tests compare lists of names. The last two tests look at where the callables run, how an
 * exception turns into a text, and what happens when the context object goes first.
 */
#include "common/TestSupport.h"
#include "vault/base/TaskError.h"
#include "vault/file/VaultFile.h"
#include "vault/session/OffThread.h"
#include "vault/session/WorkerThread.h"

#include <QtTest>
#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>

// Runs a task and records its signals as they arrive on this (the interface) thread.
struct Run {
    // One name for each signal in order of arrival. file_status carries its flag inside the name,
    // so a list comparison also tells true from false.
    QStringList signals_seen;
    QStringList errors;
    VaultDocument document;

    // Blocks until the task is over, so the fields are complete when the constructor returns and
    // two runs in a row cannot overlap. The handlers are tied to receiver, which lives in this
    // thread: signals sent from the worker's thread are queued for it and need a turning event
    // loop to arrive.
    Run(const QString& task, const QVariantList& args) {
        WorkerThread worker(task, args);
        // Declared after the worker and therefore destroyed before it, which cuts the connections
        // while the worker still exists.
        QObject receiver;
        auto note = [this](const QString& s) { signals_seen << s; };
        QObject::connect(&worker, &WorkerThread::result_signal, &receiver,
                         [note](const QString&) { note("result"); });
        QObject::connect(&worker, &WorkerThread::error_signal, &receiver,
                         [this, note](const QString& e) {
                             note("error");
                             errors << e;
                         });
        QObject::connect(&worker, &WorkerThread::password_list_signal, &receiver,
                         [note](const PasswordList&) { note("password_list"); });
        QObject::connect(&worker, &WorkerThread::decrypt_result_signal, &receiver,
                         [note](const DecryptResult&) { note("decrypt_result"); });
        QObject::connect(&worker, &WorkerThread::file_status_signal, &receiver,
                         [note](bool s) { note(s ? "file_status(true)" : "file_status(false)"); });
        QObject::connect(&worker, &WorkerThread::memory_data_signal, &receiver,
                         [this, note](const VaultDocument& d) {
                             note("memory_data");
                             document = d;
                         });
        QObject::connect(&worker, &WorkerThread::finished_signal, &receiver,
                         [note] { note("finished"); });
        worker.start();
        // Turns the event loop while it waits, up to 60 seconds. Calling wait() first would block
        // the very thread that has to deliver the queued signals.
        QTRY_VERIFY_WITH_TIMEOUT(signals_seen.contains("finished"), 60000);
        // The thread must be over before the worker object goes out of scope. Events are processed
        // once more afterwards, so a second finished still in the queue is recorded and fails the
        // count below.
        worker.wait();
        QCoreApplication::processEvents();
        QCOMPARE(signals_seen.count("finished"), 1);
    }
};

class TestWorkerThread : public QObject {
    Q_OBJECT
private slots:
    void unknown_task_sends_only_finished();
    void signal_order_per_task_data();
    void signal_order_per_task();
    void changing_tasks_hand_back_the_same_document();
    void verify_keys_never_fails();
    void missing_arguments_fail_cleanly();
    void work_off_the_thread_then_what_follows_here_data();
    void work_off_the_thread_then_what_follows_here();
    void a_context_destroyed_first_waits_and_drops_what_follows();
};

// An unknown task name is not an error to the worker: it sends neither result nor error, just the
// closing signal.
void TestWorkerThread::unknown_task_sends_only_finished() {
    Run run("no_such_task", {});
    QCOMPARE(run.signals_seen, QStringList{"finished"});
}

// Each row gives a task, the position of its arguments in the sets list of signal_order_per_task,
// and the whole signal list expected. Rows share sets: set 7 names an enabled entry, which
// delete_password refuses but decrypt_text accepts, and set 6 begins with "x", which neither
// enable_password nor decrypt_text takes as an index.
void TestWorkerThread::signal_order_per_task_data() {
    QTest::addColumn<QString>("task");
    QTest::addColumn<int>("args"); // which argument set
    QTest::addColumn<QStringList>("expected");
    const QStringList r3 = {"result", "result", "result"};
    QTest::newRow("read") << "read_password" << 0
                          << (r3 + QStringList{"memory_data", "result", "file_status(true)",
                                               "finished"});
    // The wrong key shows only after the three opening results, so these are still expected. The
    // error then stands where memory_data would be, and no file_status follows.
    QTest::newRow("read, wrong key")
        << "read_password" << 1 << (r3 + QStringList{"error", "finished"});
    QTest::newRow("write") << "write_password" << 2
                           << (r3 + QStringList{"result", "result", "result", "file_status(false)",
                                                "finished"});
    QTest::newRow("create") << "create_new_password_file" << 3
                            << (r3 + QStringList{"result", "result", "result", "file_status(false)",
                                                 "memory_data", "finished"});
    QTest::newRow("add") << "add_password" << 4 << QStringList{"memory_data", "result", "finished"};
    QTest::newRow("enable") << "enable_password" << 5
                            << QStringList{"memory_data", "result", "finished"};
    QTest::newRow("enable, bad index")
        << "enable_password" << 6 << QStringList{"error", "finished"};
    QTest::newRow("delete enabled") << "delete_password" << 7 << QStringList{"error", "finished"};
    QTest::newRow("list") << "load_password_list" << 8 << QStringList{"password_list", "finished"};
    QTest::newRow("decrypt") << "decrypt_text" << 7 << QStringList{"decrypt_result", "finished"};
    QTest::newRow("decrypt, not a number")
        << "decrypt_text" << 6 << QStringList{"error", "finished"};
}

void TestWorkerThread::signal_order_per_task() {
    QFETCH(QString, task);
    QFETCH(int, args);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString vault = dir.filePath("v.tsp");
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    VaultDocument doc = sink.document;
    // Added after the file was written, so the entry exists in the document in memory. It gives
    // index 1 something to point at and starts out enabled, which the "delete enabled" row needs.
    vault_ops::add_password(sink, doc, "a", "b", "c", "d");
    const QVariant d = QVariant::fromValue(doc);
    // The args column counts into this list from 0. Put a new set at the end, or renumber the rows
    // along with it.
    const QList<QVariantList> sets = {
        {vault, test_keys::default_private(), QString()},
        {vault, test_keys::other_private()},
        {d, vault, test_keys::default_public()},
        {vault, test_keys::default_public()},
        {d, "acc", "pw", "pur", "rem"},
        {d, "1", "0"},
        {d, "x", "1"},
        {d, "1"},
        {d},
    };
    Run run(task, sets.at(args));
    QCOMPARE(run.signals_seen, expected);
    QVERIFY(run.errors.size() <= 1);
}

// The tasks change the document they are given and hand back that same one, so the count read
// through doc sees the worker's new entry. An enabled entry cannot be deleted, which is why the
// disabling run has to come before the deletion.
void TestWorkerThread::changing_tasks_hand_back_the_same_document() {
    auto doc = vault_ops::new_document();
    Run add("add_password", {QVariant::fromValue(doc), "acc", "pw", "", ""});
    QVERIFY(add.document == doc);
    QCOMPARE(doc->entry_count(), size_t(1));
    Run disable("enable_password", {QVariant::fromValue(doc), "1", "0"});
    Run del("delete_password", {QVariant::fromValue(doc), "1"});
    QVERIFY(del.document == doc);
    QVERIFY((doc->entry_count() == 0));
}

// Matching keys, missing files, swapped keys and no arguments at all end in the same two signals:
// a bad outcome is told in a result, never by error. Run drops the result's text, so only the
// order is checked here.
void TestWorkerThread::verify_keys_never_fails() {
    const QList<QVariantList> sets = {
        {test_keys::default_private(), test_keys::default_public()},
        {"/nonexistent/a", "/nonexistent/b", "pass"},
        {test_keys::default_public(), test_keys::default_private()},
        {},
    };
    for (const auto& args : sets) {
        Run run("verify_keys", args);
        QCOMPARE(run.signals_seen, QStringList({"result", "finished"}));
    }
}

// With no arguments each task must still report exactly one error and close with finished. Results
// sent before the error are allowed, since only the last signal and the error count are compared.
void TestWorkerThread::missing_arguments_fail_cleanly() {
    for (const QString task :
         {"write_password", "add_password", "enable_password", "delete_password",
          "load_password_list", "decrypt_text", "read_password", "create_new_password_file"}) {
        Run run(task, {});
        QCOMPARE(run.signals_seen.last(), QStringLiteral("finished"));
        QCOMPARE(run.errors.size(), 1);
    }
}

void TestWorkerThread::work_off_the_thread_then_what_follows_here_data() {
    // Selects how the work ends: 0 returns, 1 throws a TaskError, 2 a std::runtime_error, and 3 an
    // int, which carries no text and so gets the fixed "Unknown error".
    QTest::addColumn<int>("ending");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::newRow("ends well") << 0 << true << QString();
    QTest::newRow("a task's error") << 1 << false << QString("The file is gone");
    QTest::newRow("a library's error") << 2 << false << QString("bad bytes");
    QTest::newRow("anything else") << 3 << false << QString("Unknown error");
}

void TestWorkerThread::work_off_the_thread_then_what_follows_here() {
    QFETCH(int, ending);
    QObject context;
    // Starts as true, the failing value, so the check cannot pass unless the work really ran and
    // stored false. It is atomic because another thread writes it; ended and followed_here are
    // written on this thread.
    std::atomic<bool> worked_here{true};
    std::optional<off_thread::Ended> ended;
    bool followed_here = false;
    off_thread::run(
        &context,
        [&worked_here, ending] {
            worked_here = QThread::currentThread() == QCoreApplication::instance()->thread();
            if (ending == 1)
                throw TaskError(QStringLiteral("The file is gone"));
            if (ending == 2)
                throw std::runtime_error("bad bytes");
            if (ending == 3)
                throw 42;
        },
        [&](const off_thread::Ended& e) {
            followed_here = QThread::currentThread() == QCoreApplication::instance()->thread();
            ended = e;
        });
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 20000);
    QVERIFY(!worked_here);
    QVERIFY(followed_here);
    QTEST(ended->ok, "ok");
    QTEST(ended->error, "error");
}

// A flow or a watcher that goes while its work runs: the work ends before it is gone, and what
// was to follow never runs on what is left of it.
void TestWorkerThread::a_context_destroyed_first_waits_and_drops_what_follows() {
    std::promise<void> gate;
    // A shared_future can be copied, so the callable holding it by value stays copyable, which a
    // plain future would prevent.
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<bool> work_ended{false};
    bool followed = false;
    auto context = std::make_unique<QObject>();
    off_thread::run(
        context.get(),
        [open, &work_ended] {
            open.wait();
            work_ended = true;
        },
        [&followed](const off_thread::Ended&) { followed = true; });
    // The gate must open before the reset: destroying the context waits for the work, and work
    // still held at the gate would make that wait endless. No event loop turns between the two
    // lines, so nothing queued can be delivered before the context is gone.
    gate.set_value();
    context.reset();
    QVERIFY(work_ended);
    // Gives a follow-up that was wrongly left in the queue its chance to run, so that the last
    // check means something.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!followed);
}

// Nothing here needs a window, so a QCoreApplication is enough; its event loop is what delivers
// the signals and follow-ups.
QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_worker_thread.moc"
