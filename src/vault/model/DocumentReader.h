#pragma once

#include "vault/base/TaskError.h"

#include <optional>

// A fast reader for the document text this program and the programs it shares vaults with
// write: objects, arrays, texts, whole numbers of up to 18 digits, true, false and null. It builds
// the very tree json_text::parse builds for such text (member order, a repeated member taking
// the first one's place, numbers typed alike), only several times faster on large vaults.
namespace document_reader {

// The tree of the text; nothing for text it leaves to json_text::parse: other numbers, nesting
// deeper than `max_depth`, a byte order mark, and text that is not valid JSON. That parser then
// gives the tree or its own error, so the reader never changes what a read accepts. The objects
// in the list of the top-level member `list_key` get room for eight members at once.
std::optional<Json> read(const char* begin, const char* end, int max_depth, const char* list_key);

} // namespace document_reader
