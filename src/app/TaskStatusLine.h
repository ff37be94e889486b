#pragma once

#include <QString>

class QLabel;

// The status line while a task that sends no status text of its own runs (the key check, the
// key import): it shows what runs, and gives back what the line said before when the task ends,
// unless a flow has said something since.
class TaskStatusLine {
public:
    explicit TaskStatusLine(QLabel& label) : label_(label) {}
    // A task runs: `running` is its text when it sends none of its own (empty otherwise).
    void running(const QString& text);
    // No task runs any more.
    void idle();

private:
    QLabel& label_;
    QString before_;  // what comes back when the task ends
    QString showing_; // the task's text, while the line shows it
};
