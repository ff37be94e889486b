// The main window's vault workflow: settings at start-up, paths, read, save, close, new vault,
// safe exit and window close, and the state shown in buttons and titles.
#include "app/MainUI.h"

#include "app/Prompts.h"
#include "app/Settings.h"
#include "keys/PathConfigDialog.h"
#include "vault/Identity.h"
#include "vault/WorkerThread.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

bool MainUI::task_failed(const QObject* worker) {
    return worker && worker->property("failed").toBool();
}

QString MainUI::unsaved_data_question() {
    return QStringLiteral(
        "Data has been modified but not saved to file. Save now?\n\nSelect \"Yes\" to "
        "save and exit\nSelect \"No\" to exit without saving\nSelect \"Cancel\" to "
        "return to the program");
}

// ---- tasks -------------------------------------------------------------------------------

void MainUI::wait_for_task() {
    if (worker_thread && worker_thread->isRunning()) {
        worker_thread->quit();
        worker_thread->wait();
    }
}

WorkerThread* MainUI::start_task(const QString& task, const QVariantList& args) {
    wait_for_task();
    auto* worker = new WorkerThread(task, args, this);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // A failure is remembered on the worker, so its finish handler can tell.
    connect(worker, &WorkerThread::error_signal, this,
            [worker](const QString&) { worker->setProperty("failed", true); });
    worker_thread = worker;
    return worker;
}

void MainUI::connect_common(WorkerThread* worker, void (MainUI::*finished)()) {
    connect(worker, &WorkerThread::result_signal, this, &MainUI::log_message);
    connect(worker, &WorkerThread::error_signal, this, &MainUI::handle_error);
    connect(worker, &WorkerThread::finished_signal, this, finished);
}

void MainUI::handle_error(const QString& error_msg) {
    log_message(QStringLiteral("Error: %1").arg(error_msg));
    status_label->setText(QStringLiteral("Operation failed"));
    for (QPushButton* b : {decrypt_text_btn, add_password_btn, add_and_write_btn,
                           manage_password_btn, delete_password_btn, generate_password_btn})
        b->setEnabled(true);
    Prompts::critical(this, QStringLiteral("Password Decryption Failed"), error_msg);
}

void MainUI::on_memory_data_received(const VaultDocument& document) {
    memory_data = document;
    data_modified = false;
}

void MainUI::on_file_status_changed(bool decrypted) {
    is_file_decrypted = decrypted;
    update_file_buttons();
}

// ---- settings ----------------------------------------------------------------------------

void MainUI::save_config() {
    try {
        settings::update_config([this](Json& o) {
            o["path_keys2"] = path_keys2.toStdString();
            o["path_pris"] = path_pris.toStdString();
            o["path_pubs"] = path_pubs.toStdString();
        });
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to save configuration file: %1")
                        .arg(QString::fromStdString(e.what())));
    }
}

QString MainUI::load_theme_config() {
    const QString fallback = QStringLiteral("dark_blue.xml");
    try {
        const auto config = settings::read_config();
        if (!config)
            return fallback;
        const auto it = config->find("theme");
        if (it == config->end())
            return fallback;
        return it->is_string() ? QString::fromStdString(it->get<std::string>()) : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

void MainUI::save_theme_config(const QString& theme) {
    try {
        settings::update_config([&theme](Json& o) { o["theme"] = theme.toStdString(); });
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to save theme configuration: %1")
                        .arg(QString::fromStdString(e.what())));
    }
}

std::optional<Json> MainUI::load_column_widths_config() {
    try {
        const auto config = settings::read_config();
        if (!config || !config->contains("column_widths"))
            return std::nullopt;
        return (*config)["column_widths"];
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to load column width configuration: %1")
                        .arg(QString::fromStdString(e.what())));
        return std::nullopt;
    }
}

void MainUI::save_column_widths_config(const Json& widths) {
    try {
        settings::update_config([&widths](Json& o) { o["column_widths"] = widths; });
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to save column width configuration: %1")
                        .arg(QString::fromStdString(e.what())));
    }
}

