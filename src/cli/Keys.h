#pragma once

#include "cli/Commands.h"

class SecretReader;

// Key pairs and new vaults.
namespace cli {

class VaultSlot;

// `keygen`: a new key pair, its passphrase asked for (twice on a terminal).
int run_keygen(const Args& a, SecretReader& reader, VaultSlot& slot);
// `create --vault FILE`: a new, empty vault.
int run_create(const Args& a, SecretReader& reader, VaultSlot& slot);
// `verify-keys`: the length of both keys, once the private key opens.
int run_verify_keys(const Args& a, SecretReader& reader, VaultSlot& slot);

} // namespace cli
