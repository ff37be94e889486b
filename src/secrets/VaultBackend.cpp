/*
 * Answers requests for items from the vault a session holds. Reads decrypt one entry on a worker,
 * while changes run as a chain of session calls, each started from the callback of the one before
 * and ending in write_through. Signals from the session lead to refresh, which renews the kept
 * list and reports a difference. The callbacks hold the backend by QPointer, so when it is
 * destroyed midway the chain stops and `done` is not called.
 */
#include "secrets/VaultBackend.h"

#include "secrets/ExposedItems.h"
#include "vault/base/Secrets.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/model/EntryCodec.h"

namespace keyring {
namespace {

const QString locked_text = QStringLiteral("The vault is locked.");
const QString missing_text = QStringLiteral("The item is no longer in the vault.");

// Order counts: the same items in another order are a change. Only id, label and attributes are
// compared, so a new secret alone is not one.
bool same_items(const QVector<ItemInfo>& a, const QVector<ItemInfo>& b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].label != b[i].label || a[i].attributes != b[i].attributes)
            return false;
    return true;
}

} // namespace

// open_seen_ starts from the session's present state, so a vault that is already open is not
// announced later as newly unlocked.
VaultBackend::VaultBackend(VaultSession& session, VaultReader& reader, QObject* parent)
    : SecretBackend(parent), session_(session), reader_(reader),
      open_seen_(session.current().is_open()) {
    connect(&session_, &VaultSession::state_changed, this, &VaultBackend::on_state_changed);
    connect(&session_, &VaultSession::entry_changed, this, &VaultBackend::refresh);
    connect(&session_, &VaultSession::entry_added, this, &VaultBackend::refresh);
    connect(&session_, &VaultSession::entry_removed, this, &VaultBackend::refresh);
    connect(&session_, &VaultSession::list_ready, this, &VaultBackend::refresh);
    // Fills the list at once for a vault that is already open; for a locked one it does nothing
    // and the list stays empty.
    refresh();
}

bool VaultBackend::locked() const {
    return !session_.current().is_open();
}

// Though const, this renews the mutable items_ when the document can be read. While the vault is
// locked, leased or without an idle document, the caller gets the list from the last successful
// look.
QVector<ItemInfo> VaultBackend::items() const {
    if (!locked() && !session_.leased())
        if (const Vault* document = session_.idle_document())
            items_ = exposed_items(*document);
    return items_;
}

void VaultBackend::refresh() {
    if (locked())
        return;
    if (session_.leased()) {
        // Looked at again once the worker has let go of the document.
        if (!refresh_waits_) {
            // One waiting call is enough: several signals during the same lease lead to a single
            // refresh.
            refresh_waits_ = true;
            QPointer<VaultBackend> self(this);
            session_.when_idle([self] {
                if (!self)
                    return;
                // Cleared before refresh() runs, so that it can queue another wait if the document
                // has been leased again.
                self->refresh_waits_ = false;
                self->refresh();
            });
        }
        return;
    }
    // items() overwrites items_, so the old list has to be copied first; otherwise the new list
    // would be compared with itself and no change would be seen.
    const QVector<ItemInfo> before = items_;
    if (!same_items(before, items()))
        emit items_changed();
}

void VaultBackend::on_state_changed() {
    const bool open = session_.current().is_open();
    const bool was_open = open_seen_;
    // Stored before any signal goes out, so a slot that changes the state again is judged against
    // the new value.
    open_seen_ = open;
    if (open) {
        // Only the step from closed to open is announced. A state change that leaves the vault
        // open just refreshes the list.
        if (!was_open)
            emit unlocked();
        refresh();
    } else if (was_open) {
        // The lock (or Close): every client's session ends with it.
        emit locked_now();
    }
}

