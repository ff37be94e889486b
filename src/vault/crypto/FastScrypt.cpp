/*
 * Derives keys with scrypt, doing the memory-hard mixing in SSE2 or AVX-512 kernels where the
 * processor has them and leaving the whole job to Botan elsewhere. fast_scrypt expands the
 * password into p lanes with PBKDF2, run_lanes mixes them in place, and a second PBKDF2 condenses
 * them into the output. The lanes run in batches of threads, each lane with its own piece of B and
 * its own slot of one memory mapping. A batch must be joined before the next one reuses the slots.
 */
#include "vault/crypto/FastScrypt.h"

#include <algorithm>
#include <botan/pwdhash.h>
#include <botan/scrypt.h>
#include <botan/secmem.h>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSARIN_SCRYPT_X86 1
#endif

#ifndef MADV_POPULATE_WRITE
// For system headers that lack the constant. A kernel that does not know it refuses the call,
// which does no harm as the results of madvise are ignored.
#define MADV_POPULATE_WRITE 23
#endif

namespace {

void pbkdf2_sha256(uint8_t out[], size_t out_len, const char* password, size_t password_len,
                   const uint8_t salt[], size_t salt_len) {
    // One iteration is what scrypt prescribes; the cost lies in the mixing between the two calls.
    auto pbkdf = Botan::PasswordHashFamily::create_or_throw("PBKDF2(SHA-256)")->from_params(1);
    pbkdf->derive_key(out, out_len, password, password_len, salt, salt_len);
}

#ifdef TESSARIN_SCRYPT_X86

namespace sse2 {
// The romix source is included once in each namespace, with these macros supplying the
// instructions. The target attribute lets a function use them whatever the build's baseline, so a
// kernel may run only after scrypt_kernel_supported has agreed.
#define KERNEL __attribute__((target("sse2")))
// SSE2 has no rotate, so the two shifted halves are XORed in one after the other; for n = 7 they
// are left by 7 and right by 25. T is evaluated once.
#define ROTATE_XOR(X, T, n)                                                                        \
    do {                                                                                           \
        const __m128i t_ = (T);                                                                    \
        X = _mm_xor_si128(X, _mm_slli_epi32(t_, n));                                               \
        X = _mm_xor_si128(X, _mm_srli_epi32(t_, 32 - (n)));                                        \
    } while (false)
#define XOR3(a, b, c) _mm_xor_si128(a, _mm_xor_si128(b, c))
#include "vault/crypto/ScryptRomix.inc"
#undef KERNEL
#undef ROTATE_XOR
#undef XOR3
} // namespace sse2

namespace avx512 {
// The 128-bit forms of the rotate and the ternary instruction need avx512vl besides avx512f.
#define KERNEL __attribute__((target("avx512f,avx512vl")))
#define ROTATE_XOR(X, T, n) X = _mm_xor_si128(X, _mm_rol_epi32((T), n))
// 0x96 is the truth table of a three-way XOR: bits 1, 2, 4 and 7 are set, the indexes with an odd
// number of ones.
#define XOR3(a, b, c) _mm_ternarylogic_epi32(a, b, c, 0x96)
#include "vault/crypto/ScryptRomix.inc"
#undef KERNEL
#undef ROTATE_XOR
#undef XOR3
} // namespace avx512

using Romix = void (*)(uint8_t* lane, size_t N, size_t r, __m128i* work);

constexpr size_t huge_page = size_t(2) << 20;
// Lanes run side by side while their blocks together stay within this.
constexpr size_t side_by_side_budget = size_t(1) << 30;

size_t round_up(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

// Anonymous memory for the lanes on huge-page boundaries. It goes back to the system when
// done (not to the allocator), so no copy of the derivation's blocks stays in the process.
class LaneMemory {
public:
    // Nothing when the system (or the options' limit) refuses the mapping.
    static std::optional<LaneMemory> map(size_t bytes, const ScryptOptions& options) {
        // Comparing against the maximum less a huge page keeps the addition below from wrapping
        // round.
        if (bytes > options.memory_limit || bytes > std::numeric_limits<size_t>::max() - huge_page)
            return std::nullopt;
        const size_t size = bytes + huge_page; // room to start on a huge-page boundary
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return std::nullopt;
        LaneMemory memory(p, size);
        memory.start_ = reinterpret_cast<uint8_t*>(
            round_up(reinterpret_cast<uintptr_t>(p), uintptr_t(huge_page)));
        // Must precede the populating call, or the pages would be filled in before huge ones were
        // asked for.
        if (options.memory != ScryptMemory::SmallPages)
            madvise(memory.start_, bytes, MADV_HUGEPAGE);
        if (options.memory == ScryptMemory::Populated)
            madvise(memory.start_, bytes, MADV_POPULATE_WRITE); // best effort
        return memory;
    }
    // The null base_ left behind keeps the moved-from object from unmapping memory it no longer
    // owns.
    LaneMemory(LaneMemory&& other) noexcept
        : base_(std::exchange(other.base_, nullptr)), size_(other.size_), start_(other.start_) {}
    LaneMemory& operator=(LaneMemory&& other) noexcept {
        std::swap(base_, other.base_);
        std::swap(size_, other.size_);
        std::swap(start_, other.start_);
        return *this;
    }
    ~LaneMemory() {
        if (base_)
            munmap(base_, size_);
    }
    uint8_t* start() const { return start_; }

private:
    LaneMemory(void* base, size_t size) : base_(base), size_(size) {}
    // The address mmap returned, which munmap needs; start_ is the aligned address inside the
    // mapping.
    void* base_;
    size_t size_;
    uint8_t* start_ = nullptr;
};

// The lanes of B through `romix`, as many side by side as memory and processors allow, the
// rest after them in the same memory. Throws ScryptMemoryError when not even one lane fits.
void run_lanes(Romix romix, uint8_t* B, size_t N, size_t r, size_t p,
               const ScryptOptions& options) {
    const size_t lane_bytes = 128 * r;
    // Tested by division, as the product could wrap round; the 2 stands for X and Y.
    if (N > (std::numeric_limits<size_t>::max() - huge_page) / lane_bytes - 2)
        throw ScryptMemoryError(std::numeric_limits<size_t>::max());
    const size_t blocks = N * lane_bytes;
    // With N = 131072 and r = 8, V takes 128 MiB and the region rounds up to 130 MiB. Whole huge
    // pages also keep every slot aligned for the vector type.
    const size_t region = round_up((N + 2) * lane_bytes, huge_page); // V, X and Y
    // At least one lane runs even if its blocks exceed the budget or the number of processors is
    // reported as 0. At 128 MiB a lane, the budget allows 8.
    size_t side_by_side = std::min({p, size_t(std::max(1u, std::thread::hardware_concurrency())),
                                    std::max<size_t>(1, side_by_side_budget / blocks)});
    std::optional<LaneMemory> memory;
    // Halves the number of lanes until the mapping succeeds, for example 8, 4, 2, 1; a refusal at
    // 1 ends the loop with no memory.
    while (!(memory = LaneMemory::map(side_by_side * region, options)) && side_by_side > 1)
        side_by_side = side_by_side > 2 ? side_by_side / 2 : 1;
    if (!memory)
        throw ScryptMemoryError(blocks);

    const bool populate_by_lane = options.memory == ScryptMemory::PopulatedByLane;
    const auto run = [&](size_t lane, size_t slot) {
        uint8_t* work = memory->start() + slot * region;
        // Done on the lane's own thread, so the lanes of a batch fill in their pages in parallel.
        if (populate_by_lane)
            madvise(work, region, MADV_POPULATE_WRITE); // best effort
        romix(B + lane * lane_bytes, N, r, reinterpret_cast<__m128i*>(work));
    };
    // With p = 10 and 4 side by side, the batches are 4, 4 and 2 lanes.
    for (size_t first = 0; first < p; first += side_by_side) {
        const size_t count = std::min(side_by_side, p - first);
        std::vector<std::thread> workers;
        std::vector<size_t> not_started;
        // Both lists get their full room before a thread starts: an allocation failing later would
        // destroy joinable threads, which ends the process.
        workers.reserve(count);
        not_started.reserve(count);
        for (size_t slot = 1; slot < count; ++slot) {
            try {
                workers.emplace_back(run, first + slot, slot);
            } catch (const std::exception&) {
                not_started.push_back(slot); // no thread to be had: this one runs here
            }
        }
        // Slot 0 runs on the calling thread, so a batch needs one thread fewer than it has lanes.
        run(first, 0);
        for (const size_t slot : not_started)
            run(first + slot, slot);
        for (auto& w : workers)
            w.join();
    }
}

#endif

ScryptKernel detect_kernel() {
    if (scrypt_kernel_supported(ScryptKernel::Avx512))
        return ScryptKernel::Avx512;
    if (scrypt_kernel_supported(ScryptKernel::Sse2))
        return ScryptKernel::Sse2;
    return ScryptKernel::Library;
}

} // namespace

// Rounds up to whole MiB, 1.5 MiB giving 2, without adding to the byte count first, which would
// wrap round for the maximum value used when the size cannot be expressed.
ScryptMemoryError::ScryptMemoryError(size_t needed_bytes)
    : TaskError(QStringLiteral("not enough memory for the key derivation: it needs about %1 MiB")
                    .arg((needed_bytes >> 20) + ((needed_bytes & ((size_t(1) << 20) - 1)) != 0))),
      needed(needed_bytes) {}

bool scrypt_kernel_supported(ScryptKernel kernel) {
    switch (kernel) {
    case ScryptKernel::Library:
        return true;
#ifdef TESSARIN_SCRYPT_X86
    case ScryptKernel::Sse2:
        return __builtin_cpu_supports("sse2");
    case ScryptKernel::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
    default:
        return false;
#endif
    }
    return false;
}

ScryptKernel best_scrypt_kernel() {
    // Detected on the first call and kept; C++ makes this initialisation safe between threads.
    static const ScryptKernel best = detect_kernel();
    return best;
}

const char* scrypt_kernel_name(ScryptKernel kernel) {
    switch (kernel) {
    case ScryptKernel::Avx512:
        return "AVX-512VL";
    case ScryptKernel::Sse2:
        return "SSE2";
    case ScryptKernel::Library:
        break;
    }
    return "library";
}

void fast_scrypt(uint8_t output[], size_t output_len, const char* password, size_t password_len,
                 const uint8_t salt[], size_t salt_len, size_t N, size_t r, size_t p,
                 const ScryptOptions& options) {
    const ScryptKernel kernel = options.kernel.value_or(best_scrypt_kernel());
    // N must be a power of two, which has no bit in common with N - 1. The bound on r keeps 128 *
    // r * p, the size of B, from overflowing, and p >= 1 is tested before the division by p.
    const bool usable_parameters = N >= 2 && (N & (N - 1)) == 0 && r >= 1 && p >= 1 &&
                                   r <= std::numeric_limits<size_t>::max() / 128 / p;
#ifdef TESSARIN_SCRYPT_X86
    // A requested kernel this processor lacks, or unusable parameters, fall through to Botan's
    // scrypt below.
    if (kernel != ScryptKernel::Library && scrypt_kernel_supported(kernel) && usable_parameters) {
        const size_t lane_bytes = 128 * r;
        Botan::secure_vector<uint8_t> B(lane_bytes * p);
        pbkdf2_sha256(B.data(), B.size(), password, password_len, salt, salt_len);
        run_lanes(kernel == ScryptKernel::Avx512 ? Romix(avx512::romix) : Romix(sse2::romix),
                  B.data(), N, r, p, options);
        // The mixed lanes serve as the salt of this last step, so the output depends on every
        // lane.
        pbkdf2_sha256(output, output_len, password, password_len, B.data(), B.size());
        return;
    }
#else
    (void)kernel;
#endif
    try {
        Botan::scrypt(output, output_len, password, password_len, salt, salt_len, N, r, p);
    } catch (const std::bad_alloc&) {
        // usable_parameters comes first as it rules out r = 0 before the division. The maximum
        // stands for a size that does not fit.
        const bool fits = usable_parameters && N <= std::numeric_limits<size_t>::max() / 128 / r;
        throw ScryptMemoryError(fits ? 128 * r * N : std::numeric_limits<size_t>::max());
    }
}
