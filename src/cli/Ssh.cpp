/*
 * Describes SSH keys held as entry passwords and adds them to the running SSH agent. The key is
 * decrypted from the entry, opened with a kept or typed passphrase, and handed to the agent. With
 * --remember the entry's settings are then changed and the vault written, all under a lock taken
 * before the vault is opened. The agent comes first, so a refusal there leaves the vault
 * unchanged.
 */
#include "cli/Ssh.h"

#include "cli/CliVault.h"
#include "cli/Daily.h"
#include "ssh/SshAgent.h"
#include "ssh/SshKey.h"
#include "vault/base/Secrets.h"
#include "vault/model/EntryCodec.h"
#include "vault/model/EntrySsh.h"
#include "vault/storage/VaultLock.h"

namespace cli {

namespace {

// The longest lifetime the agent is asked for: a year.
constexpr int max_lifetime = 365 * 24 * 3600;

QString key_passphrase_prompt(EntryId id) {
    return QStringLiteral("Passphrase of the SSH key of entry %1: ").arg(id.text());
}

} // namespace

// Gives nothing for a password that is no key, and a text in place of an exception for a key that
// cannot be read, so one bad key does not stop the caller.
std::optional<QString> ssh_key_line(const QString& password) {
    if (!ssh::looks_like_key(password))
        return std::nullopt;
    try {
        if (ssh::has_passphrase(password)) {
            const QString sealed =
                QStringLiteral("sealed with a passphrase of its own (ssh-add asks for it)");
            // The public half can be described without the passphrase; when it is not to be had,
            // the text says only that the key is sealed.
            const auto half = ssh::read_public_half(password);
            return half ? half->description() + QStringLiteral(", ") + sealed : sealed;
        }
        return ssh::read_private_key(password).description();
    } catch (const ssh::KeyError& e) {
        return QStringLiteral("cannot be read: %1").arg(e.why());
    }
}

int run_ssh_add(const Args& a, SecretReader& reader, VaultSlot& slot) {
    need(a, "--vault");
    need(a, "--private-key");
    const bool keep_passphrase = a.has("--keep-passphrase");
    if (keep_passphrase && !a.has("--remember"))
        throw UsageError("--keep-passphrase goes with --remember");
    const bool remember = a.has("--remember");
    if (remember)
        need(a, "--public-key");
    ssh::agent::Constraints constraints;
    // Without the option the lifetime stays unset, which is not the same as 0: the agent is then
    // given no limit.
    if (a.options.contains("--lifetime"))
        constraints.lifetime = quint32(whole_number(a, "--lifetime", {}, 1, max_lifetime));
    constraints.confirm = a.has("--confirm");
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    if (remember) {
        // Read, mark and write under one lock: no other writer's entry is lost.
        v.import_key();
        v.session.hold_lock(VaultLock::default_wait_ms);
    }
    v.open();
    const EntryId id = chosen_entry(a, v);
    const StoredEntry& entry = v.stored_entry(id);
    QString text = v.decrypted_password(id);
    const secrets::WipeOnExit<QString> wipe_text(text);
    if (!ssh::looks_like_key(text))
        throw TaskError(QStringLiteral("Entry %1 is not an SSH private key").arg(id.text()));
    // The passphrase the entry keeps, or asked for when it keeps none (or one that no longer
    // opens the key).
    QString key_passphrase;
    // Holds a reference, so what gets wiped on leaving is the passphrase last stored, whether kept
    // or typed.
    const secrets::WipeOnExit<QString> wipe_passphrase(key_passphrase);
    // Limits the command to one question: once a passphrase has been typed, a wrong one is an
    // error and not a new prompt.
    bool asked = false;
    const bool sealed = ssh::has_passphrase(text);
    if (sealed) {
        try {
            key_passphrase = entry_ssh::kept_passphrase(*v.session.idle_document(), entry);
        } catch (const TaskError&) {
            // Damaged: asked for as if none were kept.
        }
    }
    const auto read_key = [&] {
        try {
            return ssh::read_private_key(text, key_passphrase);
        } catch (const ssh::KeyError& e) {
            // Only a kept passphrase that fails to open the key leads on to the prompt; a damaged
            // or unsupported key fails at once, since no passphrase would help.
            if (!e.wrong_passphrase || asked)
                throw TaskError(QStringLiteral("The SSH key of entry %1 cannot be used: %2")
                                    .arg(id.text(), e.why()));
        }
        // Wiped before the assignment, which would otherwise drop the old text without clearing
        // it.
        secrets::wipe(key_passphrase);
        key_passphrase = read_secret(reader, key_passphrase_prompt(id));
        asked = true;
        try {
            return ssh::read_private_key(text, key_passphrase);
        } catch (const ssh::KeyError& e) {
            throw TaskError(QStringLiteral("The SSH key of entry %1 cannot be used: %2")
                                .arg(id.text(), e.why()));
        }
    };
    // Nothing usable was kept, so the question comes before the first try, and read_key() then has
    // no second one to ask.
    if (sealed && key_passphrase.isEmpty()) {
        key_passphrase = read_secret(reader, key_passphrase_prompt(id));
        asked = true;
    }
    const ssh::Key key = read_key();
    const QString socket = ssh::agent::socket_path();
    try {
        ssh::agent::add(socket, key, constraints);
    } catch (const ssh::agent::AgentError& e) {
        throw TaskError(e.why());
    }
    QString added = QStringLiteral("added to the SSH agent");
    if (constraints.lifetime)
        added += QStringLiteral(" for %1 seconds").arg(*constraints.lifetime);
    if (constraints.confirm)
        added += QStringLiteral(", which asks before each use");
    out(for_terminal(key.description()));
    out(added);
    if (remember) {
        // Starts from the settings the entry already has, so that turning on this one leaves the
        // others as they were.
        Json settings = entry_codec::ssh_settings(entry);
        settings[entry_codec::ssh_add_on_open] = true;
        // Only a typed passphrase needs storing. If the kept one opened the key, asked is still
        // false, no passphrase is passed on, and the message below says it was kept already.
        const bool keeps = keep_passphrase && sealed && asked;
        const VaultSession::Outcome changed = v.session.change_ssh_settings(
            v.opened, id, settings, keeps ? std::optional<QString>(key_passphrase) : std::nullopt);
        if (!changed.ok)
            throw TaskError(changed.error);
        v.write();
        out(QStringLiteral("Entry %1 is added to the SSH agent whenever the window opens the "
                           "vault.")
                .arg(id.text()));
        if (keeps)
            out(QStringLiteral("Its key's passphrase is kept in the entry, sealed like the "
                               "password."));
        else if (keep_passphrase && sealed)
            out(QStringLiteral("Its key's passphrase was kept already."));
        else if (keep_passphrase)
            out(QStringLiteral("Its key has no passphrase of its own: none is kept."));
    }
    return 0;
}

} // namespace cli
