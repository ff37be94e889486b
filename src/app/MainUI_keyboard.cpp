// Keyboard shortcuts, the tab order and the clipboard-clearing option of the main window. Each
// shortcut runs the flow its button or menu entry runs.
#include "app/MainUI.h"

#include "app/ClipboardClearer.h"
#include "app/EntryPanel.h"
#include "app/QuickCopy.h"
#include "app/Settings.h"
#include "app/WindowKeys.h"
#include "prompts/Accessible.h"
#include "prompts/Prompts.h"
#include "views/PasswordListPanel.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>

void MainUI::init_keyboard_and_clipboard() {
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, entry_panel, &EntryPanel::press_save);
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, list_panel, &PasswordListPanel::focus_search);
    auto* clear_search = new QShortcut(QKeySequence(Qt::Key_Escape), list_panel->search_field(),
                                       nullptr, nullptr, Qt::WidgetShortcut);
    connect(clear_search, &QShortcut::activated, this, &MainUI::clear_search_input);
    quit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    // Ctrl+N: a new entry, typed from its account; Ctrl+E: the selected entry in its editor.
    auto* new_entry = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    connect(new_entry, &QShortcut::activated, this, [this] {
        main_tab_widget->setCurrentIndex(0);
        entry_panel->focus_account();
    });
    auto* edit_entry = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    connect(edit_entry, &QShortcut::activated, this, [this] {
        const QModelIndex row = list_panel->chosen_row();
        if (!row.isValid())
            return;
        entry_to_edit = list_panel->entry_number_at(row);
        list_panel->open_entry(row);
    });
    // Enter presses the focused button; Ctrl+L locks from the window's dialogs too.
    new WindowKeys(this, [this] { lock_action->trigger(); });
    // The list's own keys: Enter opens (entry_opened), Ctrl+C and Ctrl+B copy.
    quick_copy = new QuickCopy(*session, Prompts::of(this), this);
    connect(quick_copy, &QuickCopy::log, this, &MainUI::log_message);
    connect(list_panel, &PasswordListPanel::password_copy_requested, quick_copy,
            &QuickCopy::copy_password);
    connect(list_panel, &PasswordListPanel::account_copy_requested, quick_copy,
            &QuickCopy::copy_account);
    connect(&Prompts::of(this), &Prompts::notice, status_label, &QLabel::setText);
    // Top to bottom through the left panel, then the search row and the list.
    const QList<QWidget*> order =
        entry_panel->tab_order() +
        QList<QWidget*>{list_panel->search_field(), list_panel->status_filter(),
                        list_panel->clear_search_button(), list_panel->table()};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // What a screen reader says about the window's own panes and the list.
    accessible::name_from_labels(this);
    accessible::describe(main_tab_widget, QStringLiteral("Password Management"));
    accessible::describe(info_text, QStringLiteral("Information"),
                         QStringLiteral("The configured password file and keys"));
    accessible::describe(log_text, QStringLiteral("Activity log"),
                         QStringLiteral("What the program did, newest last; it never shows a "
                                        "password"));
    accessible::describe(list_panel->table(), QStringLiteral("Password list"),
                         QStringLiteral("Enter opens the selected entry, Ctrl+C copies its "
                                        "password, Ctrl+B its account"));

    clipboard_clearer = new ClipboardClearer(options.clock, this);
    connect(&Prompts::of(this), &Prompts::text_copied, clipboard_clearer,
            &ClipboardClearer::copied);
    connect(clipboard_clearer, &ClipboardClearer::cleared, this,
            [this] { log_message(QStringLiteral("Clipboard cleared 30 seconds after a copy")); });
    clear_clipboard_action->setCheckable(true);
    const bool on = settings::clear_clipboard();
    clear_clipboard_action->setChecked(on);
    clipboard_clearer->set_enabled(on);
    connect(clear_clipboard_action, &QAction::toggled, this, &MainUI::set_clipboard_clearing);
}

void MainUI::set_clipboard_clearing(bool on) {
    clipboard_clearer->set_enabled(on);
    log_message(on ? QStringLiteral("Clipboard will be cleared 30 seconds after each copy")
                   : QStringLiteral("Clipboard will no longer be cleared after a copy"));
    keep_setting(QStringLiteral("Failed to save clipboard configuration"),
                 [on] { settings::save_clear_clipboard(on); });
}

void MainUI::show_keyboard_help() {
    Prompts::information(
        this, QStringLiteral("Keyboard Shortcuts"),
        QStringLiteral(
            "In the whole window:\n"
            "Ctrl+F  go to the search field (Escape there clears it, Down goes into the list)\n"
            "Ctrl+N  type a new entry (the cursor goes to Account)\n"
            "Ctrl+E  edit the selected entry\n"
            "Ctrl+S  save the vault\n"
            "Ctrl+L  lock the vault (also from the window's dialogs)\n"
            "Ctrl+Q  quit (the settings are kept)\n"
            "Ctrl+Shift+Q  logout and exit safely (the settings are deleted)\n"
            "Alt+F, Alt+T, Alt+H  open the File, Tools and Help menus\n"
            "Enter  press the focused button\n\n"
            "At start:\n"
            "The passphrase field below Read takes the key's passphrase; Enter reads, and the "
            "list then has its first entry selected\n\n"
            "In the password list:\n"
            "Enter  open the selected entry\n"
            "Ctrl+C  copy the selected entry's password\n"
            "Ctrl+B  copy the selected entry's account\n"
            "Tab  leave the list for the next control\n\n"
            "In the fields of \"Add Password\":\n"
            "Enter  add the entry\n"
            "Ctrl+Enter  add the entry and write the vault"));
}
