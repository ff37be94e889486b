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

// Called for each element of a top-level list member as soon as the parser has built it, with
// its position (from 0) and the element: the list comes out of the same pass that builds the
// document.
using EntryVisitor = std::function<void(size_t position, const Json& entry)>;

struct ParseResult {
    Json document;
    // The visitor saw exactly the elements of the document's list member (it was an array or
    // missing, and named once); otherwise the caller has to look at the document itself.
    bool entries_complete = false;
};

// Parses the text. Throws TaskError with the parser's message, or when arrays and objects nest
// deeper than `max_depth`. The elements of the top-level member named `list_key` (none when
// null) go to `visit_entry`; those that are objects get room for eight members at once.
ParseResult parse(const char* begin, const char* end, int max_depth, const char* list_key = nullptr,
                  const EntryVisitor& visit_entry = {});

// The text of a value: 4-space indentation, non-ASCII written as UTF-8, members in memory
// order, kept numbers as typed. Throws TaskError for text that is not valid UTF-8.
std::string write(const Json& value);

// The same, appended to `out` as a value nested `indent` spaces deep (each of its lines after
// the first indented so), as write lays out a member of that depth.
void write_at(std::string& out, const Json& value, size_t indent);
// A member name as written: quoted and escaped.
std::string key_text(const std::string& key);

// Text of a member: empty when missing or null; a number kept as typed as typed; other
// non-texts as their JSON form.
QString member_text(const Json& object, const char* key);

} // namespace json_text
