#pragma once

#include <QObject>
#include <QString>

namespace keyring {

// What a program asks and who it is, for the user to decide.
struct ConsentRequest {
    quint64 id = 0;
    QString program; // the executable's path
    qint64 pid = 0;
    QString action; // "read the item <label>", "create an item", "delete the item <label>"
};

enum class ConsentAnswer { AllowOnce, AlwaysAllow, Deny };

// Asks the user whether a program may do what it asks. The window shows a question with
// "Allow once", "Always allow this program" and "Deny" (the default); a test answers from a
// script. An answer comes through answered(); withdraw() ends a question that is no longer
// wanted (it timed out, the provider stopped) without an answer.
class Consent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void ask(const ConsentRequest& request) = 0;
    virtual void withdraw(quint64 id) = 0;

signals:
    void answered(quint64 id, keyring::ConsentAnswer answer);
};

} // namespace keyring
