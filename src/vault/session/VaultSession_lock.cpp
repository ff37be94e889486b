// The session's lock and what it keeps: edits staged by open detail dialogs, the write of
// unsaved changes without a question, and the recovery file beside the vault when the file
// cannot take them.
#include "vault/session/VaultSession.h"
#include "vault/storage/VaultLock.h"

#include "vault/base/FileHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <tuple>
#include <vector>

namespace {

const QString recovered_suffix = QStringLiteral(".recovered");
const QString kept_time_format = QStringLiteral("yyyyMMdd-HHmmss-zzz");

// When the changes in a recovery file were kept: the UTC time its name carries ("Z"), a local
// time for names of earlier releases, or, for the plain name of earlier releases, the file's
// modification time, the only record of it there is.
QDateTime kept_time(const QFileInfo& file, const QString& prefix) {
    QString stamp = file.fileName().mid(prefix.size());
    stamp.chop(4); // ".tsp"
    if (!stamp.startsWith(QLatin1Char('-')))
        return file.lastModified().toUTC(); // the plain name
    // "-yyyyMMdd-HHmmss-zzz", then "Z" for UTC, then "-2", "-3" for a second keep in the same
    // millisecond.
    const QString digits = stamp.mid(1, kept_time_format.size());
    QDateTime time = QDateTime::fromString(digits, kept_time_format);
    if (!time.isValid())
        return file.lastModified().toUTC(); // renamed by hand: still offered
    if (stamp.mid(1 + kept_time_format.size()).startsWith(QLatin1Char('Z')))
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

} // namespace

QString VaultSession::recovery_path(const QString& vault, const QDateTime& kept) {
    return QFileInfo(vault).absoluteFilePath() + recovered_suffix + QLatin1Char('-') +
           kept.toUTC().toString(kept_time_format) + QStringLiteral("Z.tsp");
}

QStringList VaultSession::recovery_files(const QString& vault) {
    // The whole file name, so that "a.tsp" and "a.dat" in one folder keep theirs apart.
    const QFileInfo info(vault);
    const QString prefix = info.fileName() + recovered_suffix;
    std::vector<std::pair<QDateTime, QString>> found;
    for (const QFileInfo& file :
         info.absoluteDir().entryInfoList({prefix + QStringLiteral("*.tsp")}, QDir::Files)) {
        found.emplace_back(kept_time(file, prefix), file.absoluteFilePath());
    }
    // Oldest first by when the changes were kept: copying or touching the files moves their
    // modification times, never their names.
    // Within one millisecond: the plain name, then "-2", "-3", ... "-10".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::make_tuple(a.first, a.second.size(), a.second) <
               std::make_tuple(b.first, b.second.size(), b.second);
    });
    QStringList paths;
    for (const auto& [kept, path] : found)
        paths << path;
    return paths;
}

void VaultSession::discard_recovery(const QString& file, const Done& done) {
    remove_file(file, done);
}

void VaultSession::remove_file(const QString& path, const Done& done) {
    run_off_thread(
        QStringLiteral("Removing recovered changes..."),
        [path] {
            // Under its lock, which goes with it.
            const VaultLock lock(path);
            QFile file(path);
            if (file.exists() && !file.remove())
                throw TaskError(QStringLiteral("The file of recovered changes %1 could not be "
                                               "removed: %2")
                                    .arg(path, file.errorString()));
        },
        [this, done](const Outcome& removed) {
            if (!removed.ok)
                emit log_line(removed.error);
            if (done)
                done(removed);
        });
}

// ---- staged edits --------------------------------------------------------------------------

void VaultSession::stage_edit(const OpenVault& vault, const EntryEdit& edit) {
    if (!vault.is_open())
        return;
    drop_staged_edit(edit.id);
    staged_.emplace_back(vault, edit);
}

void VaultSession::drop_staged_edit(EntryId id) {
    staged_.erase(std::remove_if(staged_.begin(), staged_.end(),
                                 [id](const auto& staged) { return staged.second.id == id; }),
                  staged_.end());
}

int VaultSession::apply_staged_edits() {
    const auto staged = std::move(staged_);
    staged_.clear();
    int applied = 0;
    for (const auto& [vault, edit] : staged) {
        // Staged for a vault no longer in memory (a deleted entry fails below, with why).
        if (!vault.is_open())
            continue;
        try {
            const QString cipher_error = change_entry_in_place(edit);
            ++applied;
            if (!cipher_error.isEmpty())
                emit log_line(
                    QStringLiteral("Password re-encryption failed: %1").arg(cipher_error));
        } catch (const TaskError& e) {
            emit log_line(e.text());
        }
    }
    return applied;
}

