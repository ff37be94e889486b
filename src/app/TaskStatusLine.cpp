#include "app/TaskStatusLine.h"

#include <QLabel>

void TaskStatusLine::running(const QString& text) {
    if (text.isEmpty() || label_.text() == text)
        return;
    // What the line says now, unless it is an earlier task's own text: a flow's status since
    // then (a read, say) is what comes back when this task ends.
    if (label_.text() != showing_)
        before_ = label_.text();
    label_.setText(text);
    showing_ = text;
}

void TaskStatusLine::idle() {
    if (!showing_.isEmpty() && label_.text() == showing_)
        label_.setText(before_);
    showing_.clear();
}
