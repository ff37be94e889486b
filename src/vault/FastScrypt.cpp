#include "vault/FastScrypt.h"

#include <algorithm>
#include <botan/pwdhash.h>
#include <botan/scrypt.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TESSARIN_SCRYPT_SSE2 1
#endif

namespace {

void pbkdf2_sha256(uint8_t out[], size_t out_len, const char* password, size_t password_len,
                   const uint8_t salt[], size_t salt_len) {
    auto pbkdf = Botan::PasswordHashFamily::create_or_throw("PBKDF2(SHA-256)")->from_params(1);
    pbkdf->derive_key(out, out_len, password, password_len, salt, salt_len);
}

#ifdef TESSARIN_SCRYPT_SSE2

// A 64-byte block is held as four vectors in diagonal order: word i of the block sits at
// position i * 5 mod 16, so that the Salsa20 quarter rounds run on whole vectors.
inline void salsa20_8(__m128i B[4]) {
    __m128i X0 = B[0], X1 = B[1], X2 = B[2], X3 = B[3], T;
    for (int i = 0; i < 8; i += 2) {
        T = _mm_add_epi32(X0, X3);
        X1 = _mm_xor_si128(X1, _mm_slli_epi32(T, 7));
        X1 = _mm_xor_si128(X1, _mm_srli_epi32(T, 25));
        T = _mm_add_epi32(X1, X0);
        X2 = _mm_xor_si128(X2, _mm_slli_epi32(T, 9));
        X2 = _mm_xor_si128(X2, _mm_srli_epi32(T, 23));
        T = _mm_add_epi32(X2, X1);
        X3 = _mm_xor_si128(X3, _mm_slli_epi32(T, 13));
        X3 = _mm_xor_si128(X3, _mm_srli_epi32(T, 19));
        T = _mm_add_epi32(X3, X2);
        X0 = _mm_xor_si128(X0, _mm_slli_epi32(T, 18));
        X0 = _mm_xor_si128(X0, _mm_srli_epi32(T, 14));
        X1 = _mm_shuffle_epi32(X1, 0x93);
        X2 = _mm_shuffle_epi32(X2, 0x4E);
        X3 = _mm_shuffle_epi32(X3, 0x39);
        T = _mm_add_epi32(X0, X1);
        X3 = _mm_xor_si128(X3, _mm_slli_epi32(T, 7));
        X3 = _mm_xor_si128(X3, _mm_srli_epi32(T, 25));
        T = _mm_add_epi32(X3, X0);
        X2 = _mm_xor_si128(X2, _mm_slli_epi32(T, 9));
        X2 = _mm_xor_si128(X2, _mm_srli_epi32(T, 23));
        T = _mm_add_epi32(X2, X3);
        X1 = _mm_xor_si128(X1, _mm_slli_epi32(T, 13));
        X1 = _mm_xor_si128(X1, _mm_srli_epi32(T, 19));
        T = _mm_add_epi32(X1, X2);
        X0 = _mm_xor_si128(X0, _mm_slli_epi32(T, 18));
        X0 = _mm_xor_si128(X0, _mm_srli_epi32(T, 14));
        X1 = _mm_shuffle_epi32(X1, 0x39);
        X2 = _mm_shuffle_epi32(X2, 0x4E);
        X3 = _mm_shuffle_epi32(X3, 0x93);
    }
    B[0] = _mm_add_epi32(B[0], X0);
    B[1] = _mm_add_epi32(B[1], X1);
    B[2] = _mm_add_epi32(B[2], X2);
    B[3] = _mm_add_epi32(B[3], X3);
}

// BlockMix of (in XOR v) into out; v may be null. XOR-ing on the fly saves a pass over the block.
inline void blockmix(const __m128i* in, const __m128i* v, __m128i* out, size_t r) {
    __m128i X[4];
    const size_t last = (2 * r - 1) * 4;
    for (int k = 0; k < 4; ++k)
        X[k] = v ? _mm_xor_si128(in[last + k], v[last + k]) : in[last + k];
    for (size_t i = 0; i < 2 * r; ++i) {
        const __m128i* a = in + i * 4;
        if (v) {
            const __m128i* b = v + i * 4;
            for (int k = 0; k < 4; ++k)
                X[k] = _mm_xor_si128(X[k], _mm_xor_si128(a[k], b[k]));
        } else {
            for (int k = 0; k < 4; ++k)
                X[k] = _mm_xor_si128(X[k], a[k]);
        }
        salsa20_8(X);
        __m128i* o = out + ((i & 1) ? (r + i / 2) : (i / 2)) * 4;
        for (int k = 0; k < 4; ++k)
            o[k] = X[k];
    }
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<void, FreeDeleter>;

Buffer aligned(size_t bytes) {
    // Large buffers on 2 MiB boundaries, offered to the kernel as huge pages: the random reads of
    // the second ROMix loop then miss the TLB far less often.
    const size_t alignment = bytes >= (size_t(4) << 20) ? (size_t(2) << 20) : 64;
    const size_t size = (bytes + alignment - 1) / alignment * alignment;
    void* p = std::aligned_alloc(alignment, size);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (alignment > 64)
        madvise(p, size, MADV_HUGEPAGE);
#endif
    return Buffer(p);
}

// ROMix of one lane (128 * r bytes, little-endian words), in place.
void romix(uint8_t* lane, size_t N, size_t r) {
    const size_t vectors = 8 * r; // 128 * r bytes
    const Buffer x = aligned(vectors * 16), y = aligned(vectors * 16),
                 v_mem = aligned(vectors * 16 * N);
    auto* const X = static_cast<__m128i*>(x.get());
    auto* const Y = static_cast<__m128i*>(y.get());
    auto* const V = static_cast<__m128i*>(v_mem.get());
    // Load into diagonal order.
    for (size_t b = 0; b < 2 * r; ++b) {
        uint32_t w[16], s[16];
        std::memcpy(w, lane + b * 64, 64); // the machine is little-endian
        for (int i = 0; i < 16; ++i)
            s[i] = w[(i * 5) % 16];
        std::memcpy(&X[b * 4], s, 64);
    }
    // V[0] = X; V[i + 1] = BlockMix(V[i]); X = BlockMix(V[N - 1]): no copies in between.
    std::memcpy(V, X, vectors * 16);
    for (size_t i = 0; i + 1 < N; ++i)
        blockmix(&V[i * vectors], nullptr, &V[(i + 1) * vectors], r);
    blockmix(&V[(N - 1) * vectors], nullptr, X, r);
    for (size_t i = 0; i < N; i += 2) {
        uint32_t j = uint32_t(_mm_cvtsi128_si32(X[(2 * r - 1) * 4])) & uint32_t(N - 1);
        blockmix(X, &V[j * vectors], Y, r);
        j = uint32_t(_mm_cvtsi128_si32(Y[(2 * r - 1) * 4])) & uint32_t(N - 1);
        blockmix(Y, &V[j * vectors], X, r);
    }
    for (size_t b = 0; b < 2 * r; ++b) {
        uint32_t w[16], s[16];
        std::memcpy(s, &X[b * 4], 64);
        for (int i = 0; i < 16; ++i)
            w[(i * 5) % 16] = s[i];
        std::memcpy(lane + b * 64, w, 64);
    }
}

#endif

} // namespace

bool fast_scrypt_vectorised() {
#ifdef TESSARIN_SCRYPT_SSE2
    return true;
#else
    return false;
#endif
}

void fast_scrypt(uint8_t output[], size_t output_len, const char* password, size_t password_len,
                 const uint8_t salt[], size_t salt_len, size_t N, size_t r, size_t p) {
#ifdef TESSARIN_SCRYPT_SSE2
    if (N >= 2 && (N & (N - 1)) == 0 && r >= 1 && p >= 1) {
        const size_t lane_bytes = 128 * r;
        std::vector<uint8_t> B(lane_bytes * p);
        pbkdf2_sha256(B.data(), B.size(), password, password_len, salt, salt_len);
        // Lanes run side by side while their working memory stays within 1 GiB together.
        const size_t lane_memory = lane_bytes * N;
        const size_t by_memory =
            std::max<size_t>(1, (size_t(1) << 30) / std::max<size_t>(lane_memory, 1));
        const size_t threads = std::max<size_t>(
            1, std::min({p, size_t(std::max(1u, std::thread::hardware_concurrency())), by_memory}));
        for (size_t first = 0; first < p; first += threads) {
            std::vector<std::thread> workers;
            for (size_t lane = first; lane < std::min(p, first + threads); ++lane) {
                if (lane + 1 == std::min(p, first + threads))
                    romix(B.data() + lane * lane_bytes, N,
                          r); // the last lane of a round on this thread
                else
                    workers.emplace_back(romix, B.data() + lane * lane_bytes, N, r);
            }
            for (auto& w : workers)
                w.join();
        }
        pbkdf2_sha256(output, output_len, password, password_len, B.data(), B.size());
        return;
    }
#endif
    Botan::scrypt(output, output_len, password, password_len, salt, salt_len, N, r, p);
}
