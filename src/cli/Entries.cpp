#include "cli/Entries.h"

#include "cli/CliVault.h"
#include "cli/Daily.h"
#include "cli/Ssh.h"
#include "vault/base/Secrets.h"
#include "vault/base/SecureRandom.h"
#include "vault/storage/OutsideFile.h"
#include "vault/storage/VaultLock.h"

#include <QStringBuilder>
#include <cstdio>

namespace cli {

int run_ls(const Args& a, SecretReader& reader, VaultSlot& slot) {
    const bool json = a.has("--json");
    need(a, "--vault");
    need(a, "--private-key");
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    v.open();
    const QString status = a.value("--status", "all");
    const QString search = a.value("--search").toLower();
    Json rows = Json::array();
    // Text lines go out in blocks: one write per block, not per entry. The block keeps its
    // room from one write to the next: an append that outgrew it would move (and the heap
    // wipe) the whole block for every line.
    constexpr int block_chars = 1 << 16;
    QString block;
    block.reserve(2 * block_chars);
    const auto flush_block = [&block] {
        const QByteArray bytes = block.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        block.truncate(0);
    };
    // Read only: the list stays shared with the session instead of being copied.
    for (const PasswordListItem& item : std::as_const(v.list)) {
        if (!vault_ops::passes_status(item.enabled, status) ||
            !vault_ops::search_matches(item, search))
            continue;
        if (json) {
            rows.push_back({{"id", s(item.id)},
                            {"account", s(item.account)},
                            {"purpose", s(item.purpose)},
                            {"remark", s(item.remark)},
                            {"enabled", s(item.enabled)},
                            {"time", s(item.time)}});
            continue;
        }
        // Fields separated by tabs: every field escaped, so that none holds a tab.
        block += for_terminal(item.id) % QLatin1Char('\t') % for_terminal(item.account) %
                 QLatin1Char('\t') % for_terminal(item.purpose) % QLatin1Char('\t') %
                 for_terminal(item.remark) % QLatin1Char('\t') % for_terminal(item.enabled) %
                 QLatin1Char('\t') % for_terminal(item.time) % QLatin1Char('\n');
        if (block.size() >= block_chars)
            flush_block();
    }
    if (json)
        out(json_text(rows));
    else
        flush_block();
    return 0;
}

int run_show(const Args& a, SecretReader& reader, VaultSlot& slot) {
    const bool json = a.has("--json");
    need(a, "--vault");
    need(a, "--private-key");
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    v.open();
    v.session.decrypt(v.opened, chosen_entry(a, v));
    v.settle();
    DecryptResult r = v.decrypted;
    if (!a.has("--show-password"))
        r.insert("password", QStringLiteral("(hidden; use --show-password)"));
    // An SSH key is described by its public half, whether the password is shown or not.
    const std::optional<QString> key_line =
        ssh_key_line(v.decrypted.value(QStringLiteral("password")));
    QList<const char*> keys{"account", "password", "purpose", "remark",
                            "enabled", "time",     "aes_type"};
    if (key_line) {
        r.insert("ssh_key", *key_line);
        keys.insert(2, "ssh_key");
    }
    Json j = Json::object();
    for (const char* key : keys)
        j[key] = s(r.value(QLatin1String(key)));
    if (json)
        out(json_text(j));
    else
        for (const char* key : keys)
            out(QStringLiteral("%1: %2").arg(
                QLatin1String(key),
                for_terminal(r.value(QLatin1String(key)), Backslashes::only_among_escapes)));
    return 0;
}

int run_add(const Args& a, SecretReader& reader, VaultSlot& slot) {
    const QString account = need(a, "--account");
    need(a, "--vault");
    need(a, "--private-key");
    need(a, "--public-key");
    const QString password_file = a.value("--password-file");
    if (a.options.contains("--password-file") && password_file.isEmpty())
        throw UsageError("--password-file needs a file");
    if (!password_file.isEmpty() && a.has("--generate"))
        throw UsageError("give add either --password-file or --generate, not both");
    QString password;
    const secrets::WipeOnExit<QString> wipe_password(password);
    // A file that cannot be used is said before anything is asked for.
    if (!password_file.isEmpty()) {
        password = outside_file::read_password_text(password_file);
        if (password.isEmpty())
            throw TaskError(QStringLiteral("Account and password cannot be empty"));
    }
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    if (a.has("--generate")) {
        password = random_password(whole_number(a, "--length", "16", 4, 128),
                                   a.value("--type", "special") == "special" ? 1 : 0);
    } else if (password_file.isEmpty()) {
        password = read_secret(reader, QStringLiteral("New password: "));
        if (password.isEmpty())
            throw TaskError(QStringLiteral("Account and password cannot be empty"));
        if (!a.has("--stdin") &&
            read_secret(reader, QStringLiteral("Repeat the new password: ")) != password)
            throw TaskError(QStringLiteral("The password and its confirmation do not "
                                           "match! Nothing was written."));
    }
    const QString purpose =
        a.value("--purpose").isEmpty() ? QStringLiteral("---") : a.value("--purpose");
    const QString remark =
        a.value("--remark").isEmpty() ? QStringLiteral("---") : a.value("--remark");
    v.import_key();
    // Read, change and write under one lock: no other writer's entry is lost.
    v.session.hold_lock(VaultLock::default_wait_ms);
    v.open();
    v.log.clear();
    v.session.add(v.opened, account, password, purpose, remark, {});
    v.settle();
    const QString done = v.log.value(0);
    v.write();
    out(QStringLiteral("%1 and written successfully").arg(done));
    if (a.has("--generate"))
        out(QStringLiteral("Generated password: %1").arg(password)); // shown this once
    return 0;
}

int run_switch_or_remove(const Args& a, SecretReader& reader, VaultSlot& slot) {
    const QString& cmd = a.command;
    need(a, "--vault");
    need(a, "--private-key");
    need(a, "--public-key");
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    v.import_key();
    v.session.hold_lock(VaultLock::default_wait_ms);
    v.open();
    check_account(a, v, EntryId::parse(a.positionals.first()));
    v.log.clear();
    if (cmd == "rm")
        v.session.remove(v.opened, EntryId::parse(a.positionals.first()));
    else
        v.session.set_enabled(v.opened, EntryId::parse(a.positionals.first()), cmd == "enable");
    v.settle();
    // The task's own line comes after the "Starting to ..." line.
    const QString done = v.log.value(1);
    v.write();
    out(done);
    return 0;
}

} // namespace cli
