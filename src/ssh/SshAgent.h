#pragma once

#include "ssh/SshKey.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A client of the running SSH agent (the protocol of OpenSSH's ssh-agent over its Unix socket).
// Every call blocks until the agent answers (at most a few seconds): run it off the interface
// thread. Failures throw AgentError, in words.
namespace ssh::agent {

class AgentError : public std::runtime_error {
public:
    explicit AgentError(const QString& why) : std::runtime_error(why.toStdString()) {}
    QString why() const { return QString::fromStdString(what()); }
};

// The agent's socket: SSH_AUTH_SOCK when it is set, otherwise the configured one (a program
// started from the desktop may not have the variable). Empty: no agent is known.
QString socket_path(const QString& configured = {});

struct Constraints {
    // Seconds after which the agent forgets the key by itself.
    std::optional<quint32> lifetime;
    // The agent asks the user before each use of the key.
    bool confirm = false;
};

// Adds the key; the agent refusing it (a constraint it cannot keep, say) is an AgentError.
void add(const QString& socket, const Key& key, const Constraints& constraints = {});
// Removes the key with this public half; false when the agent did not hold it.
bool remove(const QString& socket, const QByteArray& public_blob);
// The public halves of the keys the agent holds.
QList<QByteArray> list(const QString& socket);

} // namespace ssh::agent
