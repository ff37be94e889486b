// Keyboard shortcuts, the tab order and the clipboard-clearing option of the main window. Each
// shortcut runs the flow its button or menu entry runs.
#include "app/MainUI.h"

#include "app/ClipboardClearer.h"
#include "app/EntryPanel.h"
#include "app/Settings.h"
#include "prompts/Prompts.h"
#include "views/PasswordListPanel.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableView>

void MainUI::init_keyboard_and_clipboard() {
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, entry_panel, &EntryPanel::press_save);
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, list_panel, &PasswordListPanel::focus_search);
    auto* clear_search = new QShortcut(QKeySequence(Qt::Key_Escape), list_panel->search_field(),
                                       nullptr, nullptr, Qt::WidgetShortcut);
    connect(clear_search, &QShortcut::activated, this, &MainUI::clear_search_input);
    exit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Top to bottom through the left panel, then the search row and the list.
    const QList<QWidget*> order =
        entry_panel->tab_order() +
        QList<QWidget*>{list_panel->search_field(), list_panel->status_filter(),
                        list_panel->clear_search_button(), list_panel->table()};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    clipboard_clearer = new ClipboardClearer(this);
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
