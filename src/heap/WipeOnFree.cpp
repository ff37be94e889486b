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
#include <cstddef>
#include <cstring>
#include <malloc.h>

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

} // namespace

extern "C" {

void free(void* block) noexcept {
    if (block == nullptr)
        return;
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
