// The process's heap wipes what it gives back: a freed block, the old place of a block that
// realloc moved, and the tail a shrinking realloc gave up. Each block is filled with a pattern
// and looked at again through an address kept as a number (reading freed memory is what this
// test is for; the allocator's own bookkeeping takes the first 16 bytes of a free block).
#include "common/TestSupport.h"

#include <QtTest>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

constexpr unsigned char pattern = 0x5A;
constexpr size_t bookkeeping = 16;

// Bytes of [from, to) at the address that still hold the pattern.
size_t pattern_left(std::uintptr_t address, size_t from, size_t to) {
    const volatile unsigned char* bytes = reinterpret_cast<const volatile unsigned char*>(address);
    size_t left = 0;
    for (size_t i = from; i < to; ++i)
        left += bytes[i] == pattern ? 1 : 0;
    return left;
}

// Blocks are handled by their addresses, so no pointer is ever used after its block was freed.
[[gnu::noinline]] std::uintptr_t filled(size_t size) {
    void* block = std::malloc(size);
    std::memset(block, pattern, size);
    // The compiler must not drop the fill of a block that is only freed afterwards.
    asm volatile("" : : "r"(block) : "memory");
    return reinterpret_cast<std::uintptr_t>(block);
}

[[gnu::noinline]] void release(std::uintptr_t address) {
    std::free(reinterpret_cast<void*>(address));
}

[[gnu::noinline]] std::uintptr_t resized(std::uintptr_t address, size_t size) {
    return reinterpret_cast<std::uintptr_t>(std::realloc(reinterpret_cast<void*>(address), size));
}

size_t usable(std::uintptr_t address) {
    return malloc_usable_size(reinterpret_cast<void*>(address));
}

} // namespace

class TestWipeOnFree : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void freed_blocks_are_wiped_data();
    void freed_blocks_are_wiped();
    void moved_blocks_leave_nothing_behind();
    void shrinking_wipes_the_tail();
    void contents_survive_realloc();
    void start_up_check_falls_back_with_a_line_data();
    void start_up_check_falls_back_with_a_line();
};

void TestWipeOnFree::initTestCase() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer brings its own allocator, so a sanitizer build has no wiping "
          "heap, and it stops every read of freed memory, which is what this test does");
#endif
}

void TestWipeOnFree::freed_blocks_are_wiped_data() {
    QTest::addColumn<int>("size");
    // Thread-cache, small-bin and large-bin sizes (a block of its own mapping goes back to the
    // kernel and cannot be looked at afterwards).
    for (const int size : {24, 100, 1000, 4000, 60000})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestWipeOnFree::freed_blocks_are_wiped() {
    QFETCH(int, size);
    // A neighbour keeps the block from merging into the heap's top, which the allocator may
    // hand back to the kernel.
    const std::uintptr_t neighbour = filled(64);
    const std::uintptr_t block = filled(size_t(size));
    const std::uintptr_t after = filled(64);
    release(block);
    QCOMPARE(pattern_left(block, bookkeeping, size_t(size)), size_t(0));
    release(after);
    release(neighbour);
}

void TestWipeOnFree::moved_blocks_leave_nothing_behind() {
    const std::uintptr_t block = filled(200);
    const std::uintptr_t wall = filled(64); // the block cannot grow in place
    const std::uintptr_t moved = resized(block, 100000);
    QVERIFY(moved != 0);
    QVERIFY(moved != block);
    QCOMPARE(pattern_left(block, bookkeeping, 200), size_t(0));
    release(moved);
    release(wall);
}

void TestWipeOnFree::shrinking_wipes_the_tail() {
    const std::uintptr_t block = filled(4000);
    const std::uintptr_t wall = filled(64);
    const size_t usable_before = usable(block);
    const std::uintptr_t shrunk = resized(block, 100);
    QVERIFY(shrunk == block); // shrinking stays in place
    QCOMPARE(pattern_left(shrunk, 0, 100), size_t(100));
    // Past the block's new end (and the header of the split-off rest), nothing of the pattern.
    QCOMPARE(pattern_left(shrunk, usable(shrunk) + bookkeeping + 16, usable_before), size_t(0));
    release(shrunk);
    release(wall);
}

void TestWipeOnFree::contents_survive_realloc() {
    // realloc still does its job: every byte kept when growing (moved or not) and shrinking,
    // null and zero sizes as the C library defines them.
    for (const size_t from : {size_t(10), size_t(5000), size_t(300000)})
        for (const size_t to : {size_t(1), size_t(100), size_t(70000), size_t(500000)}) {
            auto* block = static_cast<unsigned char*>(std::malloc(from));
            for (size_t i = 0; i < from; ++i)
                block[i] = static_cast<unsigned char>(i * 7);
            block = static_cast<unsigned char*>(std::realloc(block, to));
            QVERIFY(block);
            for (size_t i = 0; i < std::min(from, to); ++i)
                QCOMPARE(block[i], static_cast<unsigned char>(i * 7));
            std::free(block);
        }
    void* fresh = std::realloc(nullptr, 50);
    QVERIFY(fresh);
    std::free(fresh);
}

void TestWipeOnFree::start_up_check_falls_back_with_a_line_data() {
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("wiped");
    QTest::addColumn<QString>("line");
#if defined(HEAP_PROBE)
    QTest::newRow("the C library it was built for: wiped, nothing said")
        << HEAP_PROBE << "yes" << QString();
    // The fallback: freed memory is given back as it is, and the program says so once.
    QTest::newRow("another C library release: the plain allocator, and a line")
        << HEAP_PROBE_OTHER_LIBC << "no"
        << "tessarin: freed memory is not wiped: the C library is not the release this program "
           "was built for (glibc 0.0); the plain allocator is used instead.\n";
#endif
}

void TestWipeOnFree::start_up_check_falls_back_with_a_line() {
    QFETCH(QString, probe);
    QFETCH(QString, wiped);
    QFETCH(QString, line);
    const ProgramRun run = run_program(probe, {});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, "wiped: " + wiped + "\n");
    QCOMPARE(run.err, line);
}

QTEST_GUILESS_MAIN(TestWipeOnFree)
#include "tst_wipe_on_free.moc"
