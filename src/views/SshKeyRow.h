#pragma once

#include "vault/model/Entry.h"
#include "vault/session/OpenVault.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class VaultSession;

// The detail dialog's row for an entry whose password is an SSH private key: the key as
// `ssh-keygen -l` describes it (read on a worker), "Add to SSH Agent", and the check box "Add
// when the vault opens" (the entry's SSH settings, changed in the open vault like any edit).
// Takes what became of a request, in words.
using SshAnswer = std::function<void(const QString&)>;

class SshKeyRow : public QWidget {
    Q_OBJECT
public:
    SshKeyRow(const QString& key_text, EntryId id, VaultSession& session, const OpenVault& vault,
              QWidget* parent = nullptr);

    // What became of an add, in words (the agent's refusal, no agent, or the key added).
    void show_outcome(const QString& text);

    QLabel* description = nullptr;
    QPushButton* add_btn = nullptr;
    QCheckBox* add_on_open = nullptr;
    QLabel* outcome = nullptr;

signals:
    // The user asked for the key in the agent; `answer` takes what became of it.
    void add_wanted(int number, const SshAnswer& answer);

private:
    void remember(bool on);

    const EntryId id;
    QPointer<VaultSession> session;
    const OpenVault vault;
};
