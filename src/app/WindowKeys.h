#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Keys that work alike in the main window and in every dialog it opened. Enter (or Return)
// presses the focused push or tool button, as the desktop does; and the lock key reaches the
// window from its dialogs, which otherwise keep the window's shortcuts from firing. Watches
// the application's events while it lives.
class WindowKeys : public QObject {
    Q_OBJECT
public:
    WindowKeys(QWidget* window, std::function<void()> lock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A widget of a dialog opened from the window (directly or through another dialog).
    bool in_dialog_of_window(const QWidget* widget) const;

    QWidget* window_;
    std::function<void()> lock_;
};
