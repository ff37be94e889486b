#pragma once

#include "vault/base/TaskError.h"

#include <QString>
#include <optional>
#include <string>

// Reading and writing JSON text so that what the program does not know comes back exactly as
// it was read: a number that would not be written back as it was typed (an integer beyond 64
// bits, 1.0e5, 0.10) is kept as its text and written out as that text again.
namespace json_text {

// The text of a number kept as typed; nothing for any other value.
std::optional<std::string> kept_number(const Json& value);

// Parses the text. Throws TaskError with the parser's message, or when arrays and objects nest
// deeper than `max_depth`.
Json parse(const char* begin, const char* end, int max_depth);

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
