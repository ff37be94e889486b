// The main window's actions on single entries: decrypt, add, add and write, enable or disable,
// delete, reload the list, clear the inputs.
#include "app/MainUI.h"

#include "app/Prompts.h"
#include "vault/WorkerThread.h"
#include "views/DecryptResultDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

bool MainUI::require_document() {
    if (memory_data)
        return true;
    Prompts::warning(this, QStringLiteral("Error"),
                     QStringLiteral("Please read the password file first"));
    status_label->setText(QStringLiteral("Error! Please read the password file first"));
    return false;
}

void MainUI::on_memory_data_updated(const VaultDocument& document) {
    memory_data = document;
    data_modified = true;
    update_window_title();
}

void MainUI::decrypt_text() {
    if (!require_document())
        return;
    const QString index = QString::number(decrypt_index_input->value());
    log_message(QStringLiteral("Starting to decrypt password for index %1...").arg(index));
    decrypt_text_btn->setEnabled(false);
    status_label->setText(QStringLiteral("Decrypting text..."));
    WorkerThread* worker =
        start_task(QStringLiteral("decrypt_text"), {QVariant::fromValue(memory_data), index});
    connect(worker, &WorkerThread::error_signal, this, &MainUI::handle_error);
    connect(worker, &WorkerThread::finished_signal, this, &MainUI::decrypt_text_finished);
    connect(worker, &WorkerThread::decrypt_result_signal, this,
            [this, index](const DecryptResult& result) {
                display_decrypt_result(result, index.toInt());
            });
    worker->start();
}

void MainUI::decrypt_text_finished() {
    decrypt_text_btn->setEnabled(true);
    status_label->setText(QStringLiteral("Text decryption completed"));
    log_message(QStringLiteral("Text decryption completed"));
    load_password_list();
}

void MainUI::display_decrypt_result(const DecryptResult& result, int index) {
    DecryptResult record = result;
    DecryptResultDialog dialog(record, index, this);
    Prompts::of(this).run_dialog(dialog);
    log_message(
        QStringLiteral("Decryption completed: %1").arg(record.value(QStringLiteral("account"))));
}

// The four inputs of a new entry (purpose and remark "---" when empty), or nothing when the
// account or the password is missing (after the warning).
std::optional<QStringList> MainUI::entry_inputs() {
    const QString account = account_input->text();
    const QString password = password_input->text();
    if (account.isEmpty() || password.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Account and password cannot be empty"));
        return std::nullopt;
    }
    const QString purpose =
        purpose_input->text().isEmpty() ? QStringLiteral("---") : purpose_input->text();
    const QString remark =
        remark_input->text().isEmpty() ? QStringLiteral("---") : remark_input->text();
    return QStringList{account, password, purpose, remark};
}

void MainUI::add_password() {
    if (!require_document())
        return;
    const auto inputs = entry_inputs();
    if (!inputs)
        return;
    log_message(QStringLiteral("Starting to add new password..."));
    add_password_btn->setEnabled(false);
    status_label->setText(QStringLiteral("Adding password..."));
    WorkerThread* worker =
        start_task(QStringLiteral("add_password"), {QVariant::fromValue(memory_data), (*inputs)[0],
                                                    (*inputs)[1], (*inputs)[2], (*inputs)[3]});
    connect_common(worker, &MainUI::add_password_finished);
    connect(worker, &WorkerThread::memory_data_signal, this, &MainUI::on_memory_data_updated);
    worker->start();
}

void MainUI::add_password_finished() {
    add_password_btn->setEnabled(true);
    add_and_write_btn->setEnabled(true);
    if (!task_failed(sender())) {
        status_label->setText(QStringLiteral("Password added successfully"));
        log_message(QStringLiteral("Password added successfully"));
    }
    clear_input_fields();
    load_password_list();
}

void MainUI::add_and_write_password() {
    if (!require_document())
        return;
    const auto inputs = entry_inputs();
    if (!inputs)
        return;
    log_message(QStringLiteral("Starting to add new password and write..."));
    add_and_write_btn->setEnabled(false);
    status_label->setText(QStringLiteral("Adding and saving password..."));
    add_and_write_failed = false;
    WorkerThread* worker =
        start_task(QStringLiteral("add_password"), {QVariant::fromValue(memory_data), (*inputs)[0],
                                                    (*inputs)[1], (*inputs)[2], (*inputs)[3]});
    connect_common(worker, &MainUI::add_and_write_step2);
    connect(worker, &WorkerThread::memory_data_signal, this, &MainUI::on_memory_data_updated);
    worker->start();
}

