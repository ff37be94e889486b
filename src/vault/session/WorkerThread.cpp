/*
 * Looks up one vault operation by its task name, runs it on the worker's own thread and turns what
 * it reports or throws into signals. The worker passes itself to the operations as their sink, so
 * results leave while the task still runs, after a hand-over that the destructor's receipt
 * answers. Arguments come by position from args and the rest from context; the thread reads both
 * without a lock, so neither may change once it has started.
 */
#include "vault/session/WorkerThread.h"

#include "vault/base/Secrets.h"
#include "vault/base/ThreadHandoff.h"
#include "vault/exchange/CsvExchange.h"

#include "vault/file/VaultFile.h"

// A queued signal copies its arguments through Qt's meta-type system, so these types must be known
// before a worker's first signal crosses threads. Registering a type again is harmless, which lets
// every constructor call this.
void register_vault_meta_types() {
    qRegisterMetaType<VaultDocument>("VaultDocument");
    qRegisterMetaType<PasswordList>("PasswordList");
    qRegisterMetaType<DecryptResult>("DecryptResult");
    qRegisterMetaType<FileIdentity>("FileIdentity");
    qRegisterMetaType<EntryId>("EntryId");
}

WorkerThread::WorkerThread(const QString& task_name, const QVariantList& task_args, QObject* parent)
    : QThread(parent), task(task_name), args(task_args) {
    register_vault_meta_types();
    thread_handoff::follow_qt_queues();
    // Qt's own end of the thread reads this object after run(): handed over from there too.
    connect(
        this, &QThread::finished, this, [this] { handing_over(); }, Qt::DirectConnection);
}

// The wait has to come before the members go, because run_task() still reads args and context; it
// returns at once for a worker that was never started.
WorkerThread::~WorkerThread() {
    // A worker is never destroyed mid-task: its owner waits for the task to end.
    wait();
    thread_handoff::received(this);
}

void WorkerThread::handing_over() const {
    thread_handoff::sent(this);
}

// An index past the end gives an empty string instead of an error: with two arguments, text_arg(2)
// is empty. The operation called has to cope with that.
QString WorkerThread::text_arg(int i) const {
    return i < args.size() ? args.at(i).toString() : QString();
}

// Null when the argument is missing or holds another type, so a wrong list of arguments shows up
// only in the operation that gets the null document.
VaultDocument WorkerThread::document_arg(int i) const {
    if (i < args.size() && args.at(i).canConvert<VaultDocument>())
        return args.at(i).value<VaultDocument>();
    return nullptr;
}

// No exception may leave a thread's run(), as that would end the program, hence the final
// catch-all. Handlers are tried in order, so the specific errors stand before the general ones.
void WorkerThread::run() {
    try {
        run_task();
    } catch (const vault_file::VaultChangedError& e) {
        // Does the work of fail() by hand because a different signal goes out. The text and
        // changed_on_disk_ are stored before failed_, so whoever sees failed() true finds both in
        // place.
        error_ = e.text();
        changed_on_disk_ = true;
        failed_ = true;
        handing_over();
        emit vault_changed_signal(e.text());
    } catch (const WrongPassphraseError& e) {
        // Set before fail() emits, so a slot on error_signal can already ask wrong_passphrase().
        wrong_passphrase_ = true;
        fail(e.text());
    } catch (const TaskError& e) {
        fail(e.text());
    } catch (const std::exception& e) {
        fail(QString::fromStdString(e.what()));
    } catch (...) {
        fail(QStringLiteral("Unknown error"));
    }
    // The thread's stack is kept for the next thread: nothing of this task's texts stays on it.
    secrets::wipe_unused_stack();
    handing_over();
    emit finished_signal();
    // Sending it read this object too: whoever destroys the worker after its end follows that.
    handing_over();
}

// error_ is a plain string; loading the atomic failed_ first is what makes reading it from another
// thread sound.
QString WorkerThread::error_text() const {
    return failed_.load() ? error_ : QString();
}

void WorkerThread::fail(const QString& text) {
    error_ = text;
    failed_ = true;
    handing_over();
    emit error_signal(text);
}

void WorkerThread::run_task() {
    TaskSink& sink = *this;
    if (task == QLatin1String("read_password")) {
        std::optional<PasswordList> list;
        // The key cache is lent as a raw pointer, which context keeps alive for the whole task.
        // Without list_with_read a null goes in, list stays empty and no list is sent below.
        vault_file::read_password(sink, text_arg(0), text_arg(1), text_arg(2), context.keys.get(),
                                  context.list_with_read ? &list : nullptr);
        // Reached only when the read did not throw, so a failed read sends no list from here.
        if (list) {
            handing_over();
            emit password_list_signal(*list);
        }
    } else if (task == QLatin1String("write_password"))
        vault_file::write_password(sink, document_arg(0), text_arg(1), text_arg(2), context.guard);
    else if (task == QLatin1String("decrypt_text"))
        vault_ops::decrypt_text(sink, document_arg(0), text_arg(1));
    else if (task == QLatin1String("add_password"))
        vault_ops::add_password(sink, document_arg(0), text_arg(1), text_arg(2), text_arg(3),
                                text_arg(4));
    else if (task == QLatin1String("enable_password"))
        vault_ops::enable_password(sink, document_arg(0), text_arg(1), text_arg(2));
    else if (task == QLatin1String("delete_password"))
        vault_ops::delete_password(sink, document_arg(0), text_arg(1));
    else if (task == QLatin1String("load_password_list"))
        vault_ops::load_password_list(sink, document_arg(0));
    else if (task == QLatin1String("verify_keys"))
        vault_file::verify_keys(sink, text_arg(0), text_arg(1), text_arg(2), context.keys.get());
    else if (task == QLatin1String("import_private_key"))
        vault_file::private_key_of(context.keys.get(), text_arg(0), text_arg(1));
    else if (task == QLatin1String("import_rows")) {
        // new_rows counts here the rows it leaves out. The count is reported after add_rows has
        // returned, so an import that throws says nothing about duplicates. context.rows is
        // dereferenced unchecked and must be set for this task.
        int duplicates = 0;
        const auto adding = csv_exchange::new_rows(document_arg(0).get(), *context.rows,
                                                   context.allow_duplicates, &duplicates);
        csv_exchange::add_rows(sink, document_arg(0), adding);
        if (duplicates > 0)
            result(QStringLiteral("%1 rows the vault already holds were left out").arg(duplicates));
    } else if (task == QLatin1String("export_csv")) {
        QString warning;
        const int count = csv_exchange::export_to(document_arg(0), text_arg(1), &warning);
        if (!warning.isEmpty())
            result(QStringLiteral("Warning: ") + warning);
        result(QStringLiteral("Exported %1 entries to %2").arg(count).arg(text_arg(1)));
    } else if (task == QLatin1String("run_function")) {
        // Calling an empty std::function would throw and end the task as failed; without work the
        // task simply ends.
        if (context.work)
            context.work();
    } else if (task == QLatin1String("restore_version"))
        vault_file::restore_version(sink, text_arg(0), text_arg(1), text_arg(2), text_arg(3),
                                    context.keys.get());
    else if (task == QLatin1String("create_new_password_file"))
        vault_file::create_new_password_file(sink, text_arg(0), text_arg(1), context.guard);
}
