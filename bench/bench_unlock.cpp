// Key import cost: the library's scrypt against the parallel, vectorised one, with the key
// files' parameters (N = 2^18, r = 16, p = 2), side by side; each derivation in a process of
// its own, so that its peak memory is its own. The default (the fastest kernel with the chosen
// way to get memory) and the library run three times each (median); the other kernels and
// ways to get memory once each, to show why they are not the default.
#include "vault/crypto/FastScrypt.h"

#include <QElapsedTimer>
#include <algorithm>
#include <botan/scrypt.h>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Run {
    double ms = 0;
    double peak_mib = 0;
    double user_ms = 0; // processor time of the child, all threads
    double system_ms = 0;
};

double ms_of(const timeval& t) {
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

// Runs one derivation in a child process; nothing for the options means the library's scrypt.
Run measure(const std::optional<ScryptOptions>& options) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fd[0]);
        const char pass[] = "benchmark passphrase";
        const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        uint8_t out[32];
        QElapsedTimer t;
        t.start();
        if (options)
            fast_scrypt(out, sizeof out, pass, sizeof pass - 1, salt, sizeof salt, 262144, 16, 2,
                        *options);
        else
            Botan::scrypt(out, sizeof out, pass, sizeof pass - 1, salt, sizeof salt, 262144, 16, 2);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (write(pipe_fd[1], &ms, sizeof ms) != sizeof ms)
            _exit(1);
        _exit(0);
    }
    close(pipe_fd[1]);
    Run run;
    if (read(pipe_fd[0], &run.ms, sizeof run.ms) != sizeof run.ms)
        run.ms = 0;
    close(pipe_fd[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.peak_mib = double(usage.ru_maxrss) / 1024.0;
    run.user_ms = ms_of(usage.ru_utime);
    run.system_ms = ms_of(usage.ru_stime);
    return run;
}

Run median(const std::optional<ScryptOptions>& options, int runs) {
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(measure(options));
    std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
    Run m = all[all.size() / 2];
    for (const Run& r : all)
        m.peak_mib = std::max(m.peak_mib, r.peak_mib);
    return m;
}

const char* memory_name(ScryptMemory m) {
    switch (m) {
    case ScryptMemory::Lazy:
        return "huge pages, filled by each lane";
    case ScryptMemory::SmallPages:
        return "small pages, filled by each lane";
    case ScryptMemory::Populated:
        return "one mapping filled at once";
    case ScryptMemory::PopulatedByLane:
        return "huge pages, each lane filled first";
    }
    return "";
}

} // namespace

int main() {
    const ScryptKernel best = best_scrypt_kernel();
    std::printf("scrypt N=2^18 r=16 p=2, kernel chosen: %s\n", scrypt_kernel_name(best));
    const Run library = median(std::nullopt, 3);
    const Run fast = median(ScryptOptions(), 3);
    std::printf("  %-48s %8.1f ms, peak %7.1f MiB (user %.0f ms, system %.0f ms)\n",
                "library scrypt (median of 3)", library.ms, library.peak_mib, library.user_ms,
                library.system_ms);
    std::printf("  %-48s %8.1f ms, peak %7.1f MiB (user %.0f ms, system %.0f ms)\n",
                "fast unlock (median of 3)", fast.ms, fast.peak_mib, fast.user_ms, fast.system_ms);
    std::printf("  ratio fast / library: %.3f\n", fast.ms / library.ms);
    std::printf("  tried (one run each):\n");
    for (const ScryptKernel kernel : {ScryptKernel::Sse2, ScryptKernel::Avx512}) {
        if (!scrypt_kernel_supported(kernel))
            continue;
        for (const ScryptMemory memory : {ScryptMemory::PopulatedByLane, ScryptMemory::Lazy,
                                          ScryptMemory::SmallPages, ScryptMemory::Populated}) {
            if (kernel == best && memory == ScryptOptions().memory)
                continue;
            ScryptOptions options;
            options.kernel = kernel;
            options.memory = memory;
            const Run r = measure(options);
            char label[96];
            std::snprintf(label, sizeof label, "%s, %s", scrypt_kernel_name(kernel),
                          memory_name(memory));
            std::printf("    %-46s %8.1f ms, peak %7.1f MiB (user %.0f, system %.0f), ratio %.3f\n",
                        label, r.ms, r.peak_mib, r.user_ms, r.system_ms, r.ms / library.ms);
        }
    }
    return 0;
}