void VaultBackend::read_secret(const QString& id, std::function<void(Read)> done) {
    const OpenVault vault = session_.current();
    if (!vault.is_open()) {
        done({false, {}, {}, locked_text});
        return;
    }
    // Shared by the worker's step and the completion step; the last to let go of it runs the wipe,
    // even when the backend is gone and the secret is never delivered.
    struct Result {
        QByteArray secret;
        QString error;
        ~Result() { secrets::wipe(secret); }
    };
    auto result = std::make_shared<Result>();
    QPointer<VaultBackend> self(this);
    session_.read_off_thread(
        vault, QStringLiteral("Reading a password for another program..."),
        [id, result](const Vault& document) {
            // The id is looked up in the document the worker is given, not in the kept list, so an
            // item that has since been removed ends in missing_text.
            const auto number = entry_number(document, id);
            if (!number) {
                result->error = missing_text;
                return;
            }
            try {
                // Entry numbers start at 1 and the entries are indexed from 0: number 3 is element
                // 2.
                const StoredEntry& entry = (*entry_codec::entries(document))[size_t(*number - 1)];
                const entry_codec::Entry stored = entry_codec::decode(entry);
                QString key = stored.key;
                QString iv = stored.iv;
                // The entry's own key and IV are used only as a pair. If either is empty, both are
                // replaced by the vault's global pair.
                if (key.isEmpty() || iv.isEmpty())
                    std::tie(key, iv) = entry_codec::global_key_pair(document);
                QString password = entry_cipher::decrypt(iv, key, stored.sealed_password);
                result->secret = password.toUtf8();
                secrets::wipe(password);
            } catch (const std::exception&) {
                // An exception must not leave the worker's step, so it becomes a fixed text; the
                // details are dropped.
                result->error = QStringLiteral("The item's secret could not be decrypted.");
            }
        },
        [self, result, done](const VaultSession::Outcome& outcome) {
            if (!self)
                return;
            // Either side can fail: the session in `outcome`, the worker's step in `result`. A
            // closed vault comes first, so the client hears that it is locked even if the step
            // also left an error; next comes the step's own text, then the session's.
            if (!outcome.ok || !result->error.isEmpty()) {
                done({false,
                      {},
                      {},
                      outcome.closed
                          ? locked_text
                          : (result->error.isEmpty() ? failure(outcome) : result->error)});
                return;
            }
            Read read{true, result->secret, QStringLiteral("text/plain"), {}};
            done(std::move(read));
        });
}

void VaultBackend::write_item(ItemWrite write, std::function<void(Written)> done) {
    // The clear secret as the session takes a password; wiped when the change has been made.
    auto password = std::make_shared<QString>(QString::fromUtf8(write.secret));
    secrets::wipe(write.secret);
    const auto wipe = [password] { secrets::wipe(*password); };
    if (locked()) {
        wipe();
        done({false, {}, locked_text});
        return;
    }
    QPointer<VaultBackend> self(this);
    // An empty id asks for a new item. The chain is add, then set_entry_member, then
    // write_through.
    if (write.id.isEmpty()) {
        // A new entry: the label names it; the member says what the program stored.
        const QString id = new_item_id();
        // The id is chosen before the entry exists, so the member stored in the vault and the id
        // reported at the end are the same.
        const Json member = item_member(id, write.label, write.attributes);
        const OpenVault vault = session_.current();
        session_.add(vault, write.label, *password, write.label, QString(),
                     [self, vault, id, member, done, wipe](const VaultSession::Outcome& added) {
                         // Comes before the check of `self`, so the password is wiped even if the
                         // backend has gone.
                         wipe();
                         if (!self)
                             return;
                         if (!added.ok) {
                             done({false, {}, failure(added)});
                             return;
                         }
                         // The new entry is the last one.
                         const Vault* document = self->session_.idle_document();
                         // As numbers start at 1, the count is also the last entry's number:
                         // adding to 4 entries gives 5. Without a document it is 0, which is no
                         // entry's number.
                         const int last = document ? int(entry_codec::entry_count(*document)) : 0;
                         // This call marks the entry as an item. It passes no secret because add()
                         // has already been given the password.
                         self->session_.set_entry_member(
                             vault, self->session_.id_at(last), QString::fromLatin1(entry_member),
                             member, std::nullopt,
                             [self, vault, id, done](const VaultSession::Outcome& marked) {
                                 if (!self)
                                     return;
                                 if (!marked.ok)
                                     done({false, {}, failure(marked)});
                                 else
                                     self->write_through(vault, id, done);
                             });
                     });
        return;
    }
    const Json member = item_member(write.id, write.label, write.attributes);
    // nullopt asks the session to leave the stored secret as it is. keep_secret decides this, not
    // an empty secret, so a program can still store an empty one.
    const std::optional<QString> secret =
        write.keep_secret ? std::nullopt : std::optional<QString>(*password);
    wipe();
    const QString id = write.id;
    with_entry(id, done, [self, id, member, secret, done](const OpenVault& vault, EntryId entry) {
        self->session_.set_entry_member(
            vault, entry, QString::fromLatin1(entry_member), member, secret,
            [self, vault, id, done](const VaultSession::Outcome& changed) {
                if (!self)
                    return;
                if (!changed.ok)
                    done({false, {}, failure(changed)});
                else
                    self->write_through(vault, id, done);
            });
    });
}

