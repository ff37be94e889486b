#pragma once

#include "vault/model/Vault.h"

#include <QString>

// The passphrase of an entry's SSH key, kept in the entry's SSH settings (the member
// "passphrase" of its "ssh" object) sealed like the entry's password: the entry cipher under
// the entry's own key pair, or the document's when it has none. It is never stored in the
// clear; only the holder of the vault's private key can open it.
namespace entry_ssh {

inline constexpr const char* passphrase_key = "passphrase";

// The settings with the passphrase sealed for this entry of `document`; an empty passphrase
// forgets the kept one. Throws TaskError when the entry's key pair is damaged.
Json with_passphrase(const Vault& document, const StoredEntry& entry, Json settings,
                     const QString& passphrase);
// Whether the entry keeps a passphrase for its key.
bool keeps_passphrase(const StoredEntry& entry);
// The kept passphrase, opened; empty when none is kept. Throws TaskError when it cannot be
// opened (a damaged entry).
QString kept_passphrase(const Vault& document, const StoredEntry& entry);

} // namespace entry_ssh
