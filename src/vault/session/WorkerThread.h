#pragma once

#include "vault/exchange/Csv.h"
#include "vault/file/VaultFile.h"
#include "vault/model/VaultDocument.h"

#include <QThread>
#include <QVariantList>
#include <atomic>
#include <functional>

// Runs one vault task away from the interface thread and reports through signals; always
// ends with finished_signal. Created per task, started once, never restarted.
class WorkerThread : public QThread, private TaskSink {
    Q_OBJECT
public:
    WorkerThread(const QString& task, const QVariantList& args, QObject* parent = nullptr);
    ~WorkerThread() override;

    const QString task;
    const QVariantList args;
    // What the owner of the open vault hands to file tasks; set before start.
    struct Context {
        std::shared_ptr<KeyCache> keys;
        vault_file::WriteGuard guard;
        // read_password also sends the password list, made in the same pass as the document,
        // on password_list_signal after the file status (when the document's list allows).
        bool list_with_read = false;
        // import_rows: the rows of a file, and whether rows the vault holds are imported too.
        std::shared_ptr<const std::vector<csv::Entry>> rows;
        bool allow_duplicates = false;
        // run_function: the work itself (it touches no document).
        std::function<void()> work;
    };
    Context context;
    // How the task ended; read once the task has finished. failed(): error_signal or
    // vault_changed_signal was sent, with error_text(); changed_on_disk(): the latter.
    bool failed() const { return failed_.load(); }
    bool changed_on_disk() const { return changed_on_disk_.load(); }
    // The private key would not open with the passphrase given.
    bool wrong_passphrase() const { return wrong_passphrase_.load(); }
    QString error_text() const;

signals:
    void result_signal(const QString& text);
    void error_signal(const QString& text);
    void finished_signal();
    void password_list_signal(const PasswordList& list);
    void decrypt_result_signal(const DecryptResult& result);
    void file_status_signal(bool decrypted);
    void memory_data_signal(const VaultDocument& document);
    // What the vault file held when the task read or wrote it.
    void file_identity_signal(const FileIdentity& identity);
    // A write found the file changed by another program and wrote nothing; sent instead of
    // error_signal.
    void vault_changed_signal(const QString& text);

protected:
    void run() override;

private:
    void run_task();
    void fail(const QString& text);
    std::atomic<bool> failed_{false};
    std::atomic<bool> changed_on_disk_{false};
    std::atomic<bool> wrong_passphrase_{false};
    QString error_; // written by the task before failed_ is set
    QString text_arg(int i) const;
    VaultDocument document_arg(int i) const;

    // Everything the task made before a signal is handed over with it.
    void handing_over() const;
    void result(const QString& text) override {
        handing_over();
        emit result_signal(text);
    }
    void memory_data(const VaultDocument& document) override {
        handing_over();
        emit memory_data_signal(document);
    }
    void file_status(bool decrypted) override {
        handing_over();
        emit file_status_signal(decrypted);
    }
    void password_list(const PasswordList& list) override {
        handing_over();
        emit password_list_signal(list);
    }
    void decrypt_result(const DecryptResult& r) override {
        handing_over();
        emit decrypt_result_signal(r);
    }
    void file_identity(const FileIdentity& id) override {
        handing_over();
        emit file_identity_signal(id);
    }
};

// Registers the payload types of the worker's signals with Qt's meta-type system.
void register_vault_meta_types();
