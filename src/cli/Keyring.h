#pragma once

#include "cli/Commands.h"

class SecretReader;

// Entries offered to other programs by the window's keyring provider.
namespace cli {

class VaultSlot;

// `expose N`: marks the entry available to other programs (with --off, no longer), then
// writes the vault.
int run_expose(const Args& a, SecretReader& reader, VaultSlot& slot);

} // namespace cli
