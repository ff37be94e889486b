#pragma once

#include "cli/Commands.h"

class SecretReader;

// The entries of a vault: listed, shown, added, enabled, disabled and removed.
namespace cli {

class VaultSlot;

// `ls`: the entries (never their passwords), as text or JSON.
int run_ls(const Args& a, SecretReader& reader, VaultSlot& slot);
// `show N`: one entry; its password only with --show-password.
int run_show(const Args& a, SecretReader& reader, VaultSlot& slot);
// `add`: a new entry, read, changed and written under one lock.
int run_add(const Args& a, SecretReader& reader, VaultSlot& slot);
// `enable N`, `disable N` and `rm N` (the command's name says which).
int run_switch_or_remove(const Args& a, SecretReader& reader, VaultSlot& slot);

} // namespace cli
