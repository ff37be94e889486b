// Earlier versions and merging, for a vault of N entries: a write without and with the
// replaced file kept as a version (its cost, in time and in per cent of the write), and a
// merge of two N-entry copies in memory (after both unlocks) whose second half differs.
#include "BenchSupport.h"
#include "vault/exchange/Merge.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/Versions.h"

#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

VaultDocument make_document(int entries, const QString& changed_from) {
    NullSink sink;
    auto doc = vault_ops::new_document();
    for (int i = 0; i < entries; ++i)
        vault_ops::add_password(sink, doc, QStringLiteral("user%1@example.com").arg(i),
                                (i >= entries / 2 ? changed_from : QString()) +
                                    QStringLiteral("Pw-%1-%2").arg(i).arg(i * 7919),
                                "Mail account", "Created by the benchmark");
    return doc;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && QByteArray(argv[1]) == "--header") {
        std::printf("%8s | %16s | %16s | %10s | %14s | %10s\n", "entries", "write ms",
                    "with version ms", "cost %", "merge ms", "added");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_history --header | bench_history DIR ENTRIES\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int entries = std::atoi(argv[2]);
    const QString pub = dir + "/bench.tspem";
    const QString vault = dir + QStringLiteral("/history-%1.tsp").arg(entries);
    // The versions setting of a home of its own: the default count.
    qputenv("HOME", QFile::encodeName(dir + "/history-home"));

    NullSink sink;
    const VaultDocument doc = make_document(entries, QString());
    vault_file::write_password(sink, doc, vault, pub);
    // Alternating, so that both see the same state of the disk and caches.
    std::vector<double> plain, kept;
    vault_file::WriteGuard with_versions;
    with_versions.keep_versions = true;
    for (int i = 0; i < 5; ++i) {
        plain.push_back(median_ms(1, [&] { vault_file::write_password(sink, doc, vault, pub); }));
        kept.push_back(median_ms(
            1, [&] { vault_file::write_password(sink, doc, vault, pub, with_versions); }));
    }
    std::sort(plain.begin(), plain.end());
    std::sort(kept.begin(), kept.end());
    const double plain_ms = plain[2], kept_ms = kept[2];
    QDir(versions::folder_of(vault)).removeRecursively();

    const VaultDocument other = make_document(entries, QStringLiteral("changed-"));
    size_t added = 0;
    std::vector<double> merges;
    for (int run = 0; run < 3; ++run) {
        // A fresh copy each run (the merge adds to it), made before the clock starts.
        const VaultDocument target = std::make_shared<Vault>(*doc);
        QElapsedTimer t;
        t.start();
        const merge::Plan plan = merge::plan(target.get(), other, "other.tsp");
        merge::apply(sink, target, plan);
        merges.push_back(double(t.nsecsElapsed()) / 1e6);
        added = plan.adding.size();
    }
    std::sort(merges.begin(), merges.end());
    const double merge_ms = merges[1];
    std::printf("%8d | %16.1f | %16.1f | %10.1f | %14.1f | %10zu\n", entries, plain_ms, kept_ms,
                100.0 * (kept_ms - plain_ms) / plain_ms, merge_ms, added);
    return 0;
}
