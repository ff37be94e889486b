/*
 * Parses JSON through a SAX builder that stores a number the library would print differently as a
 * binary value holding its typed text, and writes such a value back as bare text. Parsing creates
 * these values, and the writers and member_text recognise them through kept_number. A subtree
 * without one goes to the library's dump, so only the levels above a kept number are laid out by
 * hand. The parser and the writers turn library exceptions into TaskError.
 */
#include "vault/base/JsonText.h"

#include "vault/base/Secrets.h"

#include <cstring>

namespace json_text {

namespace {

// A kept number is a binary value of this subtype: JSON text never makes binary values, so
// nothing read can be taken for one.
constexpr std::uint64_t kept_number_subtype = 0x4e; // 'N'

Json kept(const std::string& text) {
    return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kept_number_subtype);
}

std::string dump(const Json& value) {
    return value.dump(4, ' ', false, Json::error_handler_t::strict);
}

// The library's own document builder, with two additions: numbers it would write back
// differently are kept as typed, and nesting is bounded.
class Builder {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    Builder(Json& root, int max_depth) : dom_(root), max_depth_(max_depth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    // Integers beyond 64 bits arrive here too, because the lexer falls back to a double for them.
    // For example, 0.10 becomes the double 0.1, which dumps as "0.1" and differs from what was
    // typed, so the text is kept; 0.5 dumps as "0.5" and stays a number.
    bool number_float(Json::number_float_t v, const std::string& typed) {
        if (Json(v).dump() == typed)
            return dom_.number_float(v, typed);
        Json::binary_t text = kept(typed).get_binary();
        return dom_.binary(text);
    }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool key(std::string& k) { return dom_.key(k); }
    bool start_object(std::size_t n) {
        enter();
        return dom_.start_object(n);
    }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        enter();
        return dom_.start_array(n);
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <class Error>
    bool parse_error(std::size_t at, const std::string& token, const Error& e) {
        return dom_.parse_error(at, token, e);
    }

private:
    // Runs before the library opens the container, so the throw comes before another level is
    // built. With max_depth_ 2, "[[1]]" passes and a third "[" throws. The limit also bounds the
    // recursion of holds_kept_number and write_value on parsed documents.
    void enter() {
        if (++depth_ > max_depth_)
            throw TaskError(QStringLiteral("nesting deeper than %1 levels").arg(max_depth_));
    }

    Dom dom_;
    const int max_depth_;
    int depth_ = 0;
};

bool holds_kept_number(const Json& value) {
    if (value.is_binary())
        return true;
    if (value.is_object() || value.is_array())
        for (const Json& v : value)
            if (holds_kept_number(v))
                return true;
    return false;
}

// Appends `text` with `indent` spaces after each line break (the library's text has line breaks
// only between elements: inside strings they are escaped).
void append_indented(std::string& out, const std::string& text, size_t indent) {
    // The first line gets no spaces, as the caller has already written what stands before it. With
    // indent 4, an inner line indented by 4 ends up at 8 and the closing bracket at 4.
    size_t from = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
        out.append(text, from, nl + 1 - from);
        out.append(indent, ' ');
        from = nl + 1;
    }
    out.append(text, from, std::string::npos);
}

// The library's layout, written here only around the kept numbers.
void write_value(std::string& out, const Json& value, size_t indent) {
    if (const auto number = kept_number(value)) {
        out += *number;
        return;
    }
    if (!holds_kept_number(value)) {
        std::string text = dump(value);
        // The dumped text is a second copy of document content; the guard wipes it even when
        // appending throws.
        const secrets::WipeOnExit<std::string> wipe_text(text);
        append_indented(out, text, indent);
        return;
    }
    // A parsed container that gets here has a kept number somewhere inside, so it is not empty and
    // needs no "[]" or "{}" form.
    const bool object = value.is_object();
    out += object ? "{\n" : "[\n";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first)
            out += ",\n";
        first = false;
        out.append(indent + 4, ' ');
        if (object) {
            out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::strict);
            out += ": ";
        }
        write_value(out, *it, indent + 4);
    }
    out += '\n';
    out.append(indent, ' ');
    out += object ? '}' : ']';
}

} // namespace

std::optional<std::string> kept_number(const Json& value) {
    // The type test comes first because get_binary throws for a value of another type.
    if (!value.is_binary() || !value.get_binary().has_subtype() ||
        value.get_binary().subtype() != kept_number_subtype)
        return std::nullopt;
    const auto& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
}

Json parse(const char* begin, const char* end, int max_depth) {
    Json document;
    try {
        // The builder's dom_ has exceptions enabled by default, so a syntax error arrives as an
        // exception and the result of sax_parse can be ignored.
        Builder builder(document, max_depth);
        Json::sax_parse(begin, end, &builder);
    } catch (const TaskError&) {
        // TaskError is a std::exception as well; without this clause the next one would catch it
        // and build it anew.
        throw;
    } catch (const std::exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
    return document;
}

std::string write(const Json& value) {
    try {
        if (!holds_kept_number(value))
            return dump(value);
        std::string out;
        write_value(out, value, 0);
        return out;
    } catch (const std::exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
}

void write_at(std::string& out, const Json& value, size_t indent) {
    try {
        // When this throws, `out` may already hold the part of the value written so far.
        write_value(out, value, indent);
    } catch (const std::exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
}

std::string key_text(const std::string& key) {
    try {
        return Json(key).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
}

QString member_text(const Json& object, const char* key) {
    if (!object.is_object())
        return QString();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Must precede the dump below, which would print a binary value as an object listing its
    // bytes.
    if (const auto typed = kept_number(*it))
        return QString::fromStdString(*typed);
    return QString::fromStdString(it->dump());
}

} // namespace json_text
