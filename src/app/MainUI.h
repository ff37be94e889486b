#pragma once

#include "app/VaultLocker.h"
#include "vault/session/VaultSession.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class ClipboardClearer;
class ClipboardOption;
class HealthReportFlow;
class GuideStatusFile;
class HelpMenu;
class ThemeMenu;
class ToolDialogs;
class QuickCopy;
class TaskStatusLine;
class UpdateCheckWiring;
class VaultFlows;
class QHBoxLayout;
class QLabel;
class QTabWidget;
class QTextEdit;
class PasswordListPanel;
class EntryPanel;
class Prompts;
class QAction;
class QMenu;
class QModelIndex;
struct GuideActions;

// The main window: lays out the widgets and wires them to the flows (VaultFlows), which ask the
// user and run the session (VaultSession), the owner of the vault and its tasks. Its widgets
// are its own: tests and tools find them by object name (name_parts). The implementation is
// split by concern: MainUI_layout.cpp (widgets, log), MainUI_vault.cpp (session, settings,
// buttons and titles), MainUI_leave.cpp (safe exit, window close), MainUI_lock.cpp (lock),
// MainUI_entries.cpp (entry panel), MainUI_list.cpp (table and filter), MainUI_tools.cpp (tool
// menus and themes). What is not layout or wiring has classes of its own: HelpMenu,
// UpdateCheckWiring, ToolDialogs, GuideStatusFile, ClipboardOption, WindowKeyboard,
// ThemeMenu, SecretServiceOption (the keyring provider) and screen_fit.
class MainUI : public QMainWindow {
    Q_OBJECT
public:
    // What tests change about start-up: the real program uses the defaults.
    struct Options {
        bool single_instance_guard = true;
        // The check after start-up (and the question that allows it).
        bool automatic_update_check = true;
        int update_check_delay_ms = 30000;
        // The clock of the window's waits (clipboard clearing, idle lock, update check after
        // start-up); none is the system's. Not taken over: it outlives the window.
        Clock* clock = nullptr;
        Prompts* prompts = nullptr;             // taken over as a child of the window
        std::function<void()> quit_application; // defaults to quitting the Qt application
    };

    MainUI();
    explicit MainUI(Options options);
    ~MainUI() override;

    // The open vault, its paths and its tasks.
    VaultSession* vault() const { return session; }

    // ---- what the buttons and menus start ----
    void configure_paths();
    void decrypt_file();
    void encrypt_file();
    void clear_password_data();
    void create_new_password_file();
    void exit_application();
    void load_password_list();
    void decrypt_text();
    void set_column_widths();
    void change_theme(const QString& theme);
    void check_for_updates();
    void auto_check_for_updates();
    void show_about_info();
    void clear_search_input();
    void on_password_double_clicked(const QModelIndex& index);
    // Leaves for a downloaded installer once its hash matched (the update's last step).
    void download_and_install_update(const QString& url, const QString& sha256);

    // ---- what the window keeps and shows ----
    void log_message(const QString& message);
    void display_password_list(const PasswordList& list);
    void set_password_table_column_widths();
    void apply_theme(const QString& theme);
    void save_config();
    QString load_theme_config();
    std::optional<Json> load_column_widths_config();
    bool should_show_guide();
    // What the first-run guide's buttons start in this window.
    GuideActions guide_actions();
    // A quick-generator record for the length and type the panel shows now.
    QMap<QString, QString> panel_quick_password();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // ---- layout and log (MainUI_layout.cpp) ----
    void init_ui();
    // Names every part the window is made of, for the tests' and the tools' lookups.
    void name_parts();
    void append_info(const QString& text);
    static void append_plain(QTextEdit* edit, const QString& text);
    void refresh_fixed_colours();

