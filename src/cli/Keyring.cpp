/*
 * Marks one entry as available to other programs, or takes the mark away, and writes the vault.
 * The mark is a member of the stored entry, set through the session and settled before the write.
 * An entry already in the wanted state ends the command early, with no write.
 */
#include "cli/Keyring.h"

#include "cli/CliVault.h"
#include "cli/Daily.h"
#include "secrets/ExposedItems.h"
#include "vault/model/EntryCodec.h"
#include "vault/storage/VaultLock.h"

namespace cli {

int run_expose(const Args& a, SecretReader& reader, VaultSlot& slot) {
    need(a, "--vault");
    need(a, "--private-key");
    need(a, "--public-key");
    const bool off = a.has("--off");
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    // Read, mark and write under one lock: no other writer's entry is lost.
    v.import_key();
    v.session.hold_lock(VaultLock::default_wait_ms);
    v.open();
    const EntryId id = chosen_entry(a, v);
    const StoredEntry& entry = v.stored_entry(id);
    // True when the entry is already as asked: --off on an unmarked entry (true == true), or no
    // --off on a marked one (false == false).
    if (off == !keyring::is_marked(entry)) {
        out(QString::fromLatin1(off ? "Entry %1 is not available to other programs; nothing changed"
                                    : "Entry %1 is available to other programs already; nothing "
                                      "changed")
                .arg(id.text()));
        return 0;
    }
    // Left empty for --off, which takes the member out of the entry.
    std::optional<Json> member;
    if (!off) {
        // Entry numbers start at 1 and list positions at 0.
        const PasswordListItem& item = v.list.at(v.session.number_of(id) - 1);
        member = keyring::member_for_marking(
            entry, a.value("--label", keyring::default_label(item.account, item.purpose)));
    }
    v.session.set_entry_member(v.opened, id, QString::fromLatin1(keyring::entry_member),
                               std::move(member), std::nullopt);
    v.settle();
    v.write();
    out(QString::fromLatin1(off ? "Entry %1 is no longer available to other programs"
                                : "Entry %1 is available to other programs")
            .arg(id.text()));
    return 0;
}

} // namespace cli
