#include "vault/model/Entry.h"

#include "vault/model/VaultDocument.h"

#include <limits>

EntryId EntryId::parse(const QString& typed) {
    return EntryId{vault_ops::position_of(typed, std::numeric_limits<int>::max()) + 1};
}
