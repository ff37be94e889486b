/*
 * Computes AES-CMAC over data that arrives in pieces, either with AES instructions for 256-bit
 * keys or through Botan. The constructor picks the path, and a set library_ marks the Botan one
 * for update and final. On the own path update chains whole blocks into state_ but holds back the
 * latest 1 to 16 bytes in pending_, because final must mix a subkey into the last block before
 * encrypting it. The tag is then the chaining state.
 */
#include "vault/crypto/AesCmac.h"

#include <botan/block_cipher.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Lets these functions use the instructions even when the rest of the build does not enable them.
// They may run only after has_aes_instructions has returned true; elsewhere the processor would
// stop on an illegal instruction.
#define OWN_ROUNDS __attribute__((target("aes,sse4.1")))
#endif

namespace {

#if defined(__x86_64__)

// Each word of a round key takes in the words before it: w ^ (w << 32) ^ (w << 64) ^ (w << 96).
OWN_ROUNDS __m128i spread(__m128i w) {
    // Words a, b, c, d, lowest first, become a, a^b, a^b^c, a^b^c^d.
    __m128i shifted = _mm_slli_si128(w, 4);
    w = _mm_xor_si128(w, shifted);
    shifted = _mm_slli_si128(shifted, 4);
    w = _mm_xor_si128(w, shifted);
    shifted = _mm_slli_si128(shifted, 4);
    return _mm_xor_si128(w, shifted);
}

// The next even round key, from the one two before it and the assisted odd one before it.
OWN_ROUNDS __m128i next_even(__m128i previous, __m128i assisted) {
    // 0xff copies the highest assisted word to all four places: the substituted last word, rotated
    // and mixed with the round constant.
    return _mm_xor_si128(spread(previous), _mm_shuffle_epi32(assisted, 0xff));
}

// The next odd round key, from the even one just made and the odd one two before it.
OWN_ROUNDS __m128i next_odd(__m128i even, __m128i previous) {
    // 0xaa picks the word that is substituted but not rotated, as AES-256 requires for its odd
    // round keys; no round constant enters it.
    return _mm_xor_si128(spread(previous),
                         _mm_shuffle_epi32(_mm_aeskeygenassist_si128(even, 0), 0xaa));
}

// AES-256's fifteen round keys.
OWN_ROUNDS void expand_256(const uint8_t* key, uint8_t* out) {
    __m128i even = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
    __m128i odd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
    auto* keys = reinterpret_cast<__m128i*>(out);
    keys[0] = even;
    keys[1] = odd;
    // Each step builds on the even and odd keys left by the step before, so the calls must stay in
    // this order. The last one makes only key 14, as there is no key 15.
    const auto step = [&](int at, __m128i assisted) {
        even = next_even(even, assisted);
        keys[at] = even;
        if (at < 14) {
            odd = next_odd(even, odd);
            keys[at + 1] = odd;
        }
    };
    // _mm_aeskeygenassist_si128 takes its round constant as an immediate.
    step(2, _mm_aeskeygenassist_si128(odd, 0x01));
    step(4, _mm_aeskeygenassist_si128(odd, 0x02));
    step(6, _mm_aeskeygenassist_si128(odd, 0x04));
    step(8, _mm_aeskeygenassist_si128(odd, 0x08));
    step(10, _mm_aeskeygenassist_si128(odd, 0x10));
    step(12, _mm_aeskeygenassist_si128(odd, 0x20));
    step(14, _mm_aeskeygenassist_si128(odd, 0x40));
}

// CBC-MAC over whole blocks: state = E(state ^ block), block by block.
OWN_ROUNDS void chain_256(const uint8_t* round_keys, uint8_t* state, const uint8_t* data,
                          size_t blocks) {
    // The keys are read by plain access and must be 16-byte aligned; state and data may lie at any
    // address.
    const auto* keys = reinterpret_cast<const __m128i*>(round_keys);
    const __m128i k0 = keys[0], k1 = keys[1], k2 = keys[2], k3 = keys[3], k4 = keys[4];
    const __m128i k5 = keys[5], k6 = keys[6], k7 = keys[7], k8 = keys[8], k9 = keys[9];
    const __m128i k10 = keys[10], k11 = keys[11], k12 = keys[12], k13 = keys[13];
    const __m128i k14 = keys[14];
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    for (size_t i = 0; i < blocks; ++i, data += 16) {
        s = _mm_xor_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
        s = _mm_xor_si128(s, k0);
        s = _mm_aesenc_si128(s, k1);
        s = _mm_aesenc_si128(s, k2);
        s = _mm_aesenc_si128(s, k3);
        s = _mm_aesenc_si128(s, k4);
        s = _mm_aesenc_si128(s, k5);
        s = _mm_aesenc_si128(s, k6);
        s = _mm_aesenc_si128(s, k7);
        s = _mm_aesenc_si128(s, k8);
        s = _mm_aesenc_si128(s, k9);
        s = _mm_aesenc_si128(s, k10);
        s = _mm_aesenc_si128(s, k11);
        s = _mm_aesenc_si128(s, k12);
        s = _mm_aesenc_si128(s, k13);
        s = _mm_aesenclast_si128(s, k14);
    }
    // With zero blocks the state goes back unchanged, which update relies on when nothing whole is
    // left.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s);
}

bool has_aes_instructions() {
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

#endif

// Doubling in GF(2^128), as CMAC derives its subkeys.
std::array<uint8_t, 16> doubled(const std::array<uint8_t, 16>& in) {
    std::array<uint8_t, 16> out{};
    // Byte 0 is the most significant, so each byte takes in the top bit of the one after it. A bit
    // pushed out of byte 0 is folded back as 0x87: 80 00 ... 00 doubles to 00 ... 00 87.
    for (size_t i = 0; i < 15; ++i)
        out[i] = uint8_t((in[i] << 1) | (in[i + 1] >> 7));
    out[15] = uint8_t(in[15] << 1);
    if (in[0] & 0x80)
        out[15] ^= 0x87;
    return out;
}

} // namespace

AesCmac::AesCmac(const QByteArray& key) {
    const auto* key_bytes = reinterpret_cast<const uint8_t*>(key.constData());
#if defined(__x86_64__)
    if (key.size() == 32 && has_aes_instructions()) {
        auto cipher = Botan::BlockCipher::create_or_throw("AES-256");
        cipher->set_key(key_bytes, size_t(key.size()));
        std::array<uint8_t, block> zero_by_library{};
        cipher->encrypt(zero_by_library.data());
        expand_256(key_bytes, round_keys_.data());
        // The state serves as its own input block here: zero XOR zero is still the zero block.
        chain(state_.data(), 1); // E(0), as state_ starts at zero
        // The subkeys come from E(0); the library's agrees, or its CMAC is used instead.
        if (state_ == zero_by_library) {
            k1_ = doubled(state_);
            k2_ = doubled(k1_);
            Botan::secure_scrub_memory(zero_by_library.data(), zero_by_library.size());
            // Besides removing E(0), this returns the state to zero, the value CMAC chaining
            // starts from.
            Botan::secure_scrub_memory(state_.data(), state_.size());
            return;
        }
        Botan::secure_scrub_memory(zero_by_library.data(), zero_by_library.size());
        Botan::secure_scrub_memory(state_.data(), state_.size());
    }
#endif
    // Any length other than 16 or 24 selects AES-256, whose set_key throws unless the key has 32
    // bytes.
    const char* name = key.size() == 16   ? "CMAC(AES-128)"
                       : key.size() == 24 ? "CMAC(AES-192)"
                                          : "CMAC(AES-256)";
    library_ = Botan::MessageAuthenticationCode::create_or_throw(name);
    library_->set_key(key_bytes, size_t(key.size()));
}

AesCmac::~AesCmac() {
    Botan::secure_scrub_memory(round_keys_.data(), round_keys_.size());
    for (auto* bytes : {&state_, &pending_, &k1_, &k2_})
        Botan::secure_scrub_memory(bytes->data(), bytes->size());
}

void AesCmac::chain(const uint8_t* data, size_t blocks) {
#if defined(__x86_64__)
    // Needs round keys from expand_256. In builds for other processors the constructor always sets
    // library_, so update and final return before they get here.
    chain_256(round_keys_.data(), state_.data(), data, blocks);
#else
    (void)data;
    (void)blocks;
#endif
}

void AesCmac::update(const uint8_t* data, size_t size) {
    if (library_) {
        library_->update(data, size);
        return;
    }
    // With nothing pending, 40 bytes fill one block and leave 24; that block and one more are
    // chained and 8 bytes stay. With 48 bytes, 32 are left, again one more is chained, and a full
    // 16 stay.
    const size_t taken = std::min(block - pending_size_, size);
    std::memcpy(pending_.data() + pending_size_, data, taken);
    pending_size_ += taken;
    data += taken;
    size -= taken;
    if (size == 0)
        return; // a full pending block may be the last: it waits
    // More data follows, so the pending block cannot be the last and may be chained without a
    // subkey.
    chain(pending_.data(), 1);
    // Every whole block but the last byte's: 1 to 16 bytes stay pending.
    const size_t whole = (size - 1) / block;
    chain(data, whole);
    data += whole * block;
    size -= whole * block;
    std::memcpy(pending_.data(), data, size);
    pending_size_ = size;
}

std::array<uint8_t, 16> AesCmac::final() {
    std::array<uint8_t, block> tag{};
    if (library_) {
        library_->final(tag.data());
        return tag;
    }
    // An empty message counts as not whole: its block is 0x80 and fifteen zeros. Five pending
    // bytes get 0x80 at index 5 and zeros from 6 to 15.
    const bool whole = pending_size_ == block;
    if (!whole) {
        pending_[pending_size_] = 0x80;
        std::fill(pending_.begin() + long(pending_size_) + 1, pending_.end(), uint8_t(0));
    }
    // Separate subkeys keep a full block that happens to end in 0x80 and zeros from getting the
    // tag of the shorter message padded to the same bytes.
    const auto& subkey = whole ? k1_ : k2_;
    for (size_t i = 0; i < block; ++i)
        pending_[i] ^= subkey[i];
    chain(pending_.data(), 1);
    tag = state_;
    // Must follow the copy into tag. The zeroed state and the pending size of 0 let the next
    // message start under the same key, as the round keys and subkeys remain.
    Botan::secure_scrub_memory(state_.data(), state_.size());
    Botan::secure_scrub_memory(pending_.data(), pending_.size());
    pending_size_ = 0;
    return tag;
}