    // ---- the session, the flows and the state shown (MainUI_vault.cpp) ----
    void init_flows();
    void connect_session();
    void on_activity_changed();
    void handle_error(const QString& error_msg);
    void load_config();
    // Runs a settings write; a failure is logged as "<failure>: <why>".
    void keep_setting(const QString& failure, const std::function<void()>& save);
    void save_theme_config(const QString& theme);
    void save_column_widths_config(const Json& widths);
    void show_invalid_paths_warning(const QString& invalid_list);
    void update_file_buttons();
    // Buttons and the list's title after the paths, the document or the open state changed.
    void show_vault_state();
    void update_password_list_title();
    void update_window_title();
    void update_key_info(const QString& text);
    // Clears the list, the entry inputs, the buttons and titles of a vault that was closed.
    void on_vault_closed();
    // Clears the X11 selection (middle-click paste) when it is the window's: it may hold text
    // of the vault or a typed password.
    void let_go_of_selection();
    void clear_config_and_exit();

    // ---- entry panel (MainUI_entries.cpp) ----
    void display_decrypt_result(const DecryptResult& result, EntryId id);
    void add_password();
    void add_and_write_password();
    void manage_password();
    void delete_password();
    void clear_input_fields();
    void clear_entry_inputs();

    // ---- list (MainUI_list.cpp) ----
    void clear_password_list();
    void open_entry(int id);
    // ---- first-run guide (MainUI_guide.cpp) ----
    void show_config_not_found_message();
    // ---- updates (MainUI_updates.cpp) ----
    void init_updates();
    void update_and_exit();
    // Asks once, at a start without the guide, while the answer is not known.
    void ask_update_consent();
    // ---- keyboard and clipboard (MainUI_keyboard.cpp) ----
    // Shortcuts, Enter in the add fields, the tab order and the clipboard option.
    void init_keyboard_and_clipboard();
    // ---- the passphrase question (MainUI_unlock.cpp) ----
    void init_unlock();

    // ---- lock (MainUI_lock.cpp) ----
    // File, "Lock" (Ctrl+L), the idle lock of the Tools menu, the desktop's screen lock and sleep.
    void init_lock();
    // Writes unsaved changes (and stays open, saying why, when that fails), then closes the
    // vault and its detail dialogs, forgets the private key and a custom passphrase, and clears
    // the clipboard when it still holds the program's copy.
    void lock_vault(VaultLocker::Reason reason);

    // ---- tools (MainUI_tools.cpp) ----
    void init_tools();
    // True when a key pair was made; the flows carry it into the next path dialog or new vault.
    bool generate_rsa_keys();

    Options options;
    VaultSession* session = nullptr;
    // The flows over several tasks and questions (paths, read, writes, entries, lock, leaving).
    VaultFlows* flows = nullptr;
    // Tools, "Password Health Report".
    HealthReportFlow* health_flow = nullptr;
    UpdateCheckWiring* update_check = nullptr;
    HelpMenu* help = nullptr;
    GuideStatusFile* guide_status_file = nullptr;
    ToolDialogs* tools = nullptr;
    ThemeMenu* themes = nullptr;
    VaultLocker* locker = nullptr;
    ClipboardOption* clipboard_option = nullptr;
    ClipboardClearer* clipboard_clearer = nullptr;
    QuickCopy* quick_copy = nullptr;
    std::unique_ptr<TaskStatusLine> task_status;

    // ---- widgets ----
    QTabWidget* main_tab_widget = nullptr;
    EntryPanel* entry_panel = nullptr;
    PasswordListPanel* list_panel = nullptr;
    QTextEdit* info_text = nullptr;
    QTextEdit* log_text = nullptr;
    QLabel* copyright_label = nullptr;
    QLabel* status_label = nullptr;
    QHBoxLayout* copyright_status_layout = nullptr;
    QAction* configure_paths_action = nullptr;
    QAction* new_file_action = nullptr;
    QAction* import_csv_action = nullptr;
    QAction* export_csv_action = nullptr;
    QAction* versions_action = nullptr;
    QAction* merge_action = nullptr;
    QAction* exit_action = nullptr;
    QAction* quit_action = nullptr;
    QAction* clear_clipboard_action = nullptr;
    QAction* lock_action = nullptr;
    // The start-up key check waits for the key's own passphrase.
    bool key_check_after_open = false;
    // Ctrl+E: the entry whose detail dialog opens in its editor.
    EntryId entry_to_edit;
    QMenu* lock_idle_menu = nullptr;
};
