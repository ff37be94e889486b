#pragma once

#include <QString>
#include <optional>

// Where the per-user settings live: "tessarin" in the user's configuration folder
// ($XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute). Earlier releases kept
// them in a folder of their own under the home folder; the window moves that folder once
// (move_earlier), and every reader falls back on it while the new folder is absent.
namespace settings_folder {

// The configuration folder's "tessarin".
QString preferred();
// The folder earlier releases used.
QString earlier();
// The folder the settings are in now: the preferred one, or the earlier one while only that
// exists. Creates nothing.
QString current();
// Moves the earlier folder to the preferred place when only the earlier one exists. Returns a
// line for the log when it moved it or failed to (then the earlier folder stays in use).
std::optional<QString> move_earlier();

} // namespace settings_folder
