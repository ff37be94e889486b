// Starts as the window does, then prints what a test needs to see: the process id before and
// after the settings were applied, GLIBC_TUNABLES as the process's environment now holds it,
// and whether glibc runs with the heap settings (a worker thread then allocates from the one main
// arena instead of an arena of its own).
#include "vault/base/MemoryTuning.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <thread>
#include <unistd.h>

int main(int, char* argv[]) {
    const std::string first_pid = std::getenv("PROBE_FIRST_PID") ? std::getenv("PROBE_FIRST_PID")
                                                                 : std::to_string(::getpid());
    ::setenv("PROBE_FIRST_PID", first_pid.c_str(), 1);
    memory_tuning::restart_with_heap_settings(argv);
    void* block = nullptr;
    std::thread worker([&block] {
        block = std::malloc(64 * 1024);
        std::memset(block, 1, 64 * 1024);
    });
    worker.join();
    // malloc_info lists every arena as a <heap>: with the settings there is only the main one.
    char* report = nullptr;
    size_t report_size = 0;
    FILE* stream = open_memstream(&report, &report_size);
    malloc_info(0, stream);
    std::fclose(stream);
    int arenas = 0;
    for (const char* at = report; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++arenas;
    std::free(report);
    const bool one_arena = arenas == 1;
    std::free(block);
    const char* now = std::getenv("GLIBC_TUNABLES");
    std::printf("same process: %s\n", first_pid == std::to_string(::getpid()) ? "yes" : "no");
    std::printf("tunables now: %s\n", now ? now : "(unset)");
    std::printf("started with heap settings: %s\n", one_arena ? "yes" : "no");
    return 0;
}
