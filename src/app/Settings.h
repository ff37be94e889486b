#pragma once

#include "vault/TaskError.h"

#include <QString>
#include <functional>
#include <optional>

// The per-user settings file config.json in the settings folder under the home folder. Every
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

} // namespace settings
