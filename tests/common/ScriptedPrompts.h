#pragma once

#include "prompts/Prompts.h"

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QStringList>
#include <QTest>
#include <functional>
#include <utility>

// Answers every prompt at once from a script and records what was shown.
class ScriptedPrompts : public Prompts {
public:
    using Prompts::Prompts;
    struct Shown {
        Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton default_button;
    };
    QList<Shown> shown;
    // Answers to message boxes, in order; when none is left, the box's default button (or OK).
    QList<QMessageBox::StandardButton> answers;
    // Runs as each message box is shown, before it is answered (to act while the program waits).
    std::function<void(const Shown&)> on_message;
    // Runs once, as the next prompt of any kind (message box, box with buttons of its own, file
    // dialog, secret, dialog) is shown, with its title: what happens while the program waits.
    std::function<void(const QString& title)> while_open;
    void run_while_open(const QString& title) {
        if (auto hook = std::exchange(while_open, nullptr))
            hook(title);
        run_events();
    }
    // Off: every prompt is answered at once, and nothing runs while it is open unless a test
    // injects it (while_open). On: before each answer the event loop runs, as under a modal
    // dialog's exec(): what was posted before the question (and what that posts in turn) runs,
    // and the loop goes on until every `settled` condition holds (a task that ends while the
    // question is open), for up to 20 seconds.
    bool events_run_while_open = false;
    QList<std::function<bool()>> settled;
    void run_events() {
        if (!events_run_while_open)
            return;
        const auto all_settled = [this] {
            for (const auto& condition : settled)
                if (!condition())
                    return false;
            return true;
        };
        // Posted events and the ones they post, a few generations deep.
        for (int generation = 0; generation < 4; ++generation)
            QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (!QTest::qWaitFor(all_settled, 20000))
            qWarning("ScriptedPrompts: a settled condition did not hold while a prompt was open");
    }
    // Answers to file dialogs, in order; when none is left, the dialog is cancelled.
    QStringList file_answers;
    QStringList file_requests; // "caption|start|filter"
    // Handlers for the program's own dialogs, in order; when none is left, the dialog is rejected.
    QList<std::function<int(QDialog&)>> dialog_handlers;
    QStringList dialogs_run; // class names

    QMessageBox::StandardButton message(QWidget*, Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override {
        shown.append({icon, title, text, buttons, default_button});
        if (on_message)
            on_message(shown.last());
        run_while_open(title);
        if (!answers.isEmpty())
            return answers.takeFirst();
        return default_button != QMessageBox::NoButton ? default_button : QMessageBox::Ok;
    }
    QString pick_open_file(QWidget*, const QString& caption, const QString& dir,
                           const QString& filter) override {
        file_requests << caption + "|" + dir + "|" + filter;
        run_while_open(caption);
        return file_answers.isEmpty() ? QString() : file_answers.takeFirst();
    }
    QString pick_save_file(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override {
        return pick_open_file(parent, caption, dir, filter);
    }
    // Answers to boxes with buttons of their own: the index to press (-1: closed otherwise).
    QList<int> choices;
    int choose(QWidget*, Icon icon, const QString& title, const QString& text,
               const QList<QPair<QString, QMessageBox::ButtonRole>>&, int default_index,
               int) override {
        shown.append({icon, title, text, QMessageBox::NoButton, QMessageBox::NoButton});
        run_while_open(title);
        return choices.isEmpty() ? default_index : choices.takeFirst();
    }
    // Answers to secret prompts, in order; when none is left, the prompt is cancelled.
    QList<std::optional<QString>> secret_answers;
    QStringList secret_requests; // "title|label"
    std::optional<QString> ask_secret(QWidget*, const QString& title,
                                      const QString& label) override {
        secret_requests << title + "|" + label;
        run_while_open(title);
        return secret_answers.isEmpty() ? std::nullopt : secret_answers.takeFirst();
    }
    QStringList urls_opened;
    bool open_fails = false;
    bool open_url(const QString& url) override {
        urls_opened << url;
        return !open_fails;
    }
    // Short notices (after a copy), in order; `tray` stands for a desktop with a system tray,
    // where they go to a balloon instead of the window's status line.
    QStringList notices;
    bool tray = false;
    void notify(QWidget* parent, const QString& message) override {
        notices << message;
        Prompts::notify(parent, message);
    }
    bool has_tray() const override { return tray; }
    int run_dialog(QDialog& dialog) override {
        dialogs_run << QString::fromLatin1(dialog.metaObject()->className());
        run_while_open(dialog.windowTitle());
        if (dialog_handlers.isEmpty())
            return QDialog::Rejected;
        return dialog_handlers.takeFirst()(dialog);
    }

    QStringList titles() const {
        QStringList t;
        for (const Shown& s : shown)
            t << s.title;
        return t;
    }
    const Shown* last() const { return shown.isEmpty() ? nullptr : &shown.last(); }
};
