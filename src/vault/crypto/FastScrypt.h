#pragma once

#include "vault/base/TaskError.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

// scrypt (RFC 7914) with the p lanes computed side by side and a vectorised Salsa20/8 ROMix.
// PBKDF2-HMAC-SHA256 stays the crypto library's. Gives exactly the library's output.

// The ROMix kernels: 128-bit vectors with one-instruction rotations (AVX-512VL), plain 128-bit
// vectors (SSE2), or the library's own scrypt.
enum class ScryptKernel { Library, Sse2, Avx512 };

// Whether this processor (and this build) runs the kernel.
bool scrypt_kernel_supported(ScryptKernel kernel);
// The fastest supported kernel, chosen once per process.
ScryptKernel best_scrypt_kernel();
const char* scrypt_kernel_name(ScryptKernel kernel);

// How the lanes' working memory is obtained. The default was the fastest by far on a virtual
// machine (bench_unlock shows all four): filling the memory up front in each lane's own thread,
// as huge pages, costs the kernel a tenth of what page faults during the work cost.
enum class ScryptMemory {
    PopulatedByLane, // huge pages, filled by each lane's thread before its work
    Lazy,            // huge pages, filled by the page faults of each lane as it writes
    SmallPages,      // small pages, filled by the page faults of each lane as it writes
    Populated        // one mapping filled at once by the calling thread, before the lanes start
};

struct ScryptOptions {
    std::optional<ScryptKernel> kernel; // default: best_scrypt_kernel()
    ScryptMemory memory = ScryptMemory::PopulatedByLane;
    // The most working memory mapped at once; a larger mapping counts as refused. Lets a test
    // see the fallbacks without exhausting the machine.
    size_t memory_limit = std::numeric_limits<size_t>::max();
};

// Not even one lane's working memory could be had. `needed` is one lane's memory in bytes.
class ScryptMemoryError : public TaskError {
public:
    explicit ScryptMemoryError(size_t needed_bytes);
    // The need in MiB, rounded up.
    size_t needed_mib() const { return (needed >> 20) + ((needed & ((size_t(1) << 20) - 1)) != 0); }
    const size_t needed;
};

// When the lanes' memory does not fit at once, the lanes run one after the other in less; when
// not even one lane fits, throws ScryptMemoryError. Never lets a failure end the process.
void fast_scrypt(uint8_t output[], size_t output_len, const char* password, size_t password_len,
                 const uint8_t salt[], size_t salt_len, size_t N, size_t r, size_t p,
                 const ScryptOptions& options = ScryptOptions());
