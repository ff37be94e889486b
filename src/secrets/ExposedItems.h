#pragma once

#include "secrets/SecretBackend.h"
#include "vault/base/TaskError.h"
#include "vault/model/Vault.h"

#include <QVector>
#include <optional>

namespace keyring {

// An entry available to other programs carries a member of this name: an object holding the
// item's id on the bus, its label and the attributes the program set. Other readers of the
// vault pass over members they do not know, and every write keeps them.
inline constexpr const char* entry_member = "secret_service";

// The items of a vault document that programs may see: only entries with the member, in the
// order of the vault. Nothing of the entry itself (account, purpose, remark) is shown: an
// attribute that is not text is left out, and a member that is not an object does not count.
QVector<ItemInfo> exposed_items(const Vault& document);
// The 1-based number of the entry holding the item `id`.
std::optional<int> entry_number(const Vault& document, const QString& id);
// The member for an item; `id` letters, digits and '_' only.
Json item_member(const QString& id, const QString& label, const Attributes& attributes);
bool is_item_id(const QString& id);
// A fresh item id.
QString new_item_id();
// The member that makes `entry` available to other programs: the one it has already, or a new
// one with a fresh id, the label `label` and no attributes (a program sets those).
Json member_for_marking(const StoredEntry& entry, const QString& label);
// What programs see as a marked entry's label: its purpose, or its account without one.
QString default_label(const QString& account, const QString& purpose);
// Whether the entry carries the member.
bool is_marked(const StoredEntry& entry);

} // namespace keyring
