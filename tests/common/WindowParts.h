#pragma once

// The parts of a window under test, found by object name: the window keeps its widgets to
// itself, and a test names the part it reads or clicks.
#include <QObject>
#include <QtTest>

template <class T> T* part(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("The window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}
