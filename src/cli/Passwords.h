#pragma once

#include "cli/Commands.h"

class SecretReader;

// Passwords without a vault: made by the generators, rated by the strength checker.
namespace cli {

class VaultSlot;

// `generate`: passwords from the quick or the advanced generator.
int run_generate(const Args& a, SecretReader& reader, VaultSlot& slot);
// `estimate`: a password read from the terminal, rated.
int run_estimate(const Args& a, SecretReader& reader, VaultSlot& slot);

} // namespace cli
