#include "app/SshAgentKeys.h"

#include "app/Settings.h"
#include "ssh/SshAgent.h"
#include "ssh/SshKey.h"
#include "vault/base/Secrets.h"
#include "vault/model/EntryCodec.h"
#include "vault/session/VaultSession.h"

#include <algorithm>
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
};

// Reads the key of entry `number` (1-based) and adds it; a line for the log either way.
void add_entry_key(const Json& document, int number, const QString& socket, quint32 lifetime,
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
    if (ssh::has_passphrase(text)) {
        added.lines << entry + QStringLiteral("'s SSH key has a passphrase of its own; add it "
                                              "with tessarin-cli ssh-add %1")
                                   .arg(number);
        return;
    }
    try {
        const ssh::Key key = ssh::read_private_key(text);
        ssh::agent::add(socket, key, {lifetime, false});
        added.blobs << key.public_blob;
        added.lines << QStringLiteral("SSH key of entry %1 added to the agent for %2 minutes: %3")
                           .arg(number)
                           .arg(lifetime / 60)
                           .arg(key.description());
    } catch (const ssh::KeyError& e) {
        added.lines << QStringLiteral("The SSH key of entry %1 cannot be used: %2")
                           .arg(number)
                           .arg(e.why());
    }
}

} // namespace

struct SshAgentKeys::Leaving {
    std::mutex mutex;
    QString socket;
    QList<QByteArray> blobs;
};

SshAgentKeys::SshAgentKeys(VaultSession& session, Log log, QObject* parent)
    : QObject(parent), session_(session), log_(std::move(log)),
      leaving_(std::make_shared<Leaving>()) {
    connect(&session_, &VaultSession::state_changed, this, &SshAgentKeys::vault_changed);
}

SshAgentKeys::~SshAgentKeys() {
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
    remove_keys();
    vault_ = now;
    // Most vaults hold no marked key: no task then, which would hold the entry panel back.
    if (now.is_open() && marked_keys_possible())
        add_keys(now);
}

bool SshAgentKeys::marked_keys_possible() const {
    // A look at one member per entry, while no worker holds the document; while one does,
    // the task itself looks.
    if (session_.leased())
        return true;
    const Json* document = session_.idle_document();
    const Json* entries = document ? entry_codec::entries(*document) : nullptr;
    return entries && std::any_of(entries->begin(), entries->end(), [](const Json& entry) {
               return entry_codec::adds_on_open(entry);
           });
}

void SshAgentKeys::add_entry(int number, const std::function<void(const QString&)>& answer) {
    const OpenVault now = session_.current();
    if (!now.is_open() || !now.same_vault(vault_)) {
        answer(QStringLiteral("Not added: the vault was closed or locked"));
        return;
    }
    add_keys(now, number, answer);
}

void SshAgentKeys::add_keys(const OpenVault& vault, int only,
                            const std::function<void(const QString&)>& answer) {
    auto added = std::make_shared<Added>();
    session_.read_off_thread(
        vault, QStringLiteral("Adding SSH keys to the agent..."),
        [added, only](const Json& document) {
            const Json* entries = entry_codec::entries(document);
            if (!entries)
                return;
            QList<int> chosen;
            for (size_t i = 0; i < entries->size(); ++i)
                if (only ? int(i) + 1 == only : entry_codec::adds_on_open((*entries)[i]))
                    chosen << int(i) + 1;
            if (chosen.isEmpty())
                return;
            added->socket = ssh::agent::socket_path(settings::ssh_agent_socket());
            const auto lifetime = quint32(settings::ssh_agent_lifetime());
            try {
                for (const int number : chosen)
                    add_entry_key(document, number, added->socket, lifetime, *added);
            } catch (const ssh::agent::AgentError& e) {
                added->lines
                    << QStringLiteral("SSH keys were not added to the agent: %1").arg(e.why());
            }
        },
        [this, vault, added, answer](const VaultSession::Outcome& outcome) {
            for (const QString& line : added->lines)
                log_(line);
            if (answer)
                answer(!outcome.ok              ? outcome.error
                       : added->lines.isEmpty() ? QStringLiteral("Not added")
                                                : added->lines.join('\n'));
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
