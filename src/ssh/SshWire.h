#pragma once

#include <botan/bigint.h>
#include <botan/secmem.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The SSH wire encoding (RFC 4251): big-endian integers, length-prefixed strings and mpints.
// Buffers that may hold private key material are wiped when freed (secure_vector).
namespace ssh::wire {

using Bytes = Botan::secure_vector<uint8_t>;

// A reader that never reads past its end: a short or malformed field is a std::runtime_error
// naming what was being read.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit Reader(const Bytes& bytes) : Reader(bytes.data(), bytes.size()) {}

    uint32_t u32(const char* what);
    uint8_t byte(const char* what);
    Bytes string(const char* what);
    std::string text(const char* what);
    // A positive mpint (a negative one is refused).
    Botan::BigInt mpint(const char* what);
    // Raw bytes of a field as it stands (length prefix included), e.g. to pass on unchanged.
    Bytes raw_string(const char* what);
    Bytes rest();
    size_t left() const { return size_ - pos_; }
    bool at_end() const { return pos_ == size_; }

private:
    const uint8_t* take(size_t count, const char* what);
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void put_u32(Bytes& out, uint32_t value);
void put_string(Bytes& out, const uint8_t* data, size_t size);
void put_string(Bytes& out, const Bytes& data);
void put_string(Bytes& out, std::string_view text);
void put_mpint(Bytes& out, const Botan::BigInt& value);

} // namespace ssh::wire
