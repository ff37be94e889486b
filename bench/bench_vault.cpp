// Vault core benchmark: for a vault of N entries, the write time, the read time split into the
// private key import (scrypt with the real parameters) and the read after the unlock (key
// unwrap, decryption, parsing and the password list, as the window's Read does it with the key
// kept), the file size and the process's peak memory. Keys are made once by --make-keys.
#include "BenchSupport.h"
#include "vault/base/FileHelpers.h"
#include "vault/base/MemoryTuning.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_vault --make-keys DIR | bench_vault DIR ENTRIES\n");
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
    VaultSession session;
    session.set_paths(vault, pri, pub);
    int listed = -1;
    QObject::connect(&session, &VaultSession::list_ready,
                     [&listed](const PasswordList& list) { listed = list.size(); });
    const auto settle = [&] {
        while (session.busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    QElapsedTimer timer;
    timer.start();
    session.import_key();
    settle();
    const double import_ms = double(timer.nsecsElapsed()) / 1e6;
    // Each run from a closed vault, as after start-up: freeing the previous run's document is
    // not part of the read.
    std::vector<double> reads;
    for (int i = 0; i < 3; ++i) {
        session.close_vault();
        listed = -1;
        timer.restart();
        session.read();
        settle();
        reads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (listed != entries)
            std::abort();
    }
    std::sort(reads.begin(), reads.end());
    const double rest_ms = reads[1];
    std::printf("%8d | %10.1f | %12.1f | %12.1f | %10.1f | %10s | %14.1f | %14.1f\n", entries,
                write_ms, import_ms, rest_ms, import_ms + rest_ms, qPrintable(size_text(size)),
                peak_doc, peak_mib());
    return 0;
}
