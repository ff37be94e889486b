/*
 * Wires the main window's keys once, in the constructor, and keeps no state of its own. Shortcuts
 * either call a panel directly or run a callback from Parts, and WindowKeys takes over the keys
 * that must also work in dialogs. The tab chain and the screen reader texts are set last, on
 * widgets that already exist.
 */
#include "app/WindowKeyboard.h"

#include "app/EntryPanel.h"
#include "app/WindowKeys.h"
#include "prompts/Accessible.h"
#include "views/PasswordListPanel.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>

// The panels and actions are dereferenced right here, so they must be built before this object,
// and the callbacks must be set because they are called without a check.
WindowKeyboard::WindowKeyboard(const Parts& parts) : QObject(parts.window) {
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), parts.window);
    connect(save, &QShortcut::activated, parts.entry_panel, &EntryPanel::press_save);
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), parts.window);
    connect(find, &QShortcut::activated, parts.list_panel, &PasswordListPanel::focus_search);
    // The widget context limits Escape to the moments when the search field itself has focus,
    // leaving it free elsewhere.
    auto* clear_search =
        new QShortcut(QKeySequence(Qt::Key_Escape), parts.list_panel->search_field(), nullptr,
                      nullptr, Qt::WidgetShortcut);
    connect(clear_search, &QShortcut::activated, this, parts.clear_search);
    parts.quit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    parts.exit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    // Ctrl+N: a new entry, typed from its account; Ctrl+E: the selected entry in its editor.
    auto* new_entry = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), parts.window);
    // Parts is captured by value: the reference may be gone by the time the key is pressed, though
    // the widgets must still live.
    connect(new_entry, &QShortcut::activated, this, [parts] {
        parts.main_tab_widget->setCurrentIndex(0);
        parts.entry_panel->focus_account();
    });
    auto* edit_entry = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), parts.window);
    connect(edit_entry, &QShortcut::activated, this, [parts] {
        const QModelIndex row = parts.list_panel->chosen_row();
        // With no entry chosen, Ctrl+E does nothing.
        if (!row.isValid())
            return;
        // The number is handed over before open_entry, so that the dialog about to open can be
        // matched to it.
        parts.edit_entry(parts.list_panel->entry_number_at(row));
        parts.list_panel->open_entry(row);
    });
    // Enter presses the focused button; Ctrl+L locks from the window's dialogs too.
    new WindowKeys(parts.window, parts.lock);
    // Top to bottom through the left panel, then the search row and the list.
    const QList<QWidget*> order =
        parts.entry_panel->tab_order() +
        QList<QWidget*>{parts.list_panel->search_field(), parts.list_panel->status_filter(),
                        parts.list_panel->clear_search_button(), parts.list_panel->table()};
    // setTabOrder links one pair at a time, so A, B, C needs A-B and then B-C, from front to back.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // What a screen reader says about the window's own panes and the list.
    accessible::name_from_labels(parts.window);
    accessible::describe(parts.main_tab_widget, QStringLiteral("Password Management"));
    accessible::describe(parts.info_text, QStringLiteral("Information"),
                         QStringLiteral("The configured password file and keys"));
    accessible::describe(parts.log_text, QStringLiteral("Activity log"),
                         QStringLiteral("What the program did, newest last; it never shows a "
                                        "password"));
    // These keys are not set up here; if they change, this text has to follow.
    accessible::describe(parts.list_panel->table(), QStringLiteral("Password list"),
                         QStringLiteral("Enter opens the selected entry, Ctrl+C copies its "
                                        "password, Ctrl+B its account"));
}
