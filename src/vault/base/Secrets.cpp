#include "vault/base/Secrets.h"

#include <botan/mem_ops.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace secrets {

void wipe(QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    if (!bytes.isDetached()) {
        bytes = QByteArray();
        return;
    }
    Botan::secure_scrub_memory(bytes.data(), size_t(bytes.size()));
}

void wipe(QString& text) {
    if (text.isEmpty())
        return;
    if (!text.isDetached()) {
        text = QString();
        return;
    }
    Botan::secure_scrub_memory(text.data(), size_t(text.size()) * sizeof(QChar));
}

void wipe(std::string& text) {
    // The whole capacity: shorter contents earlier may have left bytes past the end.
    const size_t size = text.size();
    text.resize(text.capacity());
    Botan::secure_scrub_memory(text.data(), text.size());
    text.resize(size);
}

void wipe(QVector<uint>& chars) {
    if (chars.isEmpty())
        return;
    if (!chars.isDetached()) {
        chars = QVector<uint>();
        return;
    }
    Botan::secure_scrub_memory(chars.data(), size_t(chars.size()) * sizeof(uint));
}

// Deep enough for the deepest parse or cipher call, and a few microseconds to clear.
[[gnu::noinline]] void wipe_unused_stack() {
    constexpr size_t depth = 256 * 1024;
    char area[depth];
    Botan::secure_scrub_memory(area, depth);
    asm volatile("" : : "r"(area) : "memory");
}

void disable_core_dumps() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace secrets
