#include "vault/model/DocumentReader.h"

#include "vault/model/StoredEntry.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace document_reader {

namespace {

// What a value is to the document: the list member, an element of that list, or anything else.
enum class Role { plain, list, entry };

class Reader {
public:
    Reader(const char* begin, const char* end, int max_depth, const char* list_key)
        : p_(begin), end_(end), max_depth_(max_depth), list_key_(list_key) {}

    bool document(Json& out) {
        skip_blanks();
        if (!value(out, 0, Role::plain))
            return false;
        skip_blanks();
        return p_ == end_;
    }

    // Whether the document's entry list was read as typed entries (its member then holds an
    // empty list), and those entries.
    bool listed() const { return listed_; }
    std::vector<StoredEntry>& entries() { return entries_; }

private:
    const char* p_;
    const char* const end_;
    const int max_depth_;
    const char* const list_key_;
    bool list_seen_ = false;
    bool listed_ = false;
    std::vector<StoredEntry> entries_;
    StoredEntry::Builder builder_;
    std::string key_; // an entry's member name, its room kept from entry to entry

    // Eight bytes at once (the text is indented with runs of spaces).
    static std::uint64_t eight(const char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static constexpr std::uint64_t ones = 0x0101010101010101ULL;
    static constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // Some byte of v is zero.
    static bool any_zero(std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; }
    // None of the eight bytes at p ends a plain run of a text: a quote, a backslash, a control
    // character or a byte of a multi-byte character.
    static bool eight_plain(const char* p) {
        const std::uint64_t v = eight(p);
        return !any_zero(v ^ (ones * '"')) && !any_zero(v ^ (ones * '\\')) &&
               ((v - ones * 0x20) & ~v & highs) == 0 && (v & highs) == 0;
    }

    void skip_blanks() {
        for (;;) {
            while (end_ - p_ >= 8 && eight(p_) == ones * ' ')
                p_ += 8;
            if (p_ == end_ || !(*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
                return;
            ++p_;
        }
    }

    bool value(Json& out, int depth, Role role) {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{':
            return object(out, depth + 1, role == Role::entry);
        case '[':
            return array(out, depth + 1, role == Role::list);
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = Json(std::move(text));
            return true;
        }
        case 't':
            out = true;
            return word("true");
        case 'f':
            out = false;
            return word("false");
        case 'n':
            out = nullptr;
            return word("null");
        default:
            return number(out);
        }
    }

    bool word(const char* w) {
        const size_t n = std::strlen(w);
        if (size_t(end_ - p_) < n || std::memcmp(p_, w, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    // An entry's members go straight into its room for eight. Other objects gather theirs first
    // and take them in one go: the library's member list has constant names, so as it grows it
    // copies its members (a whole entry list among them) instead of moving them.
    bool object(Json& out, int depth, bool entry) {
        if (depth > max_depth_)
            return false;
        ++p_;
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        if (entry) {
            members.reserve(8);
            return object_members(depth, [&members](std::string& key, Json& member) {
                add_member(members, key, member);
            });
        }
        std::vector<std::pair<std::string, Json>> gathered;
        if (!object_members(depth, [&gathered](std::string& key, Json& member) {
                add_member(gathered, key, member);
            }))
            return false;
        members.reserve(gathered.size());
        for (auto& [key, member] : gathered)
            members.emplace_back(std::move(key), std::move(member));
        return true;
    }

    // A repeated member keeps the first one's place and takes the last one's value.
    template <typename Members>
    static void add_member(Members& members, std::string& key, Json& member) {
        auto same = members.begin();
        while (same != members.end() && same->first != key)
            ++same;
        if (same != members.end())
            same->second = std::move(member);
        else
            members.emplace_back(std::move(key), std::move(member));
    }

    // The members of an object, p_ just past its opening brace: for each, its name is read into
    // `key` and `member` reads the value at p_.
    template <typename Member> bool members(std::string& key, const Member& member) {
        skip_blanks();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            if (p_ == end_ || *p_ != '"')
                return false;
            key.clear();
            if (!string(key))
                return false;
            skip_blanks();
            if (p_ == end_ || *p_ != ':')
                return false;
            ++p_;
            skip_blanks();
            if (!member())
                return false;
            skip_blanks();
            if (p_ == end_)
                return false;
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',')
                return false;
            ++p_;
            skip_blanks();
        }
    }

    // The elements of a list, p_ at its opening bracket, each read by `element`.
    template <typename Element> bool elements(int depth, const Element& element) {
        if (depth > max_depth_)
            return false;
        ++p_;
        skip_blanks();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!element())
                return false;
            skip_blanks();
            if (p_ == end_)
                return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',')
                return false;
            ++p_;
            skip_blanks();
        }
    }

    template <typename Add> bool object_members(int depth, const Add& add) {
        std::string key;
        return members(key, [&] {
            const bool list = depth == 1 && list_key_ && key == list_key_;
            if (list && std::exchange(list_seen_, true))
                return false; // a repeated list is left to the general reader
            Json member;
            if (list && p_ != end_ && *p_ == '[') {
                if (!entry_list(depth + 1))
                    return false;
                listed_ = true;
                member = Json::array();
            } else if (!value(member, depth, list ? Role::list : Role::plain)) {
                return false;
            }
            add(key, member);
            return true;
        });
    }

