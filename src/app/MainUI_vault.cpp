// The main window's vault workflow: settings at start-up, paths, read, save, close, new vault,
// and the state shown in buttons and titles (the safe exit and the window close are in
// MainUI_leave.cpp).
#include "app/MainUI.h"
#include "app/VaultFlows.h"

#include "app/Settings.h"
#include "keys/PathConfigDialog.h"
#include "prompts/Prompts.h"
#include "vault/FileHelpers.h"
#include "vault/Identity.h"
#include "vault/Secrets.h"
#include "vault/WorkerThread.h"

#include <QAction>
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

QString MainUI::unsaved_before_new_file_question() {
    return QStringLiteral(
        "Data has been modified but not saved to file. Save now?\n\nSelect \"Yes\" to "
        "save, then create the new file\nSelect \"No\" to create the new file without "
        "saving\nSelect \"Cancel\" to return to the program");
}

// ---- the session -------------------------------------------------------------------------

void MainUI::init_flows() {
    flows = new VaultFlows(*session, this);
    connect(flows, &VaultFlows::log, this, &MainUI::log_message);
    connect(flows, &VaultFlows::status, this,
            [this](const QString& text) { status_label->setText(text); });
    connect(flows, &VaultFlows::paths_changed, this, &MainUI::save_config);
    connect(flows, &VaultFlows::add_and_write_ended, this, &MainUI::add_and_write_ended);
    connect(flows, &VaultFlows::close_window, this, &QWidget::close);
    connect(flows, &VaultFlows::vault_closed, this, &MainUI::on_vault_closed);
    connect(flows, &VaultFlows::state_changed, this, &MainUI::update_file_buttons);
}

void MainUI::connect_session() {
    connect(session, &VaultSession::log_line, this, &MainUI::log_message);
    connect(session, &VaultSession::status_line, status_label, &QLabel::setText);
    connect(session, &VaultSession::task_error, this, &MainUI::handle_error);
    connect(session, &VaultSession::key_info, this, &MainUI::update_key_info);
    connect(session, &VaultSession::list_ready, this, &MainUI::display_password_list);
    connect(session, &VaultSession::decrypted, this, &MainUI::display_decrypt_result);
    connect(session, &VaultSession::modified_changed, this, &MainUI::update_window_title);
    connect(session, &VaultSession::state_changed, this, [this] {
        update_file_buttons();
        update_password_list_title();
    });
    connect(session, &VaultSession::activity_changed, this, &MainUI::on_activity_changed);
}

// Every action that reads, writes or changes the document waits while a task runs. The flows
// set their own status texts; a task that sends none (the key check, the key import) shows
// what runs in the status line and gives the previous text back when it ends.
void MainUI::on_activity_changed() {
    update_file_buttons();
    if (session->busy()) {
        const QString running = session->background_text();
        if (!running.isEmpty() && status_label->text() != running) {
            if (status_of_task.isEmpty())
                status_before_task = status_label->text();
            status_label->setText(running);
            status_of_task = running;
        }
        return;
    }
    if (!status_of_task.isEmpty() && status_label->text() == status_of_task)
        status_label->setText(status_before_task);
    status_of_task.clear();
    flows->on_idle();
}

void MainUI::handle_error(const QString& error_msg) {
    log_message(QStringLiteral("Error: %1").arg(error_msg));
    status_label->setText(QStringLiteral("Operation failed"));
    update_file_buttons();
    Prompts::critical(this, QStringLiteral("Password Decryption Failed"), error_msg);
}

// ---- settings ----------------------------------------------------------------------------

void MainUI::save_config() {
    try {
        settings::save_paths(
            {session->vault_path(), session->private_key_path(), session->public_key_path()});
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to save configuration file: %1")
                        .arg(QString::fromStdString(e.what())));
    }
}

QString MainUI::load_theme_config() {
    return settings::theme();
}

void MainUI::save_theme_config(const QString& theme) {
    try {
        settings::save_theme(theme);
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to save theme configuration: %1")
                        .arg(QString::fromStdString(e.what())));
    }
}

std::optional<Json> MainUI::load_column_widths_config() {
    try {
        return settings::column_widths();
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to load column width configuration: %1")
                        .arg(QString::fromStdString(e.what())));
        return std::nullopt;
    }
}