void MainUI::show_invalid_paths_warning(const QString& invalid_list) {
    Prompts::warning(
        this, QStringLiteral("Warning"),
        QStringLiteral(
            "The following configuration file paths do not exist and have been cleared:\n\n%1\n\n"
            "Please reconfigure the file paths.")
            .arg(invalid_list));
}

void MainUI::load_config() {
    path_keys2.clear();
    path_pris.clear();
    path_pubs.clear();
    try {
        if (const auto config = settings::read_config()) {
            path_keys2 = settings::text_member(*config, "path_keys2");
            path_pris = settings::text_member(*config, "path_pris");
            path_pubs = settings::text_member(*config, "path_pubs");
        } else {
            log_message(
                QStringLiteral("Configuration file not found, using default configuration"));
        }
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to load configuration file: %1")
                        .arg(QString::fromStdString(e.what())));
    }
    QStringList invalid;
    auto check = [&invalid](QString& path, const QString& label) {
        if (!path.isEmpty() && !QFileInfo::exists(path)) {
            invalid << label.arg(path);
            path.clear();
        }
    };
    check(path_keys2, QStringLiteral("Encrypted file: %1"));
    check(path_pris, QStringLiteral("Private key file: %1"));
    check(path_pubs, QStringLiteral("Public key file: %1"));
    if (!invalid.isEmpty())
        save_config();

    info_text->setPlainText(
        QStringLiteral(
            "Configuration loaded successfully:\nEncrypted file: %1\nPrivate key path: %2 "
            "(Length: Verifying...)\nPublic key path: %3 (Length: Verifying...)\n")
            .arg(path_keys2, path_pris, path_pubs));
    status_label->setText(QStringLiteral("Configuration loaded successfully"));
    log_message(QStringLiteral("Configuration loaded successfully"));
    update_password_list_title();

    if (!invalid.isEmpty()) {
        const QString list = invalid.join(QLatin1Char('\n'));
        log_message(
            QStringLiteral(
                "The following configuration file paths do not exist and have been cleared: %1")
                .arg(list));
        QTimer::singleShot(100, this, [this, list] { show_invalid_paths_warning(list); });
    }
    if (should_show_guide())
        QTimer::singleShot(100, this, &MainUI::show_config_not_found_message);
    else if (path_keys2.isEmpty() || path_pris.isEmpty())
        QTimer::singleShot(100, this, &MainUI::auto_show_config_dialog);
    check_file_status();
    if (!path_pris.isEmpty() && !path_pubs.isEmpty())
        start_verify_keys();
}

// ---- derived state -----------------------------------------------------------------------

void MainUI::check_file_status() {
    // Whether the vault file exists does not change the answer: a document in memory counts.
    is_file_decrypted = memory_data != nullptr;
    update_file_buttons();
}

void MainUI::update_file_buttons() {
    const bool vault_exists = !path_keys2.isEmpty() && QFileInfo::exists(path_keys2);
    decrypt_file_btn->setEnabled(vault_exists && !is_file_decrypted);
    encrypt_file_btn->setEnabled(is_file_decrypted && !path_pubs.isEmpty());
    for (QPushButton* b : {clear_data_btn, refresh_password_btn, decrypt_text_btn, add_password_btn,
                           add_and_write_btn, manage_password_btn, delete_password_btn})
        b->setEnabled(is_file_decrypted);
}

void MainUI::update_password_list_title() {
    if (path_keys2.isEmpty()) {
        password_list_group->setTitle(QStringLiteral("Password List"));
        return;
    }
    const QString name = VornikClass::file_get(path_keys2).name;
    password_list_group->setTitle(is_file_decrypted
                                      ? QStringLiteral("Password List (%1)").arg(name)
                                      : QStringLiteral("Password List (%1) - Not Read").arg(name));
}

void MainUI::update_window_title() {
    setWindowTitle(identity::title_text() +
                   (data_modified ? QStringLiteral(" - [Unsaved]") : QString()));
}

void MainUI::append_info(const QString& text) {
    append_plain(info_text, text);
}