    bool array(Json& out, int depth, bool list) {
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        return elements(depth, [&] {
            items.emplace_back();
            return value(items.back(), depth, list ? Role::entry : Role::plain);
        });
    }

    // The entry list, each entry straight into its typed form; an entry the compact form cannot
    // hold is read as a JSON value and taken from that.
    bool entry_list(int depth) {
        return elements(depth, [&] {
            const char* start = p_;
            if (compact_entry(depth + 1))
                return true;
            p_ = start;
            builder_.clear();
            Json item;
            if (!value(item, depth, Role::entry))
                return false;
            entries_.push_back(StoredEntry::from_json(std::move(item)));
            return true;
        });
    }

    // An entry whose members are known ones, in their order, all texts.
    bool compact_entry(int depth) {
        if (depth > max_depth_ || p_ == end_ || *p_ != '{')
            return false;
        ++p_;
        if (!members(key_, [&] {
                return p_ != end_ && *p_ == '"' && builder_.begin(key_) &&
                       string(builder_.texts()) && (builder_.end(), true);
            }))
            return false;
        entries_.push_back(builder_.take());
        return true;
    }

    // A whole number without fraction or exponent, of at most 18 digits (it fits either way).
    bool number(Json& out) {
        const bool negative = *p_ == '-';
        if (negative)
            ++p_;
        const char* digits = p_;
        std::uint64_t magnitude = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9' && p_ - digits < 19)
            magnitude = magnitude * 10 + std::uint64_t(*p_++ - '0');
        const auto count = p_ - digits;
        if (count == 0 || count > 18 || (count > 1 && *digits == '0'))
            return false;
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9')))
            return false;
        if (negative)
            out = Json(-std::int64_t(magnitude));
        else
            out = Json(magnitude);
        return true;
    }

    bool hex4(unsigned& code) {
        if (end_ - p_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // The length of the well-formed UTF-8 sequence at p_ (RFC 3629), or 0.
    size_t utf8_length() const {
        const auto byte = [this](size_t i) { return static_cast<unsigned char>(p_[i]); };
        const auto tail = [&](size_t i, unsigned lo, unsigned hi) {
            return size_t(end_ - p_) > i && byte(i) >= lo && byte(i) <= hi;
        };
        const unsigned lead = byte(0);
        if (lead >= 0xC2 && lead <= 0xDF)
            return tail(1, 0x80, 0xBF) ? 2 : 0;
        if (lead == 0xE0)
            return tail(1, 0xA0, 0xBF) && tail(2, 0x80, 0xBF) ? 3 : 0;
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            return tail(1, 0x80, 0xBF) && tail(2, 0x80, 0xBF) ? 3 : 0;
        if (lead == 0xED)
            return tail(1, 0x80, 0x9F) && tail(2, 0x80, 0xBF) ? 3 : 0;
        if (lead == 0xF0)
            return tail(1, 0x90, 0xBF) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3)
            return tail(1, 0x80, 0xBF) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
        if (lead == 0xF4)
            return tail(1, 0x80, 0x8F) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
        return 0;
    }

    // Past the plain run of a text at p_, sixteen bytes at a time: to the first quote,
    // backslash, control character or byte of a multi-byte character, or to the last sixteen.
    void skip_plain_run() {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        // Signed: a byte of a multi-byte character is below zero, so below a blank too.
        const __m128i blank = _mm_set1_epi8(0x20);
        while (end_ - p_ >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            const __m128i stops =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                             _mm_cmplt_epi8(v, blank));
            if (const int mask = _mm_movemask_epi8(stops)) {
                p_ += __builtin_ctz(unsigned(mask));
                return;
            }
            p_ += 16;
        }
#endif
    }

    // A text at p_ (its opening quote), unescaped into `out`.
    bool string(std::string& out) {
        ++p_;
        const char* run = p_;
        for (;;) {
            skip_plain_run();
            while (p_ != end_) {
                if (end_ - p_ >= 8 && eight_plain(p_)) {
                    p_ += 8;
                    continue;
                }
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++p_;
            }
            if (p_ == end_)
                return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                const size_t n = utf8_length();
                if (n == 0)
                    return false;
                p_ += n;
                continue;
            }
            out.append(run, p_);
            if (++p_ == end_)
                return false;
            switch (*p_++) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        return false;
                    p_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, code);
                break;
            }
            default:
                return false;
            }
            run = p_;
        }
    }
};

} // namespace

std::optional<Vault> read(const char* begin, const char* end, int max_depth, const char* list_key) {
    Json head;
    Reader reader(begin, end, max_depth, list_key);
    if (!reader.document(head))
        return std::nullopt;
    if (reader.listed())
        return Vault::from_parts(std::move(head), std::move(reader.entries()));
    return Vault::from_json(std::move(head));
}

} // namespace document_reader
