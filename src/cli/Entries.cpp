/*
 * Carries out the commands that list, show, add, enable, disable and remove vault entries. Each
 * handler checks its required options and then places a CliVault in the slot with the passphrase.
 * Listing and showing just open it and read; the changing commands call import_key(), take the
 * lock, and only then open, change and write, so the whole cycle runs on one state of the vault.
 * Session calls that decrypt or change an entry are followed by v.settle(), and their outcome is
 * then read from v.decrypted or v.log.
 */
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
    // A block is written once it reaches 65536 characters, and the room is twice that, so the line
    // that crosses the limit still fits if it is no longer than 65536 itself. Flushing happens
    // only after a whole line, so no character is cut in two between writes.
    block.reserve(2 * block_chars);
    const auto flush_block = [&block] {
        const QByteArray bytes = block.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        block.truncate(0);
    };
    // Read only: the list stays shared with the session instead of being copied.
    for (const PasswordListItem& item : std::as_const(v.list)) {
        if (!vault_ops::passes_status(item.status, status) ||
            !vault_ops::search_matches(item, search))
            continue;
        if (json) {
            // The id is written as text, whereas analyze and totp write their entry number as a
            // JSON number; scripts reading both depend on the difference.
            rows.push_back({{"id", s(QString::number(item.number))},
                            {"account", s(item.account)},
                            {"purpose", s(item.purpose)},
                            {"remark", s(item.remark)},
                            {"enabled", s(status_text(item.status))},
                            {"time", s(item.time)}});
            continue;
        }
        // Fields separated by tabs: every field escaped, so that none holds a tab.
        block += QString::number(item.number) % QLatin1Char('\t') % for_terminal(item.account) %
                 QLatin1Char('\t') % for_terminal(item.purpose) % QLatin1Char('\t') %
                 for_terminal(item.remark) % QLatin1Char('\t') % status_text(item.status) %
                 QLatin1Char('\t') % for_terminal(item.time) % QLatin1Char('\n');
        if (block.size() >= block_chars)
            flush_block();
    }
    // JSON is printed as one array after the loop, so a list without matches still gives valid
    // output; the text form has its last, partly filled block left to write.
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
    // Valid to read only now that settle() has run. This is a reference into the vault object,
    // while `fields` below holds its own strings.
    const DecryptResult& r = v.decrypted;
    // An SSH key is described by its public half, whether the password is shown or not.
    const std::optional<QString> key_line = ssh_key_line(r.password);
    std::vector<std::pair<const char*, QString>> fields{
        {"account", r.account},
        {"password",
         a.has("--show-password") ? r.password : QStringLiteral("(hidden; use --show-password)")},
        {"purpose", r.purpose},
        {"remark", r.remark},
        {"enabled", status_text(r.status)},
        {"time", r.time},
        {"aes_type", r.key_pair}};
    // Position 2 puts the key line right after account and password; it depends on the order of
    // the list above.
    if (key_line)
        fields.insert(fields.begin() + 2, {"ssh_key", *key_line});
    Json j = Json::object();
    for (const auto& [key, value] : fields)
        j[key] = s(value);
    if (json)
        out(json_text(j));
    else
        for (const auto& [key, value] : fields)
            out(QStringLiteral("%1: %2").arg(QLatin1String(key),
                                             for_terminal(value, Backslashes::only_among_escapes)));
    // With --show-password one of these values is the password, so all of them are wiped without
    // telling them apart.
    for (auto& field : fields)
        secrets::wipe(field.second);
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
    // Set up while the password is still empty, so that it is wiped on every later exit, whichever
    // branch fills it and whichever check throws.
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
        // With --stdin the password is read once, with no confirmation.
        if (!a.has("--stdin") &&
            read_secret(reader, QStringLiteral("Repeat the new password: ")) != password)
            throw TaskError(QStringLiteral("The password and its confirmation do not "
                                           "match! Nothing was written."));
    }
    const QString purpose =
        a.value("--purpose").isEmpty() ? QStringLiteral("---") : a.value("--purpose");
    const QString remark =
        a.value("--remark").isEmpty() ? QStringLiteral("---") : a.value("--remark");
    // Everything the user has to type has been read by now, so the lock below is not held while
    // someone sits at a prompt.
    v.import_key();
    // Read, change and write under one lock: no other writer's entry is lost.
    v.session.hold_lock(VaultLock::default_wait_ms);
    v.open();
    // Dropping earlier messages makes the first line of the log the one that add() leaves.
    v.log.clear();
    v.session.add(v.opened, account, password, purpose, remark, {});
    v.settle();
    const QString done = v.log.value(0);
    // The messages below come after the write, so neither success nor a generated password is
    // reported if writing throws.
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
    // The number is resolved and the account compared under the lock, after opening, so no other
    // writer can renumber the entries between this check and the write.
    const EntryId id = v.session.id_at(entry_number(a.positionals.first()));
    check_account(a, v, id);
    v.log.clear();
    // Whatever is neither rm nor enable disables the entry, so a new command routed here needs its
    // own branch.
    if (cmd == "rm")
        v.session.remove(v.opened, id);
    else
        v.session.set_enabled(v.opened, id, cmd == "enable");
    v.settle();
    // The task's own line comes after the "Starting to ..." line.
    const QString done = v.log.value(1);
    v.write();
    out(done);
    return 0;
}

} // namespace cli
