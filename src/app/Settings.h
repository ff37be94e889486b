#pragma once

#include "vault/settings/SettingsFile.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The window's members of the settings file, typed. The file itself (its path, reader and
// writer, and the members the core shares) is vault/settings/SettingsFile.h.
namespace settings {

// ---- the members, typed -------------------------------------------------------------------
// Readers that return a plain value give its default when the file or the member is missing,
// damaged or of another type (the start-up load reports a damaged file in its own words).
// Writers throw TaskError and leave the file as it was.

// `path_keys2`, `path_pris`, `path_pubs`.
struct Paths {
    QString vault;
    QString private_key;
    QString public_key;
};
// Nothing when there is no settings file; throws TaskError when it is damaged.
std::optional<Paths> paths();
void save_paths(const Paths& paths);

// `theme`: a theme's file name, "dark_blue.xml" by default.
QString theme();
void save_theme(const QString& theme);

// `column_widths` as stored; nothing when missing. Throws TaskError when the file is damaged.
std::optional<Json> column_widths();
void save_column_widths(const Json& widths);

// `clear_clipboard`: off by default.
bool clear_clipboard();
void save_clear_clipboard(bool on);

// `auto_update_check`: whether the user agreed to the check after start-up; nothing while
// the question has not been answered (and then nothing is sent).
std::optional<bool> auto_update_check();
void save_auto_update_check(bool on);

// `lock_idle_minutes`: 0 (off) by default and for values outside 1 to 1,440.
int lock_idle_minutes();
void save_lock_idle_minutes(int minutes);

// `health_old_days`: the health report counts a password older than this as old; 365 by
// default and for values outside 1 to 36,500.
int health_old_days();
void save_health_old_days(int days);

// `keys_with_passphrase`: the private key files known to need a passphrase of their own (paths
// only, never a passphrase), so that Read asks for it at once instead of trying without it.
bool key_needs_passphrase(const QString& private_key);
// Writes only when the answer changes.
void save_key_needs_passphrase(const QString& private_key, bool needs);

// `ssh_agent_lifetime`: seconds after which the SSH agent forgets a key the window added,
// should the window never take it out itself (a crash); 28,800 (8 hours) by default and for
// values outside 60 to 604,800.
int ssh_agent_lifetime();
// `ssh_agent_socket`: the SSH agent's socket when SSH_AUTH_SOCK is not set (a start from the
// desktop); empty when missing.
QString ssh_agent_socket();

// `secret_service`: whether the window offers the passwords of marked entries to other
// programs on the session bus; off by default.
bool secret_service();
void save_secret_service(bool on);
// `secret_service_allowed`: the executables (paths) that may read and store without being
// asked each time; none by default. Entries that are not texts are left out.
QStringList secret_service_allowed();
void save_secret_service_allowed(const QStringList& executables);

} // namespace settings
