#pragma once

#include "vault/base/TaskError.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>

// Reading and writing JSON text so that what the program does not know comes back exactly as
// it was read: a number that would not be written back as it was typed (an integer beyond 64
// bits, 1.0e5, 0.10) is kept as its text and written out as that text again.
namespace json_text {

// The text of a number kept as typed; nothing for any other value.
std::optional<std::string> kept_number(const Json& value);

// Called for each element of the top-level member "cip_list" as soon as the parser has built
// it, with its position (from 0) and the element: the list of entries comes out of the same
// pass that builds the document.
using EntryVisitor = std::function<void(size_t position, const Json& entry)>;

struct ParseResult {
    Json document;
    // The visitor saw exactly the elements of the document's "cip_list" (it was an array or
    // missing, and named once); otherwise the caller has to look at the document itself.
    bool entries_complete = false;
};

// Parses the text. Throws TaskError with the parser's message, or when arrays and objects nest
// deeper than `max_depth`.
ParseResult parse(const char* begin, const char* end, int max_depth,
                  const EntryVisitor& visit_entry = {});

// The text of a value: 4-space indentation, non-ASCII written as UTF-8, members in memory
// order, kept numbers as typed. Throws TaskError for text that is not valid UTF-8.
std::string write(const Json& value);

} // namespace json_text
