#pragma once

#include "cli/Commands.h"

#include <optional>

class SecretReader;

// Comma-separated files in and out of a vault.
namespace cli {

class CliVault;
class VaultSlot;

// `import --csv FILE`: every row of the file added in one write under the vault's lock.
int run_import(const Args& a, SecretReader& reader, VaultSlot& slot);
// `export --csv FILE`: every entry with its clear password to a new owner-only file.
int run_export(const Args& a, SecretReader& reader, VaultSlot& slot);

} // namespace cli