// ---- the lock ------------------------------------------------------------------------------

void VaultSession::lock(const LockDone& done) {
    if (lock_done_)
        return;
    lock_done_ = done ? done : [](const LockResult&) {};
    // A worker holds the document: the lock runs the moment it ends. Nothing else waits:
    // not the queue, not a question that is open.
    if (running_) {
        lock_waits_for_worker_ = true;
        emit activity_changed();
        return;
    }
    run_lock();
}

void VaultSession::run_lock() {
    ++locks_;
    // Reads asked for before the lock take nothing in.
    for (Job& job : queue_)
        if (job.takes_in)
            job.takes_in->stage = OpenVault::Stage::Ended;
    LockResult result;
    result.edits_applied = apply_staged_edits();
    if (!document_ || !modified_) {
        close_vault();
        end_lock(result);
        return;
    }
    if (public_key_path_.isEmpty()) {
        result.locked = false;
        result.why = QStringLiteral("its unsaved changes cannot be written without a public key");
        end_lock(result);
        return;
    }
    const Locked locked{document_, identity_,
                        document_path_.isEmpty() ? vault_path_ : document_path_, recovered_from_};
    // Closed from here on: every flow and queued operation that started on it finds it closed.
    close_vault();
    write_for_lock(locked, result);
}

void VaultSession::write_for_lock(const Locked& locked, LockResult result) {
    // Written to the file the document came from, never another program's changes unasked.
    // Recovered changes carry an identity no file has, so they always go to their keep.
    WorkerThread* worker =
        new_worker(QStringLiteral("write_password"),
                   {QVariant::fromValue(locked.document), locked.path, public_key_path_});
    worker->context.guard.expected = locked.read;
    worker->context.guard.keep_versions = true;
    connect(worker, &WorkerThread::result_signal, this, &VaultSession::log_line);
    start_worker(worker, QStringLiteral("Writing unsaved changes before the lock..."), false,
                 [this, locked, result](const Outcome& written) mutable {
                     if (written.ok) {
                         result.saved = LockResult::Saved::Written;
                         // Recovered changes now in the vault file: their file has served.
                         if (!locked.recovered_from.isEmpty())
                             remove_file(locked.recovered_from, {});
                         end_lock(result);
                         return;
                     }
                     result.why = written.error;
                     keep_for_lock(locked, result);
                 });
}

void VaultSession::keep_for_lock(const Locked& locked, LockResult result) {
    // Each keep gets a file of its own, named with when it was kept; changes kept earlier are
    // never replaced. Changes taken back in from one are kept anew, and the file they came from
    // goes once they are safe in the new one.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString path = recovery_path(locked.path, now);
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = recovery_path(locked.path, now)
                   .replace(QStringLiteral("Z.tsp"), QStringLiteral("Z-%1.tsp").arg(n));
    WorkerThread* worker =
        new_worker(QStringLiteral("write_password"),
                   {QVariant::fromValue(locked.document), path, public_key_path_});
    worker->context.guard.refuse_existing = true;
    start_worker(worker, QStringLiteral("Keeping unsaved changes before the lock..."), false,
                 [this, locked, result, path](const Outcome& kept) mutable {
                     if (kept.ok) {
                         result.saved = LockResult::Saved::Recovered;
                         result.recovery_file = path;
                         if (!locked.recovered_from.isEmpty())
                             remove_file(locked.recovered_from, {});
                         end_lock(result);
                         return;
                     }
                     // Neither written nor kept: the vault stays open with its changes.
                     replace_document(locked.document);
                     document_path_ = locked.path;
                     recovered_from_ = locked.recovered_from;
                     open_ = true;
                     identity_ = locked.read;
                     set_modified(true);
                     emit state_changed();
                     result.locked = false;
                     result.why =
                         QStringLiteral("its unsaved changes could neither be written (%1) nor "
                                        "kept in %2 (%3)")
                             .arg(result.why, path, kept.error);
                     end_lock(result);
                 });
}

void VaultSession::end_lock(const LockResult& result) {
    const LockDone done = std::move(lock_done_);
    lock_done_ = nullptr;
    if (result.locked) {
        passphrase_.reset();
        keys_->forget();
    }
    if (done)
        done(result);
    emit activity_changed();
}
