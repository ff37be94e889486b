/*
 * Decodes and encodes SSH wire fields. Reads go through take, which checks the bounds and moves
 * the one shared position, so fields must be read in the order they were written. The put
 * functions append to the caller's buffer and keep what it already holds.
 */
#include "ssh/SshWire.h"

namespace ssh::wire {

namespace {

[[noreturn]] void short_field(const char* what) {
    throw std::runtime_error(std::string("it ends inside ") + what);
}

} // namespace

const uint8_t* Reader::take(size_t count, const char* what) {
    // pos_ never exceeds size_, so the subtraction cannot wrap, whereas pos_ + count could with a
    // huge count.
    if (count > size_ - pos_)
        short_field(what);
    const uint8_t* at = data_ + pos_;
    pos_ += count;
    return at;
}

uint32_t Reader::u32(const char* what) {
    const uint8_t* b = take(4, what);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint8_t Reader::byte(const char* what) {
    return *take(1, what);
}

Bytes Reader::string(const char* what) {
    const uint32_t length = u32(what);
    const uint8_t* b = take(length, what);
    return Bytes(b, b + length);
}

std::string Reader::text(const char* what) {
    const Bytes bytes = string(what);
    return std::string(bytes.begin(), bytes.end());
}

Botan::BigInt Reader::mpint(const char* what) {
    const Bytes bytes = string(what);
    // An empty string is the encoding of zero, so it must skip the look at bytes[0].
    if (!bytes.empty() && (bytes[0] & 0x80))
        throw std::runtime_error(std::string(what) + " is negative");
    return Botan::BigInt(bytes.data(), bytes.size());
}

Bytes Reader::raw_string(const char* what) {
    const size_t start = pos_;
    // Called only to check the field and move pos_ past it; the bytes are then copied from start,
    // prefix included.
    string(what);
    return Bytes(data_ + start, data_ + pos_);
}

Bytes Reader::rest() {
    const uint8_t* b = take(size_ - pos_, "the rest");
    return Bytes(b, data_ + size_);
}

void put_u32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void put_string(Bytes& out, const uint8_t* data, size_t size) {
    put_u32(out, uint32_t(size));
    out.insert(out.end(), data, data + size);
}

void put_string(Bytes& out, const Bytes& data) {
    put_string(out, data.data(), data.size());
}

void put_string(Bytes& out, std::string_view text) {
    put_string(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void put_mpint(Bytes& out, const Botan::BigInt& value) {
    // Zero is written as an empty string; without this return bytes[0] below would have nothing to
    // look at.
    if (value.is_zero()) {
        put_u32(out, 0);
        return;
    }
    Bytes bytes = Botan::BigInt::encode_locked(value);
    // A leading zero keeps a value whose top bit is set positive.
    if (bytes[0] & 0x80)
        bytes.insert(bytes.begin(), 0);
    put_string(out, bytes);
}

} // namespace ssh::wire
