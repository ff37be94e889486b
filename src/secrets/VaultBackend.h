#pragma once

#include "secrets/SecretBackend.h"
#include "vault/session/VaultSession.h"

#include <QPointer>

namespace keyring {

// What the provider needs of the window: bringing it forward to read the vault (its
// passphrase question), and the lock a client asks for.
class VaultReader {
public:
    virtual ~VaultReader() = default;
    // `done(true)` once the vault is read, `done(false)` when reading failed or was cancelled.
    virtual void read_vault(std::function<void(bool read)> done) = 0;
    virtual void lock_vault() = 0;
};

// The provider's view of the vault a session holds. The items are the entries marked with the
// member `secret_service`, taken from the document whenever no worker holds it (the list known
// last otherwise, and after a lock); secrets are decrypted on a worker; every change is a
// change of the document followed by a write of the vault file through the checked writer
// (an earlier version kept, a file changed by another program refused), after which the vault
// stays open. A change is reported done only once the file holds it.
class VaultBackend : public SecretBackend {
    Q_OBJECT
public:
    VaultBackend(VaultSession& session, VaultReader& reader, QObject* parent = nullptr);

    bool locked() const override;
    QVector<ItemInfo> items() const override;
    void read_secret(const QString& id, std::function<void(Read)> done) override;
    void write_item(ItemWrite write, std::function<void(Written)> done) override;
    void remove_item(const QString& id, std::function<void(Written)> done) override;
    void request_unlock() override;
    void request_lock() override;

signals:
    // A line for the log about a change that failed (never a secret).
    void log(const QString& line);

private:
    // Brings the kept list up to date when the document may be read now; tells the provider
    // when it changed.
    void refresh();
    void on_state_changed();
    // Finds the entry of item `id` when no worker holds the document, then runs `found` with
    // the open vault and the entry; `done` gets the failure otherwise.
    void with_entry(const QString& id, std::function<void(Written)> done,
                    std::function<void(const OpenVault&, EntryId)> found);
    // Writes the vault file; `done` gets the item's id when the file holds the change.
    void write_through(const OpenVault& vault, const QString& id,
                       std::function<void(Written)> done);
    static QString failure(const VaultSession::Outcome& outcome);

    VaultSession& session_;
    VaultReader& reader_;
    mutable QVector<ItemInfo> items_;
    bool open_seen_ = false;
    bool refresh_waits_ = false;
    bool reading_ = false;
};

} // namespace keyring
