#pragma once

#include "cli/Commands.h"
#include "vault/model/Entry.h"

#include <memory>
#include <optional>

class QCoreApplication;
class SecretReader;

// The commands for daily scripts: the health check, one-time codes, the clipboard, and the
// choice of an entry by number or by search.
namespace cli {

class CliVault;
class VaultSlot;

// The entry a command names: its number N, or with --search TEXT the one entry whose account,
// purpose or remark contains TEXT (any letter case). No match fails; several matches are
// listed on standard output and fail. With --account, the entry must have that account.
EntryId chosen_entry(const Args& a, const CliVault& v);
// With --account, entry `id` must have that account; otherwise nothing is done.
void check_account(const Args& a, const CliVault& v, EntryId id);

// `analyze`: weak, reused, old and breached passwords, as text or JSON. Exit 0 whatever it finds.
int run_analyze(const Args& a, SecretReader& reader, VaultSlot& slot);
// `totp N`: the entry's current one-time code.
int run_totp(const Args& a, SecretReader& reader, VaultSlot& slot);
// `clip N`: the password on the clipboard, cleared after --seconds unless replaced meanwhile.
int run_clip(const Args& a, SecretReader& reader, VaultSlot& slot);

// The application object for a command line: one that can reach the clipboard for `clip`
// where a display is there, a plain one otherwise.
std::unique_ptr<QCoreApplication> make_application(int& argc, char* argv[]);

} // namespace cli