// Disables the entry, removes it and writes the file, in that order. A failure at any step ends
// the chain and goes to `done`.
void VaultBackend::remove_item(const QString& id, std::function<void(Written)> done) {
    if (locked()) {
        done({false, {}, locked_text});
        return;
    }
    QPointer<VaultBackend> self(this);
    with_entry(id, done, [self, id, done](const OpenVault& vault, EntryId entry) {
        // Only a disabled entry may be deleted.
        self->session_.set_enabled(
            vault, entry, false, [self, vault, id, entry, done](const VaultSession::Outcome& off) {
                if (!self)
                    return;
                if (!off.ok) {
                    done({false, {}, failure(off)});
                    return;
                }
                self->session_.remove(vault, entry,
                                      [self, vault, id, done](const VaultSession::Outcome& gone) {
                                          if (!self)
                                              return;
                                          if (!gone.ok)
                                              done({false, {}, failure(gone)});
                                          else
                                              self->write_through(vault, id, done);
                                      });
            });
    });
}

void VaultBackend::with_entry(const QString& id, std::function<void(Written)> done,
                              std::function<void(const OpenVault&, EntryId)> found) {
    QPointer<VaultBackend> self(this);
    // The document cannot be looked at while a worker holds it. The vault may be locked during the
    // wait, so its state is asked for inside the callback and not before.
    session_.when_idle([self, id, done, found] {
        if (!self)
            return;
        const OpenVault vault = self->session_.current();
        const Vault* document = vault.is_open() ? self->session_.idle_document() : nullptr;
        if (!document) {
            done({false, {}, locked_text});
            return;
        }
        const auto number = entry_number(*document, id);
        if (!number) {
            done({false, {}, missing_text});
            return;
        }
        // From here `found` has to see that `done` is called; this method calls it only on its own
        // failures.
        found(vault, self->session_.id_at(*number));
    });
}

// The last step of adding, changing and removing alike, and the one place that reports success. A
// failure is told twice: as a line for the log and to `done`.
void VaultBackend::write_through(const OpenVault& vault, const QString& id,
                                 std::function<void(Written)> done) {
    QPointer<VaultBackend> self(this);
    session_.write(
        vault,
        [self, id, done](const VaultSession::Outcome& written) {
            if (!self)
                return;
            if (!written.ok) {
                const QString why = failure(written);
                emit self->log(
                    QStringLiteral("A change asked for by another program was not written: %1")
                        .arg(why));
                done({false, {}, why});
                return;
            }
            done({true, id, {}});
        },
        VaultSession::OnChange::Refuse, true);
}

// Turns a failed outcome into text for the client, the most specific cause first. An outcome with
// both changed_on_disk and closed set is reported as the changed file; the session's own error
// text is used only when neither is set.
QString VaultBackend::failure(const VaultSession::Outcome& outcome) {
    if (outcome.changed_on_disk)
        return QStringLiteral("The vault file was changed by another program since it was "
                              "read; nothing was written.");
    if (outcome.closed)
        return QStringLiteral("The vault was locked or closed before the change was written.");
    if (!outcome.error.isEmpty())
        return outcome.error;
    return QStringLiteral("The vault could not be changed.");
}

// While one reading is under way further requests are dropped, and the signal that ends it answers
// them all.
void VaultBackend::request_unlock() {
    if (reading_)
        return;
    reading_ = true;
    QPointer<VaultBackend> self(this);
    reader_.read_vault([self](bool read) {
        if (!self)
            return;
        // Reset before the signals, so that a slot can ask for another unlock straight away.
        self->reading_ = false;
        // A successful reading counts only if the vault is still open now. on_state_changed may
        // have announced the same opening already, so listeners have to bear unlocked coming
        // twice.
        if (read && !self->locked())
            emit self->unlocked();
        else
            emit self->unlock_dismissed();
    });
}

void VaultBackend::request_lock() {
    reader_.lock_vault();
}

} // namespace keyring
