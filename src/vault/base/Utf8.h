#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Strict UTF-8 handling: Qt's own decoder silently replaces bad bytes, which would hide
// damaged data. These helpers refuse it instead.
namespace utf8 {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid(const char* data, size_t size);
inline bool is_valid(const QByteArray& bytes) {
    return is_valid(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Decodes well-formed UTF-8; nothing for anything else.
std::optional<QString> decode(const QByteArray& bytes);

// Latin-1 bytes of a text, or nothing when a character lies outside Latin-1.
std::optional<QByteArray> to_latin1(const QString& text);

} // namespace utf8
