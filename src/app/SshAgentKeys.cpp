#include "app/SshAgentKeys.h"

#include "app/Settings.h"
#include "ssh/SshAgent.h"
#include "ssh/SshKey.h"
#include "vault/base/Secrets.h"
#include "vault/model/EntryCodec.h"
#include "vault/model/EntrySsh.h"
#include "vault/session/VaultSession.h"

#include <QPointer>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// Receives one decrypted entry.
class PasswordSink : public TaskSink {
public:
    void result(const QString&) override {}
    void memory_data(const VaultDocument&) override {}
    void file_status(bool) override {}
    void password_list(const PasswordList&) override {}
    void decrypt_result(const DecryptResult& result) override { decrypted = result; }
    DecryptResult decrypted;
};

// What a worker added, and what it has to say.
struct Added {
    QString socket;
    QList<QByteArray> blobs;
    QStringList lines;
    // The one key asked for waits for its passphrase (wrong: the one tried does not open it).
    bool needs_passphrase = false;
    bool wrong_passphrase = false;
};

// The passphrase for the key of `entry`: the one typed for it, else the one the entry keeps.
QString passphrase_for(const Vault& document, const StoredEntry& entry, const QString& typed) {
    if (!typed.isEmpty())
        return typed;
    try {
        return entry_ssh::kept_passphrase(document, entry);
    } catch (const TaskError&) {
        return {}; // as if none were kept: it is asked for, or said to be needed
    }
}

// Reads the key of entry `number` (1-based) and adds it; a line for the log either way. `asked`:
// the user asked for this key (a passphrase it needs is asked for then, never after a read).
void add_entry_key(const Vault& document, int number, const QString& typed, bool asked,
                   const QString& socket, quint32 lifetime, const std::atomic<bool>& stop,
                   Added& added) {
    PasswordSink sink;
    vault_ops::decrypt_text(sink, &document, QString::number(number));
    QString text = sink.decrypted.password;
    const secrets::WipeOnExit<QString> wipe_text(text);
    secrets::wipe(sink.decrypted.password);
    const QString entry = QStringLiteral("Entry %1").arg(number);
    if (!ssh::looks_like_key(text)) {
        added.lines << entry + QStringLiteral(" is marked for the SSH agent but holds no SSH "
                                              "private key; nothing was added");
        return;
    }
    QString passphrase;
    const secrets::WipeOnExit<QString> wipe_passphrase(passphrase);
    if (ssh::has_passphrase(text)) {
        passphrase =
            passphrase_for(document, entry_codec::entries(document)->at(size_t(number - 1)), typed);
        if (passphrase.isEmpty()) {
            added.needs_passphrase = asked;
            if (!asked)
                added.lines << entry +
                                   QStringLiteral("'s SSH key needs its passphrase, and the entry "
                                                  "keeps none: keep it with the detail dialog's "
                                                  "Editor, or add the key with tessarin-cli "
                                                  "ssh-add %1")
                                       .arg(number);
            return;
        }
    }
    try {
        const ssh::Key key = ssh::read_private_key(text, passphrase);
        // The vault began to leave while the key was read: it stays out.
        if (stop)
            return;
        ssh::agent::add(socket, key, {lifetime, false});
        added.blobs << key.public_blob;
        added.lines << QStringLiteral("SSH key of entry %1 added to the agent for %2 minutes: %3")
                           .arg(number)
                           .arg(lifetime / 60)
                           .arg(key.description());
    } catch (const ssh::KeyError& e) {
        if (e.wrong_passphrase && asked) {
            added.needs_passphrase = added.wrong_passphrase = true;
            return;
        }
        added.lines << QStringLiteral("The SSH key of entry %1 cannot be used: %2")
                           .arg(number)
                           .arg(e.wrong_passphrase && typed.isEmpty()
                                    ? QStringLiteral("the passphrase the entry keeps does not "
                                                     "open it")
                                    : e.why());
    }
}

} // namespace

