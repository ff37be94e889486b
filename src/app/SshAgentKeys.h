#pragma once

#include "vault/session/OpenVault.h"
#include "views/SshKeyRow.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class VaultSession;

// The SSH keys the window puts in the running SSH agent: those of the entries marked "add when
// the vault opens", added after every read (decrypted and read on a worker, in turn with the
// vault's tasks), each with a lifetime so that a crash does not leave it there for good. Exactly
// those keys, named by their public halves, are taken out again when the vault leaves memory
// (Close, every lock, Save's close, the safe exit) and when the window goes. A key the agent
// got by other means is never touched, even when it is the same key.
//
// The agent: SSH_AUTH_SOCK, or the socket the settings name when the variable is missing. A key
// sealed with a passphrase of its own is opened with the passphrase its entry keeps; after a
// read, a key whose entry keeps none is left out with a word in the log (nothing is asked
// then). Keys are decrypted on the worker. No agent, or one that refuses, is said in the log.
class SshAgentKeys : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& line)>;
    SshAgentKeys(VaultSession& session, Log log, QObject* parent = nullptr);
    // Takes out, on this thread, what is still in.
    ~SshAgentKeys() override;

    // Adds the key of entry `id` (the detail dialog's "Add to SSH Agent") with the passphrase
    // typed for it, or else the one the entry keeps; it leaves with the others. `answer` takes
    // what became of it, and whether the passphrase is needed. Asked for on `vault`: nothing
    // is added once that vault has left memory (a lock or a Close while the passphrase was
    // asked for, even when the file was read again since) or when the entry is gone.
    void add_entry(const OpenVault& vault, EntryId id, const QString& passphrase,
                   const SshAnswer& answer);

    // The vault is about to leave (a Close said yes to, a lock asked for, which wait for the
    // task under way): an add under way sends no further key to the agent.
    void stop_adding();

    // The public halves of the keys in the agent because of the window.
    QList<QByteArray> added() const { return added_; }

private:
    void vault_changed();
    // Whether an entry of the open vault may be marked "add when the vault opens".
    bool marked_keys_possible() const;
    // The keys of the entries marked "add when the vault opens", or the key of `one` only.
    struct OneEntry;
    void add_keys(const OpenVault& vault, const std::shared_ptr<const OneEntry>& one = nullptr,
                  const SshAnswer& answer = {});
    void remove_keys();

    VaultSession& session_;
    Log log_;
    OpenVault vault_;
    QString socket_;
    QList<QByteArray> added_;
    // Keys handed to a removal that may not have run yet (the window may go first).
    struct Leaving;
    std::shared_ptr<Leaving> leaving_;
    // Set when the adds under way for the open vault must send nothing more.
    std::shared_ptr<std::atomic<bool>> stop_;
};