void MainUI::update_key_info(const QString& text) {
    QStringList lines = info_text->toPlainText().split(QLatin1Char('\n'));
    lines = lines.mid(0, std::max(0, lines.size() - 3));
    lines += text.split(QLatin1Char('\n'));
    info_text->setPlainText(lines.join(QLatin1Char('\n')));
}

void MainUI::start_verify_keys() {
    WorkerThread* worker = start_task(QStringLiteral("verify_keys"), {path_pris, path_pubs});
    connect(worker, &WorkerThread::result_signal, this, &MainUI::update_key_info);
    worker->start();
}

// ---- paths -------------------------------------------------------------------------------

void MainUI::auto_show_config_dialog() {
    PathConfigDialog dialog(path_keys2, path_pris, path_pubs, this, is_file_decrypted);
    if (Prompts::of(this).run_dialog(dialog) != QDialog::Accepted)
        return;
    std::tie(path_keys2, path_pris, path_pubs) = dialog.get_paths();
    save_config();
    append_info(
        QStringLiteral(
            "Configuration updated successfully:\nEncrypted file: %1\nPrivate key path: %2\n"
            "Public key path: %3\n")
            .arg(path_keys2, path_pris, path_pubs));
    log_message(QStringLiteral("Configuration updated successfully"));
    update_file_buttons();
    update_password_list_title();
    if (!path_pris.isEmpty() && !path_pubs.isEmpty())
        start_verify_keys();
}

void MainUI::configure_paths() {
    PathConfigDialog dialog(path_keys2, path_pris, path_pubs, this, is_file_decrypted);
    if (Prompts::of(this).run_dialog(dialog) != QDialog::Accepted)
        return;
    const auto [keys2, pris, pubs] = dialog.get_paths();
    path_pris = pris;
    path_pubs = pubs;
    if (is_file_decrypted) {
        append_info(
            QStringLiteral("Configuration updated:\nPrivate key path: %1\nPublic key path: %2")
                .arg(pris, pubs));
    } else {
        path_keys2 = keys2;
        append_info(QStringLiteral("Configuration updated:\nEncrypted file: %1\nPrivate key path: "
                                   "%2\nPublic key path: %3")
                        .arg(keys2, pris, pubs));
    }
    const QString passphrase = dialog.get_passphrase();
    custom_passphrase = passphrase.isEmpty() ? std::nullopt : std::optional<QString>(passphrase);
    log_message(QStringLiteral("Configuration updated"));
    save_config();
    update_password_list_title();
    update_file_buttons();
    if (!path_pris.isEmpty() && !path_pubs.isEmpty())
        start_verify_keys();
}

// ---- read, save, close -------------------------------------------------------------------

void MainUI::decrypt_file() {
    if (path_keys2.isEmpty() || path_pris.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Error"),
                         QStringLiteral("Please configure file paths first"));
        return;
    }
    if (!QFileInfo::exists(path_keys2)) {
        Prompts::warning(this, QStringLiteral("Error"),
                         QStringLiteral("Password file does not exist"));
        return;
    }
    if (worker_thread && worker_thread->isRunning()) {
        Prompts::question(this, QStringLiteral("Thread Running"),
                          QStringLiteral("Initial operation is in progress, passwords will be read "
                                         "automatically after completion"),
                          QMessageBox::Yes, QMessageBox::Yes);
        wait_for_task();
    }
    log_message(QStringLiteral("Starting to read password file..."));
    status_label->setText(QStringLiteral("Reading password file..."));
    decrypt_file_btn->setEnabled(false);
    encrypt_file_btn->setEnabled(false);
    WorkerThread* worker =
        start_task(QStringLiteral("read_password"),
                   {path_keys2, path_pris, custom_passphrase.value_or(QString())});
    connect_common(worker, &MainUI::decrypt_file_finished);
    connect(worker, &WorkerThread::file_status_signal, this, &MainUI::on_file_status_changed);
    connect(worker, &WorkerThread::memory_data_signal, this, &MainUI::on_memory_data_received);
    worker->start();
}

