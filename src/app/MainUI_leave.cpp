// The main window's ways out: the safe exit (settings deleted) and closing the window, each
// saving unsaved changes first when the user says so.
#include "app/MainUI.h"

#include "app/Settings.h"
#include "prompts/Prompts.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

// ---- leaving -----------------------------------------------------------------------------

// Writes the open document, then runs `then` only when the write succeeded; after a failed
// write the program stays open with the document (the error box has said why).
void MainUI::save_before_leaving(const std::function<void()>& then) {
    log_message(QStringLiteral("Writing data..."));
    write_vault([this, then](bool written) {
        if (!written) {
            status_label->setText(QStringLiteral("Password file writing failed"));
            log_message(QStringLiteral(
                "The password file could not be written; the program stays open with your data"));
            return;
        }
        then();
    });
}

// The unsaved-data question of the safe exit and the update. Yes writes first and goes on
// only after a successful write; No goes on at once; Cancel stops.
void MainUI::settle_unsaved_changes(const QString& title, const std::function<void()>& then) {
    if (!session->modified()) {
        then();
        return;
    }
    const auto answer = Prompts::question(this, title, unsaved_data_question(),
                                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                          QMessageBox::Cancel);
    if (answer == QMessageBox::No) {
        then();
        return;
    }
    if (answer != QMessageBox::Yes)
        return;
    if (session->can_write()) {
        save_before_leaving(then);
        return;
    }
    // Nothing can be written: the program stays open with the data rather than lose it.
    Prompts::warning(this, QStringLiteral("Error"),
                     QStringLiteral("Missing necessary data or public key, unable to write file"));
}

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
    settle_unsaved_changes(QStringLiteral("Unsaved Data"), [this] { clear_config_and_exit(); });
}

void MainUI::clear_config_and_exit() {
    try {
        const QString path = settings::get_config_path();
        if (QFileInfo::exists(path)) {
            QFile file(path);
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
        session->forget_everything();
        options.quit_application();
    });
}

void MainUI::closeEvent(QCloseEvent* event) {
    if (session->busy()) {
        // The window closes once the running task has ended (and asks then if needed).
        close_when_idle = true;
        event->ignore();
        return;
    }
    if (closing_after_write || !session->modified()) {
        event->accept();
        return;
    }
    event->ignore();
    const auto answer = Prompts::question(
        this, QStringLiteral("Confirm Exit"), unsaved_data_question(),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::No) {
        event->accept();
        return;
    }
    if (answer != QMessageBox::Yes)
        return;
    if (session->can_write()) {
        save_before_leaving([this] {
            closing_after_write = true;
            close();
        });
        return;
    }
    // Nothing can be written: the window stays open with the data rather than lose it.
    Prompts::warning(this, QStringLiteral("Error"),
                     QStringLiteral("Missing necessary data or public key, unable to write file"));
}
