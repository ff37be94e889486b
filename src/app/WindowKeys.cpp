/*
 * Filters key presses for the whole application, before the focused widget sees them. Ctrl+L in a
 * dialog under the window calls the lock callback, and a plain Enter clicks the focused button;
 * other events pass on unchanged.
 */
#include "app/WindowKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

WindowKeys::WindowKeys(QWidget* window, std::function<void()> lock)
    : QObject(window), window_(window), lock_(std::move(lock)) {
    qApp->installEventFilter(this);
}

bool WindowKeys::in_dialog_of_window(const QWidget* widget) const {
    const QWidget* top = widget->window();
    if (top == window_)
        return false;
    // Climbs from dialog to dialog, so a nested one counts too; a dialog without a parent does
    // not.
    for (const QWidget* w = top->parentWidget(); w; w = w->parentWidget())
        if (w == window_)
            return true;
    return false;
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad modifier, which would fail the NoModifier test
    // below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_L && mods == Qt::ControlModifier && in_dialog_of_window(widget)) {
        lock_();
        return true;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || mods != Qt::NoModifier || !widget->isEnabled())
        return QObject::eventFilter(watched, event);
    // A push button of a dialog (auto-default) presses itself on Enter already.
    if (auto* push = qobject_cast<QPushButton*>(widget); push && !push->autoDefault()) {
        // A click may close the dialog and delete the button, so nothing touches it afterwards.
        push->click();
        return true;
    }
    if (auto* tool = qobject_cast<QToolButton*>(widget)) {
        tool->click();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
