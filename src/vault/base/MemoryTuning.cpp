#include "vault/base/MemoryTuning.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace memory_tuning {

namespace {
// Set in the restarted process only: what GLIBC_TUNABLES held before ("set:VALUE" or "unset").
constexpr const char* restart_marker = "TESSARIN_HEAP_RESTARTED";
} // namespace

const char* heap_settings() {
    return "glibc.malloc.arena_max=1:glibc.malloc.hugetlb=1";
}

void restart_with_heap_settings(char* argv[]) {
    if (const char* before = std::getenv(restart_marker)) {
        // Second start: glibc has taken the settings; give the environment back its own value.
        const std::string original = before;
        ::unsetenv(restart_marker);
        if (original.rfind("set:", 0) == 0)
            ::setenv("GLIBC_TUNABLES", original.substr(4).c_str(), 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
        return;
    }
    const char* current = std::getenv("GLIBC_TUNABLES");
    const bool had_value = current != nullptr;
    const std::string original = had_value ? current : "";
    // Someone chose malloc settings of their own: leave them alone.
    if (original.find("glibc.malloc.") != std::string::npos)
        return;
    const std::string tunables =
        original.empty() ? heap_settings() : original + ":" + heap_settings();
    const std::string marker = had_value ? "set:" + original : "unset";
    if (::setenv(restart_marker, marker.c_str(), 1) == 0 &&
        ::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) == 0)
        ::execv("/proc/self/exe", argv);
    // Not possible (no /proc, the file replaced by an update): go on as before.
    ::unsetenv(restart_marker);
    if (had_value)
        ::setenv("GLIBC_TUNABLES", original.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

} // namespace memory_tuning
