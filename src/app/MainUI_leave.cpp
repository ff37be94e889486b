// The main window's ways out: the safe exit (settings deleted) and closing the window, each
// saving unsaved changes first when the user says so.
#include "app/MainUI.h"
#include "app/VaultFlows.h"

#include "app/Settings.h"
#include "prompts/Prompts.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

// ---- leaving -----------------------------------------------------------------------------

void MainUI::exit_application() {
    const auto confirm =
        Prompts::question(this, QStringLiteral("Confirm Exit"),
                          QStringLiteral("Are you sure you want to exit the program "
                                         "safely?\n\nNote: To ensure information security, this "
                                         "operation will delete all configuration "
                                         "information!\n\nYou will need to reconfigure the "
                                         "information upon next startup."),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (confirm != QMessageBox::Yes)
        return;
    // The deletion is passed on as a follow-up, so the configuration stays untouched until the
    // flow for unsaved data calls it.
    flows->settle_unsaved(QStringLiteral("Unsaved Data"), [this] { clear_config_and_exit(); });
}

// Deletes the configuration file, then ends the program. A failed deletion is reported but does
// not stop the exit.
void MainUI::clear_config_and_exit() {
    try {
        const QString path = settings::get_config_path();
        // A missing file is no error: remove() would fail on it and bring up the message below.
        if (QFileInfo::exists(path)) {
            QFile file(path);
            // Thrown to reach the handler below, so the user sees the system's reason.
            if (!file.remove())
                throw TaskError(file.errorString());
            log_message(QStringLiteral("Configuration file cleared"));
        }
    } catch (const std::exception& e) {
        Prompts::critical(
            this, QStringLiteral("Error"),
            QStringLiteral("An error occurred while clearing the configuration file: %1")
                .arg(QString::fromStdString(e.what())));
    }
    // The program ends only after a task that still runs has ended.
    session->when_idle([this] {
        // Has to come before quitting, and after the last task, which may still need what the
        // session holds.
        session->forget_everything();
        options.quit_application();
    });
}

// Ignoring the event keeps the window open. The Quit entry ends up here too, and this path leaves
// the configuration file alone.
void MainUI::closeEvent(QCloseEvent* event) {
    if (flows->may_close())
        event->accept();
    else
        event->ignore();
}
