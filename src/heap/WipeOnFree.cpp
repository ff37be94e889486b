// Every block of the heap is wiped as it is given back, so that no clear text of a closed vault
// (its parsed document, the list, the table's texts, a dialog's fields, a generated password)
// lingers in freed memory where a later scan or a swapped-out page would find it.
//
// The allocator stays glibc's: only free() and realloc() are wrapped, which the C library
// supports for replacing its allocator and which every library of the process (libstdc++'s
// operator delete, Qt's containers, nlohmann's strings) reaches through the dynamic linker.
// Wiping each block as it goes costs one pass over memory that was just written, well below
// the cost of building the strings in the first place; one arena per document would have needed
// every container of the read, the list and the widgets to take an allocator of its own.
//
// Both the header word and the __libc_* entry points are glibc's own, not a published interface:
// before the first wipe the heap checks that the C library is the release it was built for and
// that a block wiped here reads back zero over its whole usable size. When either fails it says
// so on standard error once and gives freed blocks back as they are, through the plain
// allocator, rather than guess at another library's layout.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <gnu/libc-version.h>
#include <initializer_list>
#include <malloc.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_realloc(void* block, size_t size);
}

namespace {

// Blocks of their own mapping go back to the kernel whole, which hands pages out zeroed: only
// blocks that stay in the heap need the wipe. The flag is glibc's "mmapped" bit of the chunk's
// size word, the word just before the block.
bool stays_in_heap(const void* block) {
    std::size_t size_word = 0;
    std::memcpy(&size_word, static_cast<const char*>(block) - sizeof(std::size_t),
                sizeof(size_word));
    return (size_word & 0x2) == 0;
}

void wipe(void* block, std::size_t from, std::size_t to) {
    if (to > from)
        explicit_bzero(static_cast<char*>(block) + from, to - from);
}

#define TESSARIN_TEXT(x) #x
#define TESSARIN_VERSION_TEXT(major, minor) TESSARIN_TEXT(major) "." TESSARIN_TEXT(minor)
// The C library release this heap was built for ("2.36"); a build may name another to try the
// fallback.
#ifndef TESSARIN_HEAP_GLIBC
#define TESSARIN_HEAP_GLIBC TESSARIN_VERSION_TEXT(__GLIBC__, __GLIBC_MINOR__)
#endif

void say(const char* text) {
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written; // nothing more can be done about a lost line
}

// Why the wipe cannot be trusted here, or nothing when it can. Allocates only through the C
// library's own entry points, so it never comes back here.
const char* reason_not_to_wipe() {
    if (std::strcmp(gnu_get_libc_version(), TESSARIN_HEAP_GLIBC) != 0)
        return "the C library is not the release this program was built for "
               "(glibc " TESSARIN_HEAP_GLIBC ")";
    for (const std::size_t size : {std::size_t(24), std::size_t(1000)}) {
        void* block = __libc_malloc(size);
        if (block == nullptr)
            continue; // no memory to look at; the next check will tell
        const std::size_t usable = malloc_usable_size(block);
        bool fits = stays_in_heap(block) && usable >= size;
        if (fits) {
            std::memset(block, 0xA5, usable);
            wipe(block, 0, usable);
            const volatile unsigned char* bytes = static_cast<const unsigned char*>(block);
            for (std::size_t i = 0; i < usable && fits; ++i)
                fits = bytes[i] == 0;
        }
        __libc_free(block);
        if (!fits)
            return "a block of the heap is not laid out as this program expects";
    }
    // Far above any mapping threshold: a block of its own mapping, which the header must say.
    void* mapped = __libc_malloc(std::size_t(64) << 20);
    const bool told_apart = mapped == nullptr || !stays_in_heap(mapped);
    __libc_free(mapped);
    if (!told_apart)
        return "a block of its own mapping is not marked as this program expects";
    return nullptr;
}

// Decided once, before the first block is wiped; every thread that comes first decides the
// same, so a race between them is harmless.
bool wipes() {
    enum : int { unknown, on, off };
    static std::atomic<int> state{unknown};
    const int known = state.load(std::memory_order_acquire);
    if (known != unknown)
        return known == on;
    const char* reason = reason_not_to_wipe();
    int expected = unknown;
    if (state.compare_exchange_strong(expected, reason ? off : on) && reason) {
        say("tessarin: freed memory is not wiped: ");
        say(reason);
        say("; the plain allocator is used instead.\n");
    }
    return reason == nullptr;
}

} // namespace

extern "C" {

void free(void* block) noexcept {
    if (block == nullptr)
        return;
    if (!wipes()) {
        __libc_free(block);
        return;
    }
    if (stays_in_heap(block))
        wipe(block, 0, malloc_usable_size(block));
    __libc_free(block);
}

void* realloc(void* block, size_t size) noexcept {
    if (block == nullptr)
        return __libc_malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    if (!wipes())
        return __libc_realloc(block, size);
    // A block of its own mapping is moved or resized by the kernel (mremap): its old pages
    // leave the process, nothing is copied.
    if (!stays_in_heap(block))
        return __libc_realloc(block, size);
    const std::size_t usable = malloc_usable_size(block);
    if (size <= usable) {
        // Shrinking happens in place: the tail given back is wiped first.
        wipe(block, size, usable);
        return __libc_realloc(block, size);
    }
    // Growing could move the block and free the old one unwiped: move it here instead.
    void* moved = __libc_malloc(size);
    if (moved == nullptr)
        return nullptr; // the old block stays valid, as realloc promises
    std::memcpy(moved, block, usable);
    free(block);
    return moved;
}

} // extern "C"
