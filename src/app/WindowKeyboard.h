#pragma once

#include <QObject>
#include <functional>

class EntryPanel;
class PasswordListPanel;
class QAction;
class QTabWidget;
class QTextEdit;
class QWidget;

// The main window's keyboard: its shortcuts (each runs the flow its button or menu entry
// runs), the tab order through its panels, and what a screen reader says about its own panes.
class WindowKeyboard : public QObject {
    Q_OBJECT
public:
    struct Parts {
        QWidget* window = nullptr;
        QTabWidget* main_tab_widget = nullptr;
        EntryPanel* entry_panel = nullptr;
        PasswordListPanel* list_panel = nullptr;
        QTextEdit* info_text = nullptr;
        QTextEdit* log_text = nullptr;
        QAction* quit_action = nullptr;
        QAction* exit_action = nullptr;
        std::function<void()> clear_search; // Escape in the search field
        std::function<void()> lock;         // Ctrl+L, from the window's dialogs too
        // Ctrl+E: the entry whose detail dialog opens in its editor.
        std::function<void(int number)> edit_entry;
    };
    explicit WindowKeyboard(const Parts& parts);
};
