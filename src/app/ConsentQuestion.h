#pragma once

#include "secrets/Consent.h"

#include <QPointer>
#include <deque>

class QWidget;

// The consent question of the keyring provider, shown through the prompts: which program (its
// executable and process id) asks for what, with "Allow Once", "Always Allow This Program" and
// "Deny" (the default, also Escape). One question at a time; the others wait their turn. A
// question withdrawn (its time ran out) is closed unanswered, or never shown.
class ConsentQuestion : public keyring::Consent {
    Q_OBJECT
public:
    static const QString title;
    explicit ConsentQuestion(QWidget* window);

    void ask(const keyring::ConsentRequest& request) override;
    void withdraw(quint64 id) override;
    // The question's text, as the box shows it.
    static QString text_of(const keyring::ConsentRequest& request);

private:
    void show_next();

    QPointer<QWidget> window_;
    std::deque<keyring::ConsentRequest> waiting_;
    quint64 open_ = 0;
    bool withdrawn_ = false;
};
