// Key import cost: the library's scrypt against the parallel, vectorised one, with the key
// files' parameters (N = 2^18, r = 16, p = 2), median of several runs each, side by side.
#include "vault/FastScrypt.h"

#include <QElapsedTimer>
#include <algorithm>
#include <botan/scrypt.h>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs one derivation in a child process and returns (milliseconds, peak MiB of that child).
std::pair<double, double> measure(bool fast) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0)
        return {0, 0};
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fd[0]);
        const char pass[] = "benchmark passphrase";
        const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        uint8_t out[32];
        QElapsedTimer t;
        t.start();
        if (fast)
            fast_scrypt(out, sizeof out, pass, sizeof pass - 1, salt, sizeof salt, 262144, 16, 2);
        else
            Botan::scrypt(out, sizeof out, pass, sizeof pass - 1, salt, sizeof salt, 262144, 16, 2);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (write(pipe_fd[1], &ms, sizeof ms) != sizeof ms)
            _exit(1);
        _exit(0);
    }
    close(pipe_fd[1]);
    double ms = 0;
    if (read(pipe_fd[0], &ms, sizeof ms) != sizeof ms)
        ms = 0;
    close(pipe_fd[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {ms, double(usage.ru_maxrss) / 1024.0};
}

} // namespace

int main() {
    std::vector<double> lib, fast;
    double lib_mem = 0, fast_mem = 0;
    for (int i = 0; i < 3; ++i) {
        const auto a = measure(false);
        const auto b = measure(true);
        lib.push_back(a.first);
        fast.push_back(b.first);
        lib_mem = std::max(lib_mem, a.second);
        fast_mem = std::max(fast_mem, b.second);
    }
    std::sort(lib.begin(), lib.end());
    std::sort(fast.begin(), fast.end());
    std::printf("scrypt N=2^18 r=16 p=2 (median of 3, vectorised: %s)\n",
                fast_scrypt_vectorised() ? "yes" : "no");
    std::printf("  library scrypt : %8.1f ms, peak %7.1f MiB\n", lib[1], lib_mem);
    std::printf("  fast unlock    : %8.1f ms, peak %7.1f MiB\n", fast[1], fast_mem);
    std::printf("  ratio          : %8.3f\n", fast[1] / lib[1]);
    return 0;
}
