#pragma once

#include "cli/Commands.h"

#include <optional>

class SecretReader;

// Earlier versions of a vault, and a second copy merged into it.
namespace cli {

class CliVault;
class VaultSlot;

// `versions --vault FILE`: the earlier versions, newest first.
int run_versions(const Args& a, SecretReader&, VaultSlot&);
// `restore N --vault FILE --private-key FILE`: version N, once it opens with the key, back in
// place; what it replaces becomes a version (or nothing is restored).
int run_restore(const Args& a, SecretReader& reader, VaultSlot& slot);
// `merge --from OTHER --vault FILE`: the entries of OTHER that FILE lacks, added in one write.
int run_merge(const Args& a, SecretReader& reader, VaultSlot& slot);

} // namespace cli
