#pragma once

#include <QObject>
#include <functional>

class QMenu;
class QWidget;

// The Help menu: the help and feedback pages, the keyboard shortcuts, the update entries and
// the About box.
class HelpMenu : public QObject {
    Q_OBJECT
public:
    // `window`: the parent of its boxes; `log`: the activity log.
    HelpMenu(QWidget* window, std::function<void(const QString&)> log, QObject* parent);

    // Fills the menu; `add_update_actions` puts the update entries before About.
    void fill(QMenu* help_menu, const std::function<void(QMenu*)>& add_update_actions);
    void open_url(const QString& url);
    void show_keyboard_help();
    void show_about();

private:
    QWidget* window;
    std::function<void(const QString&)> log;
};
