/*
 * Requests wait in a queue and are put to the user one at a time. ask() schedules show_next() on
 * the event loop, which takes the front request, waits in choose(), emits the answer and schedules
 * itself again while others wait. withdraw() can arrive during that wait, so open_ holds the id
 * being shown, 0 for none.
 */
#include "app/ConsentQuestion.h"

#include "prompts/Prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>

const QString ConsentQuestion::title = QStringLiteral("Allow Access to Passwords?");

ConsentQuestion::ConsentQuestion(QWidget* window) : Consent(window), window_(window) {}

QString ConsentQuestion::text_of(const keyring::ConsentRequest& request) {
    return QStringLiteral("A program asks to %1.\n\nProgram: %2\nProcess ID: %3\n\n"
                          "Allow Once: this request only.\n"
                          "Always Allow This Program: it may read and store without asking "
                          "again (deleting still asks).\n"
                          "Deny: the program gets an error.")
        .arg(request.action, request.program)
        .arg(request.pid);
}

void ConsentQuestion::ask(const keyring::ConsentRequest& request) {
    waiting_.push_back(request);
    // Shown from the event loop, never inside the bus message that asked.
    if (open_ == 0 && waiting_.size() == 1)
        QTimer::singleShot(0, this, &ConsentQuestion::show_next);
}

void ConsentQuestion::withdraw(quint64 id) {
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                  [id](const keyring::ConsentRequest& r) { return r.id == id; }),
                   waiting_.end());
    if (id != open_)
        return;
    // Set before the box is rejected: the rejection makes choose() return, and its result would
    // otherwise go out as a Deny.
    withdrawn_ = true;
    // The box is found by its window title, so the title given to choose() must stay the same
    // constant.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->windowTitle() == title)
            box->reject();
}

void ConsentQuestion::show_next() {
    // Two calls can be scheduled for one request, when a slot of answered() asks again and the end
    // of this method sees the queue filled. The spare call returns here.
    if (open_ != 0 || waiting_.empty())
        return;
    const keyring::ConsentRequest request = waiting_.front();
    waiting_.pop_front();
    open_ = request.id;
    withdrawn_ = false;
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
    // Buttons are numbered from 0, so both closing 2s name Deny.
    const int choice =
        Prompts::of(window_ ? window_.data() : nullptr)
            .choose(window_, Prompts::Icon::Question, title, text_of(request),
                    {{QStringLiteral("Allow Once"), QMessageBox::AcceptRole},
                     {QStringLiteral("Always Allow This Program"), QMessageBox::AcceptRole},
                     {QStringLiteral("Deny"), QMessageBox::RejectRole}},
                    2, 2);
    open_ = 0;
    if (!withdrawn_) {
        // Only 0 and 1 grant access; whatever else comes back counts as Deny.
        const keyring::ConsentAnswer answer = choice == 0   ? keyring::ConsentAnswer::AllowOnce
                                              : choice == 1 ? keyring::ConsentAnswer::AlwaysAllow
                                                            : keyring::ConsentAnswer::Deny;
        emit answered(request.id, answer);
    }
    if (!waiting_.empty())
        QTimer::singleShot(0, this, &ConsentQuestion::show_next);
}