void MainUI::decrypt_file_finished() {
    status_label->setText(QStringLiteral("Password file reading completed"));
    log_message(QStringLiteral("Password file reading completed"));
    load_password_list();
    update_file_buttons();
    update_password_list_title();
}

void MainUI::encrypt_file() {
    if (!memory_data || path_pubs.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Error"),
                         QStringLiteral("No data to write or missing public key"));
        return;
    }
    log_message(QStringLiteral("Starting to save password file..."));
    status_label->setText(QStringLiteral("Saving password file..."));
    encrypt_file_btn->setEnabled(false);
    add_password_btn->setEnabled(false);
    add_and_write_btn->setEnabled(false);
    WorkerThread* worker = start_task(QStringLiteral("write_password"),
                                      {QVariant::fromValue(memory_data), path_keys2, path_pubs});
    connect_common(worker, &MainUI::encrypt_file_finished);
    connect(worker, &WorkerThread::file_status_signal, this, &MainUI::on_file_status_changed);
    worker->start();
}

void MainUI::encrypt_file_finished() {
    if (task_failed(sender())) {
        // Nothing was written: the vault stays open with every change, so nothing is lost.
        status_label->setText(QStringLiteral("Password file writing failed"));
        log_message(QStringLiteral("Password file writing failed, the data stays open in memory"));
        update_file_buttons();
        return;
    }
    status_label->setText(QStringLiteral("Password file writing completed"));
    log_message(QStringLiteral("Password file writing completed"));
    drop_vault();
}

void MainUI::drop_vault() {
    memory_data.reset();
    data_modified = false;
    is_file_decrypted = false;
    clear_password_list();
    update_file_buttons();
    update_window_title();
    update_password_list_title();
}

