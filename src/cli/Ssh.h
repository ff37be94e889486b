#pragma once

#include "cli/Commands.h"

#include <QString>
#include <optional>

class SecretReader;

// SSH private keys kept as entries' passwords: sent to the running SSH agent, and described.
namespace cli {

class VaultSlot;

// `ssh-add N`: the entry's key into the agent of SSH_AUTH_SOCK; with --remember, the entry is
// marked to be added whenever the window reads the vault.
int run_ssh_add(const Args& a, SecretReader& reader, VaultSlot& slot);

// For a password that is an SSH private key, the line `show` prints for it: the key as
// `ssh-keygen -l` describes it, or why it cannot be described without more. Nothing for any
// other password.
std::optional<QString> ssh_key_line(const QString& password);

} // namespace cli