struct SshAgentKeys::OneEntry {
    int number = 0;
    // The entry as the vault held it at the add's turn: the worker adds its key only when the
    // entry at `number` is still this one.
    StoredEntry stored;
    // Typed for its key; wiped once used.
    std::shared_ptr<QString> passphrase;
};

struct SshAgentKeys::Leaving {
    std::mutex mutex;
    QString socket;
    QList<QByteArray> blobs;
};

SshAgentKeys::SshAgentKeys(VaultSession& session, Log log, QObject* parent)
    : QObject(parent), session_(session), log_(std::move(log)),
      leaving_(std::make_shared<Leaving>()), stop_(std::make_shared<std::atomic<bool>>(false)) {
    connect(&session_, &VaultSession::state_changed, this, &SshAgentKeys::vault_changed);
}

SshAgentKeys::~SshAgentKeys() {
    *stop_ = true;
    QList<QByteArray> blobs = added_;
    {
        const std::lock_guard<std::mutex> hold(leaving_->mutex);
        blobs += leaving_->blobs;
        leaving_->blobs.clear();
    }
    for (const QByteArray& blob : blobs) {
        try {
            ssh::agent::remove(socket_, blob);
        } catch (const ssh::agent::AgentError&) {
            // The agent is gone, and its keys with it.
        }
    }
}

void SshAgentKeys::vault_changed() {
    const OpenVault now = session_.current();
    if (now.same_vault(vault_))
        return;
    // The adds under way were for the vault that went; the next vault's adds start afresh.
    stop_adding();
    stop_ = std::make_shared<std::atomic<bool>>(false);
    remove_keys();
    vault_ = now;
    // Most vaults hold no marked key: no task then, which would hold the entry panel back.
    if (now.is_open() && marked_keys_possible())
        add_keys(now);
}

void SshAgentKeys::stop_adding() {
    *stop_ = true;
}

bool SshAgentKeys::marked_keys_possible() const {
    // A look at one member per entry, while no worker holds the document; while one does,
    // the task itself looks.
    if (session_.leased())
        return true;
    const Vault* document = session_.idle_document();
    const auto* entries = document ? entry_codec::entries(*document) : nullptr;
    return entries && std::any_of(entries->begin(), entries->end(), [](const StoredEntry& entry) {
               return entry_codec::adds_on_open(entry);
           });
}

void SshAgentKeys::add_entry(const OpenVault& vault, EntryId id, const QString& passphrase,
                             const SshAnswer& answer) {
    // Kept only until the worker has used it.
    auto typed = std::make_shared<QString>(passphrase);
    const auto refuse = [typed, answer](const QString& why) {
        secrets::wipe(*typed);
        answer({why});
    };
    const QString closed = QStringLiteral("Not added: the vault was closed or locked");
    if (!vault.is_open() || !vault.same_vault(vault_)) {
        refuse(closed);
        return;
    }
    // The entry is looked up at the add's turn, once the tasks before it (a deletion that
    // moves the entries after it, say) have ended.
    QPointer<SshAgentKeys> self(this);
    session_.when_idle([self, vault, id, typed, answer, refuse, closed] {
        if (!self || !vault.is_open() || !vault.same_vault(self->vault_)) {
            refuse(closed);
            return;
        }
        const StoredEntry* stored = self->session_.idle_entry(vault, id);
        if (!stored) {
            refuse(QStringLiteral("Not added: the entry is no longer in the vault"));
            return;
        }
        self->add_keys(vault,
                       std::make_shared<const OneEntry>(
                           OneEntry{self->session_.number_of(id), *stored, typed}),
                       answer);
    });
}

