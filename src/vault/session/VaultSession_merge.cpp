// Merging a second copy of the vault into the open one, earlier versions put back, and the
// document read beside what comes in from outside (the rows of an import).
#include "vault/exchange/Merge.h"
#include "vault/session/VaultSession.h"

#include "vault/model/EntryCodec.h"

#include <QFileInfo>

namespace {

// Plans and applies the merge of a second vault file, restores earlier versions, and lends the
// open document to a reading function. plan_merge reads the other file in a worker and hands its
// callback a plan that also records the file's path and identity; apply_merge later takes that
// plan and adds to the document in memory. Their work runs as closures in worker->context.work,
// which hold copies of what they need and not the session. same_file compares canonical paths, so
// links to one file match, while a missing file has an empty path and matches nothing.
bool same_file(const QString& a, const QString& b) {
    const QString real_a = QFileInfo(a).canonicalFilePath();
    return !real_a.isEmpty() && real_a == QFileInfo(b).canonicalFilePath();
}

} // namespace

void VaultSession::plan_merge(const OpenVault& vault, const MergeSource& source,
                              const PlanDone& done) {
    // Filled in by the worker's closure and read by the completion lambda at the end, so both are
    // shared.
    auto plan = std::make_shared<merge::Plan>();
    auto mismatch = std::make_shared<bool>(false);
    run_vault_task(
        vault, QStringLiteral("Reading the file to merge..."),
        [this, source, plan, mismatch] {
            WorkerThread* worker = new_worker(QStringLiteral("run_function"), {});
            // No key path in the source means the vault's own key: path, passphrase and key cache
            // are then the session's. For another key the cache pointer stays null, which keeps
            // that key out of keys_.
            const bool own_key = source.private_key_path.isEmpty();
            const QString key_path = own_key ? private_key_path_ : source.private_key_path;
            const QString passphrase =
                (own_key ? passphrase_ : source.passphrase).value_or(QString());
            std::shared_ptr<KeyCache> keys = own_key ? keys_ : nullptr;
            const VaultDocument target = document_;
            worker->context.work = [=] {
                // A key already loaded in the source is used as it is; key_path then only
                // accompanies the read and the error text.
                const auto key = source.key
                                     ? source.key
                                     : vault_file::private_key_of(keys.get(), key_path, passphrase);
                VaultDocument other;
                FileIdentity read;
                try {
                    // The identity comes from this same read, so it describes the very content
                    // that the plan is made from. A key mismatch is caught apart from other
                    // failures and flagged, for the caller to tell it from an unreadable file.
                    other = vault_file::read_document(source.path, *key, key_path, &read);
                } catch (const vault_file::KeyMismatchError&) {
                    *mismatch = true;
                    throw TaskError(QStringLiteral("The private key %1 does not open %2: it "
                                                   "was sealed for another key pair, or it is "
                                                   "damaged.")
                                        .arg(key_path, source.path));
                }
                *plan = merge::plan(target.get(), other, QFileInfo(source.path).fileName());
                plan->source_path = source.path;
                plan->source_identity = read;
            };
            return worker;
        },
        [done, plan, mismatch](const Outcome& outcome) {
            Outcome o = outcome;
            // Set on a copy, as the outcome passed in is const. The plan is handed on only after
            // success; otherwise the callback gets a null one.
            o.key_mismatch = *mismatch;
            if (done)
                done(o, o.ok ? plan : nullptr);
        });
}

void VaultSession::apply_merge(const OpenVault& vault, std::shared_ptr<const merge::Plan> plan,
                               const Done& done) {
    // Refused like every other operation, in its turn: a vault that ended is closed, and no
    // plan is nothing to merge. Either way the queue goes on after its outcome.
    run_vault_task(
        vault, QStringLiteral("Merging entries..."),
        [this, plan]() -> WorkerThread* {
            if (!plan)
                return nullptr;
            WorkerThread* worker = new_worker(QStringLiteral("run_function"), {});
            const VaultDocument target = document_;
            const size_t before = entry_codec::entry_count(*target);
            // merge::apply works on target, the document the session holds too, so no new document
            // has to be delivered and no handler for one is connected.
            worker->context.work = [worker, target, plan] {
                // Passes on only the result texts, as the worker's signal; the other notices are
                // dropped because the changes are already in target.
                class Forward : public TaskSink {
                public:
                    explicit Forward(WorkerThread& w) : w_(w) {}
                    void result(const QString& text) override { emit w_.result_signal(text); }
                    void memory_data(const VaultDocument&) override {}
                    void file_status(bool) override {}
                    void password_list(const PasswordList&) override {}
                    void decrypt_result(const DecryptResult&) override {}

                private:
                    WorkerThread& w_;
                } sink(*worker);
                merge::apply(sink, target, *plan);
            };
            forward_texts(*worker);
            connect(worker, &WorkerThread::finished_signal, this, [this, worker, plan, before] {
                // Judged by the entry count and not by failed(): 10 entries before and 12 after
                // mark the vault modified even if the worker failed on the way. The identity below
                // asks for more, a merge that did not fail, since the next save relies on it.
                if (!document_ || entry_codec::entry_count(*document_) == before)
                    return;
                set_modified(true);
                // The vault's own file, changed by another program, merged whole: what it
                // holds now is in memory, and the next save may replace it without asking.
                if (!worker->failed() && same_file(plan->source_path, document_path_))
                    identity_ = plan->source_identity;
                load_list(current());
            });
            return worker;
        },
        done, std::nullopt, QStringLiteral("There is nothing to merge"));
}

void VaultSession::read_key_file_once() {
    keys_->read_file_once();
}

void VaultSession::restore_version(const QString& version_path, const Done& done) {
    // run_task and not run_vault_task: the worker gets paths, not the document, so no open vault
    // is needed, and document_ is not replaced here.
    run_task(
        QStringLiteral("Restoring an earlier version..."),
        [this, version_path] {
            WorkerThread* worker = new_worker(
                QStringLiteral("restore_version"),
                {vault_path_, version_path, private_key_path_, passphrase_.value_or(QString())});
            forward_texts(*worker);
            return worker;
        },
        done);
}

void VaultSession::read_off_thread(const OpenVault& vault, const QString& text,
                                   std::function<void(const Vault& document)> work,
                                   const Done& done) {
    run_vault_task(
        vault, text,
        [this, work = std::move(work)] {
            WorkerThread* worker = new_worker(QStringLiteral("run_function"), {});
            // The closure's own copy of the document pointer keeps the document alive while work
            // reads it, even if the session lets go of it. With no document, work is not called
            // and the task simply ends.
            worker->context.work = [work, document = document_] {
                if (document)
                    work(*document);
            };
            return worker;
        },
        done);
}
