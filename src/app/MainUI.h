#pragma once

#include "app/VaultLocker.h"
#include "vault/VaultSession.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <optional>

class ClipboardClearer;
class QDialog;
class UpdateController;
class VaultFlows;
class QProgressDialog;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTextEdit;
class PasswordFilterProxyModel;
class PasswordStrengthChecker;
class PasswordTableModel;
class Prompts;
class QAction;
class QMenu;
struct GuideActions;

// The main window: shows the open vault and asks the user; the session (VaultSession) owns the
// vault and runs its tasks. Its implementation is split by concern: MainUI_layout.cpp
// (widgets, log), MainUI_vault.cpp (settings, read, save, close, new vault), MainUI_leave.cpp
// (safe exit, window close), MainUI_lock.cpp (lock), MainUI_exchange.cpp (CSV files),
// MainUI_entries.cpp (entry actions), MainUI_list.cpp (table and filter), MainUI_tools.cpp
// (hooks of the tool menus).
class MainUI : public QMainWindow {
    Q_OBJECT
public:
    // What tests change about start-up: the real program uses the defaults.
    struct Options {
        bool single_instance_guard = true;
        bool automatic_update_check = true;
        Prompts* prompts = nullptr;             // taken over as a child of the window
        std::function<void()> quit_application; // defaults to quitting the Qt application
    };

    MainUI();
    explicit MainUI(Options options);
    ~MainUI() override;

    // ---- state ----
    VaultSession* session = nullptr; // the open vault, its paths and its tasks
    PasswordTableModel* password_table_model = nullptr;
    PasswordFilterProxyModel* proxy_model = nullptr;
    std::unique_ptr<PasswordStrengthChecker> password_checker;

    // ---- widgets ----
    QTabWidget* main_tab_widget = nullptr;
    QPushButton* decrypt_file_btn = nullptr;
    QPushButton* encrypt_file_btn = nullptr;
    QPushButton* clear_data_btn = nullptr;
    QPushButton* refresh_password_btn = nullptr;
    QLineEdit* account_input = nullptr;
    QLineEdit* password_input = nullptr;
    QPushButton* generate_random_btn = nullptr;
    QLabel* strength_label = nullptr;
    QProgressBar* strength_bar = nullptr;
    QLabel* strength_status = nullptr;
    QLineEdit* purpose_input = nullptr;
    QLineEdit* remark_input = nullptr;
    QPushButton* clear_input_btn = nullptr;
    QPushButton* add_password_btn = nullptr;
    QPushButton* add_and_write_btn = nullptr;
    QLineEdit* manage_index_input = nullptr;
    QComboBox* enable_combo = nullptr;
    QPushButton* manage_password_btn = nullptr;
    QLineEdit* delete_index_input = nullptr;
    QPushButton* delete_password_btn = nullptr;
    QSpinBox* decrypt_index_input = nullptr;
    QPushButton* decrypt_text_btn = nullptr;
    QSpinBox* password_length_input = nullptr;
    QComboBox* password_type_combo = nullptr;
    QPushButton* generate_password_btn = nullptr;
    QPushButton* advanced_password_btn = nullptr;
    QGroupBox* password_list_group = nullptr;
    QLineEdit* search_input = nullptr;
    QComboBox* status_filter_combo = nullptr;
    QPushButton* clear_search_btn = nullptr;
    QTableView* password_table = nullptr;
    QTextEdit* info_text = nullptr;
    QTextEdit* log_text = nullptr;
    QLabel* copyright_label = nullptr;
    QLabel* status_label = nullptr;
    QHBoxLayout* copyright_status_layout = nullptr;
    QAction* configure_paths_action = nullptr;
    QAction* new_file_action = nullptr;
    QAction* exit_action = nullptr;
    QAction* clear_clipboard_action = nullptr;
    QAction* lock_action = nullptr;
    QMenu* lock_idle_menu = nullptr;

    // ---- layout and log ----
    void init_ui();
    void center_window();
    void fit_to_screen();
    void log_message(const QString& message);
    void clear_search_input();

    // ---- settings and vault workflow ----
    void load_config();
    void save_config();
    QString load_theme_config();
    void save_theme_config(const QString& theme);
    std::optional<Json> load_column_widths_config();
    void save_column_widths_config(const Json& widths);
    void show_invalid_paths_warning(const QString& invalid_list);
    void check_file_status();
    void update_file_buttons();
    void update_password_list_title();
    void update_window_title();
    void update_key_info(const QString& text);
    void auto_show_config_dialog();
    void configure_paths();
    void decrypt_file();
    void encrypt_file();
    void clear_password_data();
    void create_new_password_file();
    // The same, waiting for a running task instead of doing nothing (the first-run guide).
    void create_new_password_file_when_idle();
    void create_new_password_file_finished();
    // The steps of a new vault after the unsaved-data question: file, keys, confirmation.
    void choose_new_password_file();
    void exit_application();
    void clear_config_and_exit();
    void handle_error(const QString& error_msg);