void MainUI::clear_password_data() {
    const auto answer = Prompts::question(
        this, QStringLiteral("Confirm Close"),
        QStringLiteral("Are you sure you want to close the current password data?\n\nNote: Unsaved "
                       "changes will be lost!\n\n"
                       "If you need to save passwords, please click the Save Passwords button"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    memory_data.reset();
    data_modified = false;
    is_file_decrypted = false;
    clear_password_list();
    update_file_buttons();
    update_window_title();
    log_message(QStringLiteral("Password data closed, ready to read file again"));
    status_label->setText(QStringLiteral("Password data closed"));
    update_password_list_title();
}

// ---- new vault ---------------------------------------------------------------------------

void MainUI::create_new_password_file() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    QString file = Prompts::of(this).save_file(
        this, QStringLiteral("Create New Password File"),
        VornikClass::get_desktop() + QStringLiteral("/New-Password-File-%1.tsp").arg(stamp),
        QStringLiteral("Tessarin Files (*.tsp)"));
    if (file.isEmpty())
        return;
    if (!file.endsWith(QLatin1String(".tsp")))
        file += QStringLiteral(".tsp");

    if (path_pris.isEmpty() || path_pubs.isEmpty()) {
        PathConfigDialog dialog(file, path_pris, path_pubs, this, is_file_decrypted);
        if (Prompts::of(this).run_dialog(dialog) != QDialog::Accepted) {
            Prompts::warning(
                this, QStringLiteral("Error"),
                QStringLiteral("Missing key file paths, unable to create password file"));
            return;
        }
        const auto [chosen, pris, pubs] = dialog.get_paths();
        Q_UNUSED(chosen);
        path_pris = pris;
        path_pubs = pubs;
        save_config();
        append_info(QStringLiteral("Configuration updated:\nEncrypted file: %1\nPrivate key path: "
                                   "%2\nPublic key path: %3")
                        .arg(file, path_pris, path_pubs));
        log_message(QStringLiteral("Configuration updated"));
        start_verify_keys();
    }

    const auto answer = Prompts::question(
        this, QStringLiteral("Confirm Creation"),
        QStringLiteral("Are you sure you want to create a new password file?\nFile path: %1\n"
                       "This will overwrite existing file if it exists.")
            .arg(file),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    log_message(QStringLiteral("Starting to create new password file: %1").arg(file));
    status_label->setText(QStringLiteral("Creating new password file..."));
    decrypt_file_btn->setEnabled(false);
    if (!is_file_decrypted) {
        path_keys2 = file;
        save_config();
    }
    WorkerThread* worker =
        start_task(QStringLiteral("create_new_password_file"), {file, path_pubs});
    connect_common(worker, &MainUI::create_new_password_file_finished);
    connect(worker, &WorkerThread::file_status_signal, this, &MainUI::on_file_status_changed);
    connect(worker, &WorkerThread::memory_data_signal, this, &MainUI::on_memory_data_received);
    worker->start();
}

void MainUI::create_new_password_file_finished() {
    status_label->setText(QStringLiteral("New password file creation completed"));
    log_message(QStringLiteral("New password file creation completed"));
    load_password_list();
    update_password_list_title();
    update_file_buttons();
}

// ---- leaving -----------------------------------------------------------------------------

// Writes the open document, then runs `then` only when the write succeeded; after a failed
// write the program stays open with the document (the error box has said why).
void MainUI::save_before_leaving(const std::function<void()>& then) {
    log_message(QStringLiteral("Writing data..."));
    WorkerThread* worker = start_task(QStringLiteral("write_password"),
                                      {QVariant::fromValue(memory_data), path_keys2, path_pubs});
    connect(worker, &WorkerThread::result_signal, this, &MainUI::log_message);
    connect(worker, &WorkerThread::error_signal, this, &MainUI::handle_error);
    connect(worker, &WorkerThread::finished_signal, this, [this, worker, then] {
        if (task_failed(worker)) {
            status_label->setText(QStringLiteral("Password file writing failed"));
            log_message(QStringLiteral(
                "The password file could not be written; the program stays open with your data"));
            return;
        }
        then();
    });
    worker->start();
}

void MainUI::exit_application() {
    const auto confirm =
        Prompts::question(this, QStringLiteral("Confirm Exit"),
                          QStringLiteral("Are you sure you want to exit the program "
                                         "safely?\n\nNote: To ensure information security, this "
                                         "operation will delete all configuration "
                                         "information!\n\nYou will need to reconfigure the "
                                         "information upon next startup."),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (confirm != QMessageBox::Yes)
        return;
    if (data_modified) {
        const auto answer = Prompts::question(
            this, QStringLiteral("Unsaved Data"), unsaved_data_question(),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            if (memory_data && !path_pubs.isEmpty()) {
                save_before_leaving([this] { clear_config_and_exit(); });
                return;
            }
            Prompts::warning(
                this, QStringLiteral("Error"),
                QStringLiteral("Missing necessary data or public key, unable to write file"));
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    clear_config_and_exit();
}

void MainUI::clear_config_and_exit() {
    try {
        const QString path = settings::get_config_path();
        if (QFileInfo::exists(path)) {
            QFile file(path);
            if (!file.remove())
                throw TaskError(file.errorString());
            log_message(QStringLiteral("Configuration file cleared"));
        }
    } catch (const std::exception& e) {
        Prompts::critical(
            this, QStringLiteral("Error"),
            QStringLiteral("An error occurred while clearing the configuration file: %1")
                .arg(QString::fromStdString(e.what())));
    }
    path_keys2.clear();
    path_pris.clear();
    path_pubs.clear();
    memory_data.reset();
    data_modified = false;
    wait_for_task();
    options.quit_application();
}

void MainUI::closeEvent(QCloseEvent* event) {
    if (closing_after_write || !data_modified) {
        wait_for_task();
        event->accept();
        return;
    }
    const auto answer = Prompts::question(
        this, QStringLiteral("Confirm Exit"), unsaved_data_question(),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes && memory_data && !path_pubs.isEmpty()) {
        event->ignore();
        save_before_leaving([this] {
            closing_after_write = true;
            close();
        });
        return;
    }
    if (answer == QMessageBox::Yes || answer == QMessageBox::No) {
        wait_for_task();
        event->accept();
        return;
    }
    event->ignore();
}