void MainUI::save_column_widths_config(const Json& widths) {
    try {
        settings::save_column_widths(widths);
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
    QString path_keys2;
    QString path_pris;
    QString path_pubs;
    try {
        if (const auto saved = settings::paths()) {
            path_keys2 = saved->vault;
            path_pris = saved->private_key;
            path_pubs = saved->public_key;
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
    session->set_paths(path_keys2, path_pris, path_pubs);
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
    update_file_buttons();
}

void MainUI::update_file_buttons() {
    const bool idle = !session->busy();
    const bool open = session->is_open();
    const QString& vault = session->vault_path();
    const bool vault_exists = !vault.isEmpty() && QFileInfo::exists(vault);
    // Read may be asked for during the key check: it asks "Thread Running" and reads after it.
    decrypt_file_btn->setEnabled(!session->document_work_pending() && vault_exists && !open);
    encrypt_file_btn->setEnabled(idle && open && !session->public_key_path().isEmpty());
    for (QPushButton* b : {clear_data_btn, refresh_password_btn, decrypt_text_btn, add_password_btn,
                           add_and_write_btn, manage_password_btn, delete_password_btn})
        b->setEnabled(idle && open);
    for (QAction* a : {configure_paths_action, new_file_action})
        if (a)
            a->setEnabled(idle);
    for (QAction* a : {import_csv_action, export_csv_action})
        if (a)
            a->setEnabled(idle && open);
}

void MainUI::update_password_list_title() {
    const QString& vault = session->vault_path();
    if (vault.isEmpty()) {
        password_list_group->setTitle(QStringLiteral("Password List"));
        return;
    }
    const QString name = split_path(vault).name;
    password_list_group->setTitle(session->is_open()
                                      ? QStringLiteral("Password List (%1)").arg(name)
                                      : QStringLiteral("Password List (%1) - Not Read").arg(name));
}

void MainUI::update_window_title() {
    setWindowTitle(identity::title_text() +
                   (session->modified() ? QStringLiteral(" - [Unsaved]") : QString()));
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
    session->verify_keys();
}

// ---- paths -------------------------------------------------------------------------------

void MainUI::take_dialog_passphrase(const QString& passphrase) {
    session->set_passphrase(passphrase.isEmpty() ? std::nullopt
                                                 : std::optional<QString>(passphrase));
}

// Opens whatever runs (the start-up key check may): the dialog touches no document, and a key
// check it starts waits for the one running.
void MainUI::auto_show_config_dialog() {
    PathConfigDialog dialog(session->vault_path(), session->private_key_path(),
                            session->public_key_path(), this, session->is_open());
    if (Prompts::of(this).run_dialog(dialog) != QDialog::Accepted)
        return;
    const auto [keys2, pris, pubs] = dialog.get_paths();
    take_dialog_passphrase(dialog.get_passphrase());
    session->set_paths(keys2, pris, pubs);
    save_config();
    append_info(
        QStringLiteral(
            "Configuration updated successfully:\nEncrypted file: %1\nPrivate key path: %2\n"
            "Public key path: %3\n")
            .arg(keys2, pris, pubs));
    log_message(QStringLiteral("Configuration updated successfully"));
    update_file_buttons();
    update_password_list_title();
    if (!pris.isEmpty() && !pubs.isEmpty())
        start_verify_keys();
}

void MainUI::configure_paths() {
    if (session->busy())
        return;
    PathConfigDialog dialog(session->vault_path(), session->private_key_path(),
                            session->public_key_path(), this, session->is_open());
    if (Prompts::of(this).run_dialog(dialog) != QDialog::Accepted)
        return;
    const auto [keys2, pris, pubs] = dialog.get_paths();
    if (session->is_open()) {
        session->set_paths(session->vault_path(), pris, pubs);
        append_info(
            QStringLiteral("Configuration updated:\nPrivate key path: %1\nPublic key path: %2")
                .arg(pris, pubs));
    } else {
        session->set_paths(keys2, pris, pubs);
        append_info(QStringLiteral("Configuration updated:\nEncrypted file: %1\nPrivate key path: "
                                   "%2\nPublic key path: %3")
                        .arg(keys2, pris, pubs));
    }
    take_dialog_passphrase(dialog.get_passphrase());
    log_message(QStringLiteral("Configuration updated"));
    save_config();
    update_password_list_title();
    update_file_buttons();
    if (!pris.isEmpty() && !pubs.isEmpty())
        start_verify_keys();
}

// ---- read, save, close -------------------------------------------------------------------

void MainUI::decrypt_file() {
    read_vault_file(true);
}

void MainUI::read_vault_file(bool ask_when_busy) {
    if (session->vault_path().isEmpty() || session->private_key_path().isEmpty()) {
        Prompts::warning(this, QStringLiteral("Error"),
                         QStringLiteral("Please configure file paths first"));
        return;
    }
    if (!QFileInfo::exists(session->vault_path())) {
        Prompts::warning(this, QStringLiteral("Error"),
                         QStringLiteral("Password file does not exist"));
        return;
    }
    if (!ask_passphrase_after_lock())
        return;
    if (ask_when_busy && session->busy())
        Prompts::question(this, QStringLiteral("Thread Running"),
                          QStringLiteral("Initial operation is in progress, passwords will be read "
                                         "automatically after completion"),
                          QMessageBox::Yes, QMessageBox::Yes);
    // Queued behind a running task; the window goes on at once, "Read" disabled meanwhile.
    session->read();
    update_file_buttons();
}

void MainUI::encrypt_file() {
    flows->save();
}

void MainUI::drop_vault() {
    session->close_vault();
    on_vault_closed();
}

void MainUI::on_vault_closed() {
    clear_password_list();
    // A new entry's inputs belong to the vault that was open.
    clear_entry_inputs();
    update_file_buttons();
    update_window_title();
    update_password_list_title();
    // The list's and dialogs' texts were laid out on this thread's stack.
    secrets::wipe_unused_stack();
}

void MainUI::clear_password_data() {
    flows->close();
}

// ---- new vault ---------------------------------------------------------------------------

void MainUI::create_new_password_file() {
    if (session->busy())
        return;
    start_new_vault();
}

void MainUI::create_new_password_file_when_idle() {
    if (!session->busy()) {
        start_new_vault();
        return;
    }
    log_message(QStringLiteral("New Password File opens when the running task has ended"));
    session->when_idle([this] { start_new_vault(); });
}

void MainUI::start_new_vault() {
    if (session->modified()) {
        const auto answer = Prompts::question(
            this, QStringLiteral("Unsaved Data"), unsaved_before_new_file_question(),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel ||
            (answer != QMessageBox::Yes && answer != QMessageBox::No))
            return;
        if (answer == QMessageBox::Yes) {
            if (!session->can_write()) {
                Prompts::warning(
                    this, QStringLiteral("Error"),
                    QStringLiteral("Missing necessary data or public key, unable to write file"));
                return;
            }
            flows->save([this](bool written) {
                if (written)
                    choose_new_password_file();
            });
            return;
        }
    }
    choose_new_password_file();
}

void MainUI::choose_new_password_file() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"));
    QString file = Prompts::of(this).save_file(
        this, QStringLiteral("Create New Password File"),
        desktop_folder() + QStringLiteral("/New-Password-File-%1.tsp").arg(stamp),
        QStringLiteral("Tessarin Files (*.tsp)"));
    if (file.isEmpty())
        return;
    if (!file.endsWith(QLatin1String(".tsp")))
        file += QStringLiteral(".tsp");

    if (session->private_key_path().isEmpty() || session->public_key_path().isEmpty()) {
        PathConfigDialog dialog(file, session->private_key_path(), session->public_key_path(), this,
                                session->is_open());
        if (Prompts::of(this).run_dialog(dialog) != QDialog::Accepted) {
            Prompts::warning(
                this, QStringLiteral("Error"),
                QStringLiteral("Missing key file paths, unable to create password file"));
            return;
        }
        const auto [chosen, pris, pubs] = dialog.get_paths();
        // The vault file picked in the dialog is the one to create.
        if (!chosen.isEmpty())
            file =
                chosen.endsWith(QLatin1String(".tsp")) ? chosen : chosen + QStringLiteral(".tsp");
        take_dialog_passphrase(dialog.get_passphrase());
        session->set_paths(session->vault_path(), pris, pubs);
        save_config();
        append_info(QStringLiteral("Configuration updated:\nEncrypted file: %1\nPrivate key path: "
                                   "%2\nPublic key path: %3")
                        .arg(file, pris, pubs));
        log_message(QStringLiteral("Configuration updated"));
        start_verify_keys();
    }

    QString confirm = QStringLiteral("Are you sure you want to create a new password file?\nFile "
                                     "path: %1\nThis will overwrite existing file if it exists.")
                          .arg(file);
    if (QFileInfo::exists(file))
        confirm += QStringLiteral("\n\nA file already exists at this path. If it is a password "
                                  "file, it will be replaced by a new, empty one and every "
                                  "password in it will be lost.");
    const auto answer = Prompts::question(this, QStringLiteral("Confirm Creation"), confirm,
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    log_message(QStringLiteral("Starting to create new password file: %1").arg(file));
    status_label->setText(QStringLiteral("Creating new password file..."));
    if (!session->is_open()) {
        session->set_vault_path(file);
        save_config();
    }
    session->create(file, [this](bool) { create_new_password_file_finished(); });
}

void MainUI::create_new_password_file_finished() {
    status_label->setText(QStringLiteral("New password file creation completed"));
    log_message(QStringLiteral("New password file creation completed"));
    load_password_list();
    update_password_list_title();
    update_file_buttons();
}
