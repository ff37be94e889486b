#pragma once

#include "vault/base/TaskError.h"

#include <QString>
#include <functional>
#include <optional>

// The per-user settings file config.json in the settings folder (vault/settings/SettingsFolder.h). Every
// writer reads the file, changes its own members and writes the whole file back atomically.
namespace settings {

// The settings folder (created, owner-only, when missing).
QString settings_dir();
// The full path of config.json; creates the settings folder.
QString get_config_path();

// Reads config.json: nothing when it does not exist; throws TaskError when it cannot be read,
// is not JSON or is not a JSON object.
std::optional<Json> read_config();

// Reads the file (an empty object when missing or unreadable), lets `update` change it and
// writes it back atomically with owner-only permissions. Throws TaskError.
void update_config(const std::function<void(Json&)>& update);

// A text member; empty when missing or not text.
QString text_member(const Json& object, const char* key);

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

// `versions_kept`: how many earlier versions of a vault its writes keep (read by
// versions::kept_setting, which the command line shares).
void save_versions_kept(int count);
// `health_old_days`: the health report counts a password older than this as old; 365 by
// default and for values outside 1 to 36,500.
int health_old_days();
void save_health_old_days(int days);

// `keys_with_passphrase`: the private key files known to need a passphrase of their own (paths
// only, never a passphrase), so that Read asks for it at once instead of trying without it.
bool key_needs_passphrase(const QString& private_key);
// Writes only when the answer changes.
void save_key_needs_passphrase(const QString& private_key, bool needs);

} // namespace settings
