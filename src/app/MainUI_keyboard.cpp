// The main window's keyboard (WindowKeyboard), the list's copy keys and the clipboard-clearing
// option.
#include "app/MainUI.h"

#include "app/ClipboardOption.h"
#include "app/QuickCopy.h"
#include "app/WindowKeyboard.h"
#include "prompts/Prompts.h"
#include "views/PasswordListPanel.h"

#include <QAction>
#include <QLabel>

// Connects the keyboard, the list's copy requests and the clipboard option to widgets and actions
// that already exist, so init_ui calls it only after the menus, panes and footer are made. The
// parts are handed over as plain pointers and callbacks. What the helpers report comes back
// through log_message and the status label.
void MainUI::init_keyboard_and_clipboard() {
    WindowKeyboard::Parts parts;
    parts.window = this;
    parts.main_tab_widget = main_tab_widget;
    parts.entry_panel = entry_panel;
    parts.list_panel = list_panel;
    parts.info_text = info_text;
    parts.log_text = log_text;
    parts.quit_action = quit_action;
    parts.exit_action = exit_action;
    parts.clear_search = [this] { clear_search_input(); };
    // Triggers the menu action, so the key takes the same path as the menu and does nothing while
    // the action is disabled.
    parts.lock = [this] { lock_action->trigger(); };
    // Only remembers the entry's id. display_decrypt_result compares it with the entry it shows,
    // opens that one in edit mode and resets the id.
    parts.edit_entry = [this](int number) { entry_to_edit = session->id_at(number); };
    new WindowKeyboard(parts);
    // The list's own keys: Enter opens (entry_opened), Ctrl+C and Ctrl+B copy.
    quick_copy = new QuickCopy(*session, Prompts::of(this), this);
    connect(quick_copy, &QuickCopy::log, this, &MainUI::log_message);
    connect(list_panel, &PasswordListPanel::password_copy_requested, quick_copy,
            &QuickCopy::copy_password);
    connect(list_panel, &PasswordListPanel::account_copy_requested, quick_copy,
            &QuickCopy::copy_account);
    connect(&Prompts::of(this), &Prompts::notice, status_label, &QLabel::setText);
    clipboard_option = new ClipboardOption(
        clear_clipboard_action, Prompts::of(this),
        [this](const QString& line) { log_message(line); },
        [this](const QString& failure, const std::function<void()>& save) {
            keep_setting(failure, save);
        },
        options.clock, this);
    clipboard_clearer = clipboard_option->clearer();
}
