/*
 * Shows message boxes, file dialogs and other modal questions through virtual methods, so that an
 * object placed in the widget tree can answer in their stead. The static shorthands find the
 * object for their parent widget with of() and pass the call to its message(); with none in the
 * tree they reach one shared instance. File names take two steps: a virtual picker returns the
 * choice, then usable_name() lets it through or turns it into an empty string. A copy, and a
 * notice on a desktop without a tray, are reported by signals, which show nothing unless something
 * is connected to them.
 */
#include "prompts/Prompts.h"

#include "vault/base/Identity.h"
#include "vault/storage/FileWriter.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

Prompts::Prompts(QObject* parent) : QObject(parent) {}

QMessageBox::StandardButton Prompts::message(QWidget* parent, Icon icon, const QString& title,
                                             const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button) {
    // There is no default label, so a compiler can warn when a new Icon value has no case;
    // Question leaves the switch for the return below it.
    switch (icon) {
    case Icon::Information:
        return QMessageBox::information(parent, title, text, buttons, default_button);
    case Icon::Warning:
        return QMessageBox::warning(parent, title, text, buttons, default_button);
    case Icon::Critical:
        return QMessageBox::critical(parent, title, text, buttons, default_button);
    case Icon::Question:
        break;
    }
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

int Prompts::choose(QWidget* parent, Icon icon, const QString& title, const QString& text,
                    const QList<QPair<QString, QMessageBox::ButtonRole>>& buttons,
                    int default_index, int escape_index) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(icon == Icon::Critical      ? QMessageBox::Critical
                : icon == Icon::Warning     ? QMessageBox::Warning
                : icon == Icon::Information ? QMessageBox::Information
                                            : QMessageBox::NoIcon);
    // QMessageBox arranges its buttons on screen by role and platform, so the ones made are kept
    // in the caller's order and the indexes refer to this list.
    QList<QAbstractButton*> made;
    for (const auto& b : buttons)
        made << box.addButton(b.first, b.second);
    if (default_index >= 0 && default_index < made.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(made[default_index]));
    // With an escape button set, Escape and the title bar count as pressing it, so its index is
    // returned instead of -1.
    if (escape_index >= 0 && escape_index < made.size())
        box.setEscapeButton(made[escape_index]);
    box.exec();
    return int(made.indexOf(box.clickedButton()));
}

QString Prompts::open_file(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) {
    return usable_name(parent, pick_open_file(parent, caption, dir, filter));
}

QString Prompts::save_file(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) {
    return usable_name(parent, pick_save_file(parent, caption, dir, filter));
}

QString Prompts::pick_open_file(QWidget* parent, const QString& caption, const QString& dir,
                                const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Prompts::pick_save_file(QWidget* parent, const QString& caption, const QString& dir,
                                const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

// An empty name means the dialog was cancelled and passes without a warning. A refused name also
// ends as empty, so callers handle both cases alike.
QString Prompts::usable_name(QWidget* parent, const QString& chosen) {
    if (chosen.isEmpty() || file_writer::text_is_faithful(chosen))
        return chosen;
    message(parent, Icon::Warning, QStringLiteral("Warning"),
            QStringLiteral("The file name %1 contains bytes that are not valid text on this "
                           "system, so it cannot be used as it is. Please rename the file or "
                           "choose another name.")
                .arg(chosen));
    return QString();
}

std::optional<QString> Prompts::ask_secret(QWidget* parent, const QString& title,
                                           const QString& label) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
    // An accepted empty field gives an empty string, a cancelled prompt gives nullopt; testing the
    // text alone would mix up the two.
    return ok ? std::optional<QString>(text) : std::nullopt;
}

bool Prompts::open_url(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

int Prompts::run_dialog(QDialog& dialog) {
    return dialog.exec();
}

Prompts& Prompts::of(const QObject* context) {
    // The search starts at the context itself and looks at the direct children of each level, so
    // the nearest object wins. For a button in a window that holds a Prompts child, the button has
    // none and the window's is returned. A null context skips the loop and gets the shared
    // instance.
    for (const QObject* o = context; o; o = o->parent()) {
        if (auto* p = o->findChild<Prompts*>(QString(), Qt::FindDirectChildrenOnly))
            return *p;
    }
    static Prompts real; // stateless: shows the real boxes
    return real;
}

void Prompts::warning(QWidget* parent, const QString& title, const QString& text) {
    of(parent).message(parent, Icon::Warning, title, text);
}

void Prompts::critical(QWidget* parent, const QString& title, const QString& text) {
    of(parent).message(parent, Icon::Critical, title, text);
}

void Prompts::information(QWidget* parent, const QString& title, const QString& text) {
    of(parent).message(parent, Icon::Information, title, text);
}

QMessageBox::StandardButton Prompts::question(QWidget* parent, const QString& title,
                                              const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button) {
    return of(parent).message(parent, Icon::Question, title, text, buttons, default_button);
}

bool Prompts::copy_text(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    // Emitted once the text has been handed to the clipboard; without a clipboard no signal goes
    // out.
    emit text_copied();
    return true;
}

bool Prompts::has_tray() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Prompts::notify(QWidget*, const QString& message) {
    if (!has_tray()) {
        emit notice(message);
        return;
    }
    auto* tray = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
    tray->show();
    tray->showMessage(identity::title_text(), message, QSystemTrayIcon::Information, 1000);
    // The tray icon is the timer's context: if it is destroyed first, along with its parent, the
    // lambda does not run on a dangling pointer.
    QTimer::singleShot(500, tray, [tray] {
        tray->hide();
        tray->deleteLater();
    });
}

// No is the default button, so Enter pressed by habit deletes nothing, and an answer other than
// Yes counts as a refusal.
bool Prompts::confirm_deletion(QWidget* parent, const QString& index) {
    return message(parent, Icon::Question, QStringLiteral("Confirm Deletion"),
                   QStringLiteral("Are you sure you want to delete password with index "
                                  "%1?\nNote: This operation is irreversible!")
                       .arg(index),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
