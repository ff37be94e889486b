#pragma once

#include "vault/base/TaskError.h"

#include <QString>
#include <functional>
#include <optional>

// The per-user settings file config.json in the settings folder (SettingsFolder.h), shared by
// the window, the command line and the vault writes. Every writer reads the file, changes its
// own members and writes the whole file back atomically; members it does not know stay as they
// were. No widgets here: the window's own members are typed in app/Settings.h.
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

// A member of the file, when the file and the member are there; nothing also when the file
// cannot be read (the typed readers give their default then).
std::optional<Json> member(const char* key);

// A text member; empty when missing or not text.
QString text_member(const Json& object, const char* key);

// `versions_kept`: how many earlier versions of a vault its writes keep; versions::default_kept
// when missing or not a whole number from 0 (no versions) to versions::most_kept. Reads the
// file: call it off the interface thread.
int versions_kept();
void save_versions_kept(int count);

} // namespace settings