void MainUI::add_and_write_step2() {
    if (task_failed(sender()))
        add_and_write_failed = true;
    if (!memory_data || path_pubs.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Error"),
                         QStringLiteral("No data to write or missing public key"));
        add_and_write_btn->setEnabled(true);
        return;
    }
    log_message(QStringLiteral("Starting to save password file..."));
    status_label->setText(QStringLiteral("Saving password file..."));
    WorkerThread* worker = start_task(QStringLiteral("write_password"),
                                      {QVariant::fromValue(memory_data), path_keys2, path_pubs});
    connect_common(worker, &MainUI::add_and_write_finished);
    connect(worker, &WorkerThread::file_status_signal, this, &MainUI::on_file_status_changed);
    worker->start();
}

void MainUI::add_and_write_finished() {
    if (task_failed(sender()))
        add_and_write_failed = true;
    if (!add_and_write_failed) {
        status_label->setText(QStringLiteral("Password added and written successfully"));
        log_message(QStringLiteral("Password added and written successfully"));
    }
    clear_input_fields();
    if (add_and_write_failed && is_file_decrypted) {
        // The write failed: the vault stays open with its unsaved changes.
        update_file_buttons();
        return;
    }
    data_modified = false;
    update_window_title();
    decrypt_file();
}

void MainUI::manage_password() {
    if (!require_document())
        return;
    const QString index = manage_index_input->text();
    if (index.isEmpty() || enable_combo->currentIndex() == 0) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Please enter index and select action"));
        return;
    }
    const QString action =
        enable_combo->currentIndex() == 1 ? QStringLiteral("1") : QStringLiteral("0");
    log_message(QStringLiteral("Starting to manage password index %1 ...").arg(index));
    manage_password_btn->setEnabled(false);
    status_label->setText(QStringLiteral("Managing password..."));
    WorkerThread* worker = start_task(QStringLiteral("enable_password"),
                                      {QVariant::fromValue(memory_data), index, action});
    connect_common(worker, &MainUI::manage_password_finished);
    connect(worker, &WorkerThread::memory_data_signal, this, &MainUI::on_memory_data_updated);
    worker->start();
}

void MainUI::manage_password_finished() {
    manage_password_btn->setEnabled(true);
    status_label->setText(QStringLiteral("Password management completed"));
    log_message(QStringLiteral("Password management completed"));
    manage_index_input->clear();
    enable_combo->setCurrentIndex(0);
    load_password_list();
}

void MainUI::delete_password() {
    if (!require_document())
        return;
    const QString index = delete_index_input->text();
    if (index.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Please enter the password index to delete"));
        return;
    }
    const auto answer =
        Prompts::question(this, QStringLiteral("Confirm Deletion"),
                          QStringLiteral("Are you sure you want to delete password with index "
                                         "%1?\nNote: This operation is irreversible!")
                              .arg(index),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    log_message(QStringLiteral("Starting to delete password with index %1...").arg(index));
    delete_password_btn->setEnabled(false);
    status_label->setText(QStringLiteral("Deleting password..."));
    WorkerThread* worker =
        start_task(QStringLiteral("delete_password"), {QVariant::fromValue(memory_data), index});
    connect_common(worker, &MainUI::delete_password_finished);
    connect(worker, &WorkerThread::memory_data_signal, this, &MainUI::on_memory_data_updated);
    worker->start();
}

void MainUI::delete_password_finished() {
    delete_password_btn->setEnabled(true);
    status_label->setText(QStringLiteral("Password deletion completed"));
    log_message(QStringLiteral("Password deletion completed"));
    delete_index_input->clear();
    load_password_list();
}

void MainUI::load_password_list() {
    if (!memory_data) {
        status_label->setText(QStringLiteral("Error! Please read the password file first"));
        return;
    }
    log_message(QStringLiteral("Starting to load password list..."));
    status_label->setText(QStringLiteral("Loading password list..."));
    WorkerThread* worker =
        start_task(QStringLiteral("load_password_list"), {QVariant::fromValue(memory_data)});
    connect(worker, &WorkerThread::error_signal, this, &MainUI::handle_error);
    connect(worker, &WorkerThread::finished_signal, this, &MainUI::load_password_finished);
    connect(worker, &WorkerThread::password_list_signal, this, &MainUI::display_password_list);
    worker->start();
}

void MainUI::load_password_finished() {
    status_label->setText(QStringLiteral("Password list loading completed"));
}

void MainUI::clear_input_fields() {
    account_input->clear();
    password_input->clear();
    purpose_input->clear();
    remark_input->clear();
    log_message(QStringLiteral("Input fields cleared"));
}
