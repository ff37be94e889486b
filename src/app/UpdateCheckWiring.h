#pragma once

#include "guide/UpdateController.h"

#include <QObject>
#include <QPointer>
#include <functional>

class Prompts;
class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class Clock;
class ClockTimer;
class QWidget;

// The window's side of the update check: the Help menu's entries, the user's consent (asked
// once, the menu's check mark, the guide's last page), the check after start-up and the
// footer's link to a newer version.
class UpdateCheckWiring : public QObject {
    Q_OBJECT
public:
    struct Needs {
        QWidget* window = nullptr; // the parent of the questions and the link
        std::function<void(const QString&)> log;
        // Runs a settings write; a failure is logged as "<failure>: <why>".
        std::function<void(const QString& failure, const std::function<void()>& save)> keep_setting;
        UpdateController::Window controller_window;
        bool automatic_check = true; // the check after start-up (and the question about it)
        int check_delay_ms = 30000;
        Clock* clock = nullptr; // the wait before the check after start-up (none: the system's)
    };
    UpdateCheckWiring(Prompts& prompts, Needs needs, QObject* parent);

    UpdateController* controller() const { return updates; }
    QAction* consent_action() const { return auto_update_check_action; }
    // The Help menu's update entries, when this build checks for updates.
    void add_actions(QMenu* help_menu);
    // Where the link to a newer version goes, beside the footer's first widget.
    void set_footer(QHBoxLayout* footer) { footer_layout = footer; }
    // Starts the wait for the check after start-up (it runs only with the user's yes).
    void start();

    void check();
    void auto_check();
    // The user's yes or no to the check after start-up, kept in config.json. A yes after the
    // moment has passed checks now.
    void set_consent(bool on);
    // Asks once, at a start without the guide, while the answer is not known.
    void ask_consent();
    // The link's colour follows the theme.
    void refresh_colours();

private:
    void show_update_link(const QString& latest_version);

    Prompts& prompts;
    Needs needs;
    UpdateController* updates = nullptr;
    ClockTimer* auto_check_timer = nullptr;
    bool auto_check_done = false;
    QAction* auto_update_check_action = nullptr;
    QHBoxLayout* footer_layout = nullptr;
    QPointer<QLabel> update_label;
};
