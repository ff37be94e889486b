#pragma once

#include "vault/model/Vault.h"

#include <optional>

// A fast reader for the document text this program and the programs it shares vaults with
// write: objects, arrays, texts, whole numbers of up to 18 digits, true, false and null. What it
// builds holds the very tree json_text::parse builds for such text (member order, a repeated
// member taking the first one's place, numbers typed alike), only built several times faster on
// large vaults, and each entry straight in its compact typed form.
namespace document_reader {

// The document of the text, its entries typed; nothing for text it leaves to json_text::parse:
// other numbers, nesting deeper than `max_depth`, a byte order mark, and text that is not valid
// JSON. That parser then gives the tree or its own error, so the reader never changes what a read
// accepts. The elements of the top-level member `list_key` are the entries.
std::optional<Vault> read(const char* begin, const char* end, int max_depth, const char* list_key);

} // namespace document_reader
