// Vault core benchmark: for a vault of N entries, the write time, the read time split into the
// private key import (scrypt with the real parameters) and the read after the unlock (key
// unwrap, decryption, parsing and the password list, as the window's Read does it with the key
// kept), the file size and the process's peak memory. Keys are made once by --make-keys.
// With --read: no write; the vault that an earlier run left is read as the window reads it, and
// the read's share of the key import, both from this one run, and the peak memory from the
// start of the read (the key import's own peak left out) are printed.
#include "BenchSupport.h"
#include "vault/base/FileHelpers.h"
#include "vault/base/MemoryTuning.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <utility>

namespace {

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Imports the key once, then reads the vault three times from a closed vault, as after
// start-up (freeing the previous run's document is not part of a read). Returns the import's
// time and the reads' median, in ms.
std::pair<double, double> import_and_read(const QString& vault, const QString& pri,
                                          const QString& pub, int entries, bool measure_peak) {
    VaultSession session;
    session.set_paths(vault, pri, pub);
    // The list is kept, as the window's table keeps it: letting it go is no part of the read.
    PasswordList kept;
    int listed = -1;
    QObject::connect(&session, &VaultSession::list_ready, [&](const PasswordList& list) {
        kept = list;
        listed = list.size();
    });
    const auto settle = [&] {
        while (session.busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    QElapsedTimer timer;
    timer.start();
    session.import_key();
    settle();
    const double import_ms = double(timer.nsecsElapsed()) / 1e6;
    if (measure_peak)
        reset_peak();
    std::vector<double> reads;
    for (int i = 0; i < 3; ++i) {
        session.close_vault();
        kept = PasswordList();
        listed = -1;
        timer.restart();
        session.read();
        settle();
        reads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (listed != entries)
            std::abort();
    }
    std::sort(reads.begin(), reads.end());
    return {import_ms, reads[1]};
}

} // namespace

int main(int argc, char* argv[]) {
    // The heap the window reads with (see main() of the window).
    memory_tuning::restart_with_heap_settings(argv);
    if (argc == 3 && QByteArray(argv[1]) == "--make-keys") {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        keyfiles::generate_key_files(2048, dir + "/bench.tskey", dir + "/bench.tspem", QString());
        std::printf("%8s | %10s | %12s | %12s | %10s | %10s | %14s | %14s\n", "entries", "write ms",
                    "key import ms", "after unlock", "read total", "file size", "peak MiB (doc)",
                    "peak MiB (all)");
        return 0;
    }
    if (argc == 2 && QByteArray(argv[1]) == "--read-header") {
        std::printf("%8s | %12s | %12s | %10s | %16s\n", "entries", "key import ms", "read+list ms",
                    "read/key", "peak MiB (read)");
        return 0;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--read") {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        const int entries = std::atoi(argv[3]);
        QCoreApplication app(argc, argv);
        const auto [import_ms, read_ms] =
            import_and_read(dir + QStringLiteral("/bench-%1.tsp").arg(entries),
                            dir + "/bench.tskey", dir + "/bench.tspem", entries, true);
        std::printf("%8d | %12.1f | %12.1f | %10.3f | %16.1f\n", entries, import_ms, read_ms,
                    read_ms / import_ms, peak_since_reset_mib());
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_vault --make-keys DIR | bench_vault DIR ENTRIES | "
                             "bench_vault --read-header | bench_vault --read DIR ENTRIES\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int entries = std::atoi(argv[2]);
    const QString pri = dir + "/bench.tskey", pub = dir + "/bench.tspem";
    const QString vault = dir + QStringLiteral("/bench-%1.tsp").arg(entries);

    NullSink sink;
    auto doc = vault_ops::new_document();
    for (int i = 0; i < entries; ++i)
        vault_ops::add_password(sink, doc, QStringLiteral("user%1@example.com").arg(i),
                                QStringLiteral("Pw-%1-%2").arg(i).arg(i * 7919), "Mail account",
                                "Created by the benchmark");

    const double write_ms =
        median_ms(3, [&] { vault_file::write_password(sink, doc, vault, pub); });
    const qint64 size = QFileInfo(vault).size();
    doc.reset();
    const double peak_doc = peak_mib();

    // The read as the window's session does it: the key imported once, then Read until the list
    // is ready.
    QCoreApplication app(argc, argv);
    const auto [import_ms, rest_ms] = import_and_read(vault, pri, pub, entries, false);
    std::printf("%8d | %10.1f | %12.1f | %12.1f | %10.1f | %10s | %14.1f | %14.1f\n", entries,
                write_ms, import_ms, rest_ms, import_ms + rest_ms, qPrintable(size_text(size)),
                peak_doc, peak_mib());
    return 0;
}