    // ---- entry actions ----
    void decrypt_text();
    void display_decrypt_result(const DecryptResult& result, int index);
    void add_password();
    void add_password_finished(bool ok);
    void add_and_write_password();
    // Add and Write has ended: the inputs are cleared, the vault read back when it was written.
    void add_and_write_ended(bool read_back);
    void manage_password();
    void delete_password();
    void load_password_list();
    void clear_input_fields();
    void clear_entry_inputs();

    // ---- list ----
    void display_password_list(const PasswordList& list);
    void clear_password_list();
    void filter_passwords_by_status(int index);
    void search_passwords(const QString& text);
    void on_password_double_clicked(const QModelIndex& index);
    void set_password_table_column_widths();
    void set_column_widths();
    void set_default_column_widths(int width);

    // ---- first-run guide ----
    QString get_guide_config_path();
    Json load_guide_status();
    void save_guide_status(bool completed = false, bool skipped = false);
    bool should_show_guide();
    void show_config_not_found_message();

    // ---- updates and about ----
    UpdateController* updates = nullptr;
    QLabel* update_label = nullptr;
    void download_and_install_update(const QString& url, const QString& sha256);
    void update_and_exit();
    // The start-up check found a newer version: the footer's link to it.
    void show_update_link(const QString& latest_version);

    // ---- keyboard and clipboard (MainUI_keyboard.cpp) ----
    ClipboardClearer* clipboard_clearer = nullptr;
    // Shortcuts, Enter in the add fields, the tab order and the clipboard option.
    void init_keyboard_and_clipboard();
    // Whether config.json asks to clear the clipboard after a copy (off when missing).
    bool load_clipboard_clearing_config();
    void set_clipboard_clearing(bool on);

    // ---- CSV files (MainUI_exchange.cpp) ----
    QAction* import_csv_action = nullptr;
    QAction* export_csv_action = nullptr;
    void import_csv();
    void export_csv();
    // The preview of a parsed file and, on "Import", the import (the file's rows behind void).
    void preview_import(const QString& file, const std::shared_ptr<void>& parsed);

    // ---- lock (MainUI_lock.cpp) ----
    VaultLocker* locker = nullptr;
    // File, "Lock" (Ctrl+L), the idle lock of the Tools menu, the desktop's screen lock and sleep.
    void init_lock();
    // Writes unsaved changes (and stays open, saying why, when that fails), then closes the
    // vault and its detail dialogs, forgets the private key and a custom passphrase, and clears
    // the clipboard when it still holds the program's copy.
    void lock_vault(VaultLocker::Reason reason);

    // ---- hooks of the tools, guide and update menus ----
    void check_password_strength(const QString& password);
    // A quick-generator record for the length and type the panel shows now.
    QMap<QString, QString> panel_quick_password();
    // What the first-run guide's buttons start in this window.
    GuideActions guide_actions();
    void generate_password();
    void generate_random_for_input();
    void advanced_password_generation();
    void generate_rsa_keys();
    void change_theme(const QString& theme);
    void apply_theme(const QString& theme);
    void show_openurl(const QString& url);
    void init_flows();
    void init_updates();
    void check_for_updates();
    void auto_check_for_updates();
    void show_about_info();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void connect_session();
    void refresh_fixed_colours();
    void on_activity_changed();
    void append_info(const QString& text);
    static void append_plain(QTextEdit* edit, const QString& text);
    void start_verify_keys();
    // Read: the tests of "Read", then the read, queued behind a running task; asks the
    // "Thread Running" question first when asked to.
    void read_vault_file(bool ask_when_busy);
    // New Password File after its busy test.
    void start_new_vault();
    // Closes the vault and clears what showed it.
    void drop_vault();
    // Clears the list, the entry inputs, the buttons and titles of a vault that was closed.
    void on_vault_closed();
    bool require_document();
    // Takes the paths (and the passphrase) a path dialog returned.
    void take_dialog_passphrase(const QString& passphrase);
    static QString unsaved_before_new_file_question();
    std::optional<QStringList> entry_inputs();

    Options options;
    // The flows over several tasks and questions (writing, leaving, Add and Write, closing).
    VaultFlows* flows = nullptr;
    QString status_before_task; // restored when a task that set only the status line ends
    bool locking = false;
    // A lock dropped the passphrase the key needs: "Read" asks for it.
    bool ask_passphrase_to_read = false;
    void finish_lock(VaultLocker::Reason reason);
    bool ask_passphrase_after_lock();
    QString status_of_task;
};