void SshAgentKeys::add_keys(const OpenVault& vault, const std::shared_ptr<const OneEntry>& one,
                            const SshAnswer& answer) {
    // A lock that was asked for and then could not lock left the vault open: its adds go on.
    if (*stop_ && !session_.lock_pending())
        stop_ = std::make_shared<std::atomic<bool>>(false);
    auto added = std::make_shared<Added>();
    const auto typed = one ? one->passphrase : std::make_shared<QString>();
    session_.read_off_thread(
        vault, QStringLiteral("Adding SSH keys to the agent..."),
        [added, one, typed, stop = stop_](const Vault& document) {
            const auto* entries = entry_codec::entries(document);
            if (!entries)
                return;
            QList<int> chosen;
            if (one) {
                // Only the entry the dialog was opened on, where it was at the add's turn.
                const auto at = size_t(one->number - 1);
                if (one->number < 1 || at >= entries->size() || (*entries)[at] != one->stored) {
                    added->lines << QStringLiteral("Not added: the entry changed before its key "
                                                   "could be added");
                    secrets::wipe(*typed);
                    return;
                }
                chosen << one->number;
            } else {
                for (size_t i = 0; i < entries->size(); ++i)
                    if (entry_codec::adds_on_open((*entries)[i]))
                        chosen << int(i) + 1;
            }
            if (chosen.isEmpty())
                return;
            added->socket = ssh::agent::socket_path(settings::ssh_agent_socket());
            const auto lifetime = quint32(settings::ssh_agent_lifetime());
            try {
                for (const int number : chosen) {
                    if (*stop) {
                        added->lines << QStringLiteral("SSH keys not added yet stay out of the "
                                                       "agent: the vault is leaving");
                        break;
                    }
                    add_entry_key(document, number, *typed, one != nullptr, added->socket, lifetime,
                                  *stop, *added);
                }
            } catch (const ssh::agent::AgentError& e) {
                added->lines
                    << QStringLiteral("SSH keys were not added to the agent: %1").arg(e.why());
            }
            secrets::wipe(*typed);
        },
        [this, vault, added, answer, typed](const VaultSession::Outcome& outcome) {
            secrets::wipe(*typed);
            for (const QString& line : added->lines)
                log_(line);
            if (answer)
                answer({!outcome.ok              ? outcome.error
                        : added->lines.isEmpty() ? QStringLiteral("Not added")
                                                 : added->lines.join('\n'),
                        outcome.ok && added->needs_passphrase, added->wrong_passphrase});
            if (added->blobs.isEmpty())
                return;
            socket_ = added->socket;
            added_ += added->blobs;
            // The vault went while the keys were added: they go at once.
            if (!vault.same_vault(vault_) || !vault.is_open())
                remove_keys();
        });
}

void SshAgentKeys::remove_keys() {
    if (added_.isEmpty())
        return;
    const QList<QByteArray> blobs = added_;
    added_.clear();
    {
        const std::lock_guard<std::mutex> hold(leaving_->mutex);
        leaving_->socket = socket_;
        leaving_->blobs += blobs;
    }
    auto failures = std::make_shared<QStringList>();
    auto removed = std::make_shared<int>(0);
    session_.run_off_thread(
        QStringLiteral("Taking SSH keys out of the agent..."),
        [leaving = leaving_, blobs, failures, removed] {
            for (const QByteArray& blob : blobs) {
                QString socket;
                {
                    const std::lock_guard<std::mutex> hold(leaving->mutex);
                    if (!leaving->blobs.removeOne(blob))
                        continue; // taken out already
                    socket = leaving->socket;
                }
                try {
                    if (ssh::agent::remove(socket, blob))
                        ++*removed;
                } catch (const ssh::agent::AgentError& e) {
                    *failures << e.why();
                }
            }
        },
        [this, failures, removed](const VaultSession::Outcome&) {
            if (*removed > 0)
                log_(QStringLiteral("%1 SSH key(s) taken out of the agent").arg(*removed));
            for (const QString& why : *failures)
                log_(QStringLiteral("An SSH key could not be taken out of the agent: %1").arg(why));
        });
}
