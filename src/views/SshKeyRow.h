#pragma once

#include "vault/model/Entry.h"
#include "vault/session/OpenVault.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class Prompts;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class VaultSession;

// What became of a request to add an entry's key to the SSH agent: words for the user, and
// whether the key waits for its own passphrase (none was given or kept, or `wrong`: the one
// tried does not open it).
struct SshAddOutcome {
    QString text;
    bool needs_passphrase = false;
    bool wrong_passphrase = false;
};
using SshAnswer = std::function<void(const SshAddOutcome&)>;

// The detail dialog's row for an entry whose password is an SSH private key: the key as
// `ssh-keygen -l` describes it (read on a worker), "Add to SSH Agent" (a key sealed with a
// passphrase of its own uses the one the entry keeps, or asks for it through the prompts,
// again when it is wrong), the check box "Add when the vault opens" (the entry's SSH settings,
// changed in the open vault at once; an unsaved edit of the dialog stays staged), and, for a
// sealed key, the field of the passphrase to keep in the entry, saved with the dialog's edit.
class SshKeyRow : public QWidget {
    Q_OBJECT
public:
    SshKeyRow(const QString& key_text, EntryId id, VaultSession& session, const OpenVault& vault,
              Prompts& prompts, QWidget* parent = nullptr);

    // What became of an add, in words (the agent's refusal, no agent, or the key added).
    void show_outcome(const QString& text);
    // The passphrase field takes text only while the dialog edits the entry.
    void set_editing(bool editing);
    // The passphrase was kept (the dialog's edit saved it): the field empties.
    void passphrase_kept();

    QLabel* description = nullptr;
    QPushButton* add_btn = nullptr;
    QCheckBox* add_on_open = nullptr;
    // The passphrase to keep; shown for a key sealed with one of its own.
    QLineEdit* passphrase = nullptr;
    QLabel* outcome = nullptr;

signals:
    // The user asked for the key in the agent, with the passphrase typed for it (empty: the
    // kept one, or none); `answer` takes what became of it. `vault` is the one the row was
    // made for: nothing is added once it has left memory, even when another vault is open.
    void add_wanted(const OpenVault& vault, EntryId id, const QString& passphrase,
                    const SshAnswer& answer);
    // The passphrase field's text changed and its edit ended.
    void passphrase_edited(const QString& text);

private:
    void remember(bool on);
    void ask_to_add(const QString& passphrase);
    void answered(const SshAddOutcome& answer);
    void show_sealed(bool sealed);
    // The check box as the open vault holds it, changeable only while no task holds it.
    void show_settings();

    const EntryId id;
    QPointer<VaultSession> session;
    const OpenVault vault;
    Prompts& prompts;
    bool keeps_passphrase = false;
};
