// The main window and its vault: the session's and the flows' texts wired to the window, the
// settings at start-up, and the state shown in buttons and titles. The flows themselves live in
// VaultFlows.
#include "app/EntryPanel.h"
#include "app/HealthReportFlow.h"
#include "app/MainUI.h"
#include "app/TaskStatusLine.h"
#include "app/VaultFlows.h"

#include "app/Settings.h"
#include "prompts/Prompts.h"
#include "vault/base/FileHelpers.h"
#include "vault/base/Identity.h"
#include "vault/base/Secrets.h"
#include "views/PasswordListPanel.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

// ---- the session -------------------------------------------------------------------------

void MainUI::init_flows() {
    flows = new VaultFlows(*session, this);
    connect(flows, &VaultFlows::log, this, &MainUI::log_message);
    connect(flows, &VaultFlows::status, this,
            [this](const QString& text) { status_label->setText(text); });
    connect(flows, &VaultFlows::info, this, &MainUI::append_info);
    connect(flows, &VaultFlows::paths_changed, this, &MainUI::save_config);
    connect(flows, &VaultFlows::close_window, this, &QWidget::close);
    connect(flows, &VaultFlows::vault_closed, this, &MainUI::on_vault_closed);
    connect(flows, &VaultFlows::state_changed, this, &MainUI::show_vault_state);
    // Another program's write is told (and offered for merge) once this turn has ended.
    connect(session, &VaultSession::changed_outside, flows, &VaultFlows::changed_outside,
            Qt::QueuedConnection);
    session->set_watching(true);
    health_flow = new HealthReportFlow(
        *session, Prompts::of(this), this,
        {[this](int number) { open_entry(number); },
         [this](const QString& line) { log_message(line); },
         [] { return settings::health_old_days(); },
         [this](int days) {
             keep_setting(QStringLiteral("Failed to save health report configuration"),
                          [days] { settings::save_health_old_days(days); });
         }});
}

void MainUI::connect_session() {
    connect(session, &VaultSession::log_line, this, &MainUI::log_message);
    connect(session, &VaultSession::status_line, status_label, &QLabel::setText);
    connect(session, &VaultSession::task_error, this, &MainUI::handle_error);
    connect(session, &VaultSession::key_info, this, &MainUI::update_key_info);
    connect(session, &VaultSession::list_ready, this, &MainUI::display_password_list);
    // One-entry changes reach the list by row; the decrypt field follows the count.
    connect(session, &VaultSession::entry_changed, list_panel, &PasswordListPanel::update_entry);
    connect(session, &VaultSession::entry_added, this, [this](const PasswordListItem& item) {
        list_panel->append_entry(item);
        entry_panel->set_entry_count(list_panel->entry_count());
    });
    connect(session, &VaultSession::entry_removed, this, [this](int number) {
        list_panel->remove_entry(number);
        entry_panel->set_entry_count(list_panel->entry_count());
    });
    connect(session, &VaultSession::decrypted, this, &MainUI::display_decrypt_result);
    connect(session, &VaultSession::modified_changed, this, &MainUI::update_window_title);
    connect(session, &VaultSession::state_changed, this, &MainUI::show_vault_state);
    connect(session, &VaultSession::activity_changed, this, &MainUI::on_activity_changed);
}

// Every action that reads, writes or changes the document waits while a task runs. The flows
// set their own status texts; a task that sends none (the key check, the key import) shows
// what runs in the status line and gives the previous text back when it ends.
void MainUI::on_activity_changed() {
    update_file_buttons();
    if (session->busy()) {
        task_status->running(session->background_text());
        return;
    }
    task_status->idle();
    flows->on_idle();
}

void MainUI::handle_error(const QString& error_msg) {
    log_message(QStringLiteral("Error: %1").arg(error_msg));
    status_label->setText(QStringLiteral("Operation failed"));
    update_file_buttons();
    Prompts::critical(this, QStringLiteral("Password Decryption Failed"), error_msg);
}

// ---- settings ----------------------------------------------------------------------------

