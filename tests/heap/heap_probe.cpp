// A program with the wiping heap that frees a block it filled and says whether the block was
// wiped (its address kept as a number, as tst_wipe_on_free does). Built twice: with the heap
// as the programs have it, and with a heap built for another C library release.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned char pattern = 0x5A;

[[gnu::noinline]] std::uintptr_t filled(std::size_t size) {
    void* block = std::malloc(size);
    std::memset(block, pattern, size);
    asm volatile("" : : "r"(block) : "memory");
    return reinterpret_cast<std::uintptr_t>(block);
}

} // namespace

int main() {
    const std::uintptr_t neighbour = filled(64);
    const std::uintptr_t block = filled(1000);
    const std::uintptr_t after = filled(64);
    std::free(reinterpret_cast<void*>(block));
    // Past the allocator's own bookkeeping at the start of a free block.
    const volatile unsigned char* bytes = reinterpret_cast<const volatile unsigned char*>(block);
    std::size_t left = 0;
    for (std::size_t i = 16; i < 1000; ++i)
        left += bytes[i] == pattern ? 1 : 0;
    std::printf("wiped: %s\n", left == 0 ? "yes" : "no");
    std::free(reinterpret_cast<void*>(after));
    std::free(reinterpret_cast<void*>(neighbour));
    return 0;
}
