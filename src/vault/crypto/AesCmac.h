#pragma once

#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Botan {
class MessageAuthenticationCode;
}

// CMAC (OMAC1) over AES, fed in parts; final() gives the tag and starts afresh with the same key.
// Each block waits for the one before it, so a large text's MAC is as slow as one block's
// rounds allow. A 256-bit key on a processor with AES instructions runs a loop of its own that
// keeps the round keys in registers; the library's call per block adds half as much time again.
// Other keys and processors use the library's CMAC.
class AesCmac {
public:
    explicit AesCmac(const QByteArray& key);
    ~AesCmac();
    AesCmac(const AesCmac&) = delete;
    AesCmac& operator=(const AesCmac&) = delete;

    void update(const uint8_t* data, size_t size);
    std::array<uint8_t, 16> final();
    // Whether the blocks go through this class's own rounds.
    bool own_rounds() const { return !library_; }

private:
    static constexpr size_t block = 16;
    void chain(const uint8_t* data, size_t blocks);

    alignas(16) std::array<uint8_t, 15 * block> round_keys_{};
    std::array<uint8_t, block> state_{};
    // The last block seen: it takes a subkey once it is known to be the last.
    std::array<uint8_t, block> pending_{};
    size_t pending_size_ = 0;
    std::array<uint8_t, block> k1_{}, k2_{};
    std::unique_ptr<Botan::MessageAuthenticationCode> library_;
};