void MainUI::keep_setting(const QString& failure, const std::function<void()>& save) {
    try {
        save();
    } catch (const std::exception& e) {
        log_message(QStringLiteral("%1: %2").arg(failure, QString::fromStdString(e.what())));
    }
}

void MainUI::save_config() {
    keep_setting(QStringLiteral("Failed to save configuration file"), [this] {
        settings::save_paths(
            {session->vault_path(), session->private_key_path(), session->public_key_path()});
    });
}

QString MainUI::load_theme_config() {
    return settings::theme();
}

void MainUI::save_theme_config(const QString& theme) {
    keep_setting(QStringLiteral("Failed to save theme configuration"),
                 [&theme] { settings::save_theme(theme); });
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
    keep_setting(QStringLiteral("Failed to save column width configuration"),
                 [&widths] { settings::save_column_widths(widths); });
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

    // The key check opens the private key: for a key known to need its own passphrase it
    // waits until the passphrase is given (the question comes first).
    const bool keys_set = !path_pris.isEmpty() && !path_pubs.isEmpty();
    key_check_after_open = keys_set && settings::key_needs_passphrase(path_pris);
    const QString length = !keys_set              ? QString()
                           : key_check_after_open ? QStringLiteral(" (Length: shown once the key "
                                                                   "is opened)")
                                                  : QStringLiteral(" (Length: Verifying...)");
    info_text->setPlainText(QStringLiteral("Configuration loaded successfully:\nEncrypted file: "
                                           "%1\nPrivate key path: %2%4\nPublic key path: %3%4\n")
                                .arg(path_keys2, path_pris, path_pubs, length));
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
    // The question about the update check comes once, at a start without the guide (whose
    // last page asks it), after the path dialog.
    if (should_show_guide())
        QTimer::singleShot(100, this, &MainUI::show_config_not_found_message);
    else if (path_keys2.isEmpty() || path_pris.isEmpty())
        QTimer::singleShot(100, this, [this] {
            flows->show_paths_at_start_up();
            ask_update_consent();
        });
    else
        QTimer::singleShot(100, this, [this] {
            ask_update_consent();
            // The window asks for the passphrase itself, or reads at once.
            flows->unlock_at_start();
        });
    update_file_buttons();
    if (keys_set && !key_check_after_open)
        session->verify_keys();
}

// ---- derived state -----------------------------------------------------------------------

void MainUI::update_file_buttons() {
    const bool idle = !session->busy();
    const bool open = session->is_open();
    const QString& vault = session->vault_path();
    const bool vault_exists = !vault.isEmpty() && QFileInfo::exists(vault);
    // Read may be asked for during the key check: it asks "Thread Running" and reads after it.
    entry_panel->set_state(!session->document_work_pending() && !(flows && flows->reading()) &&
                               vault_exists && !open,
                           idle && open && !session->public_key_path().isEmpty(), idle && open);
    // The menus stay usable while a task runs: their flows wait for it or ask.
    for (QAction* a : {import_csv_action, export_csv_action})
        if (a)
            a->setEnabled(open);
}

void MainUI::show_vault_state() {
    update_file_buttons();
    update_password_list_title();
}

void MainUI::update_password_list_title() {
    const QString& vault = session->vault_path();
    if (vault.isEmpty()) {
        list_panel->setTitle(QStringLiteral("Password List"));
        return;
    }
    const QString name = split_path(vault).name;
    list_panel->setTitle(session->is_open()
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

void MainUI::on_vault_closed() {
    clear_password_list();
    // A new entry's inputs belong to the vault that was open.
    clear_entry_inputs();
    // Text selected in the window stays readable through the selection until it is let go.
    let_go_of_selection();
    update_file_buttons();
    update_window_title();
    update_password_list_title();
    // The list's and dialogs' texts were laid out on this thread's stack.
    secrets::wipe_unused_stack();
}

// ---- the actions of buttons and menus -------------------------------------------------------

void MainUI::configure_paths() {
    flows->configure_paths();
}

void MainUI::encrypt_file() {
    flows->save();
}

void MainUI::clear_password_data() {
    flows->close();
}

void MainUI::create_new_password_file() {
    flows->create_new_file();
}

void MainUI::let_go_of_selection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
}
