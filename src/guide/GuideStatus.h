#pragma once

// The first-run guide's status file: for each version of the program, whether its guide was
// completed or skipped.
#include "vault/model/VaultDocument.h"

#include <QString>

// Whether the guide is due for a version, given the content of the guide status file.
bool guide_due(const Json& status, const QString& version);

namespace guide_status {

// The status file in the program's settings folder.
QString path_in(const QString& settings_folder);
// The file's content; an empty object when there is no file. Throws TaskError when it cannot
// be read or is not JSON.
Json load(const QString& path);
// Records the guide as completed or skipped for a version, keeping what the file holds for
// other versions (a file that cannot be read or parsed starts afresh). Throws when the file
// holds JSON other than an object or cannot be written; nothing is changed then.
void record(const QString& path, const QString& version, bool completed, bool skipped);

} // namespace guide_status
