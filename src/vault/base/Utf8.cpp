/*
 * Checks bytes by rebuilding each code point, so that decode passes Qt only well-formed input.
 * Empty input is valid and NUL counts as an ordinary character.
 */
#include "vault/base/Utf8.h"

namespace utf8 {

bool is_valid(const char* data, size_t size) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0;
        // The smallest code point that needs this many bytes; a lower one is an overlong form. C0
        // 80 yields 0, below 0x80, and is refused.
        uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // Subtracting cannot wrap, as i < size here, and it stops a cut-off sequence from being
        // read past the end.
        if (size - i < len)
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::optional<QString> decode(const QByteArray& bytes) {
    if (!is_valid(bytes))
        return std::nullopt;
    // With its size: the overload without one stops at the first NUL byte.
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

std::optional<QByteArray> to_latin1(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        // Surrogate halves lie above 0xFF too, so characters beyond U+FFFF are refused here.
        if (ch.unicode() > 0xFF)
            return std::nullopt;
        out.append(static_cast<char>(ch.unicode()));
    }
    return out;
}

} // namespace utf8
