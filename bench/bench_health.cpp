// Password health benchmark: the check of a vault of N entries after the unlock (decryption of
// every password, strength, reuse and age), and a breach list of about 1 GiB searched for
// 100,000 passwords, first from disk and then once the file is cached.
#include "BenchSupport.h"
#include "tools/BreachList.h"
#include "tools/PasswordHealth.h"
#include "vault/model/VaultDocument.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

QString password_of(int i) {
    // Some reused, some weak, most of them strong enough.
    if (i % 50 == 0)
        return QStringLiteral("qwerty");
    if (i % 50 == 1)
        return QStringLiteral("Shared-Pass-%1!").arg(i % 500);
    return QStringLiteral("Pw-%1-%2#Xq").arg(i).arg(qint64(i) * 7919);
}

// "HASH:COUNT" lines in rising order until the file is `bytes` large; returns the line count.
qint64 write_list(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    const qint64 lines = bytes / 49;
    const quint64 step = ~quint64(0) / quint64(lines);
    QRandomGenerator random(29);
    QByteArray block;
    block.reserve(1 << 20);
    char line[64];
    for (qint64 i = 0; i < lines; ++i) {
        const quint64 high = quint64(i) * step;
        const int n = std::snprintf(
            line, sizeof line, "%016llX%08X%08X%08X:%u\r\n", static_cast<unsigned long long>(high),
            random.generate(), random.generate(), random.generate(), random.bounded(1u, 99999u));
        block.append(line, n);
        if (block.size() >= (1 << 20) - 64) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    return lines;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const bool analyze_only = argc == 4 && QByteArray(argv[3]) == "--analyze-only";
    if (argc != 3 && !analyze_only) {
        std::fprintf(stderr, "usage: bench_health DIR ENTRIES [--analyze-only]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int entries = std::atoi(argv[2]);
    NullSink sink;
    auto doc = vault_ops::new_document();
    for (int i = 0; i < entries; ++i)
        vault_ops::add_password(sink, doc, QStringLiteral("user%1@example.com").arg(i),
                                password_of(i), "Mail account", "Created by the benchmark");

    // Wall time and processor time (all threads) of each run; medians of 3. On a busy machine
    // the processor time tells the work apart from the waiting.
    std::vector<double> runs, cpu_runs;
    health::Report report;
    for (int i = 0; i < 3; ++i) {
        const double cpu_before = cpu_ms();
        QElapsedTimer t;
        t.start();
        report = health::analyze(*doc, {});
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu_runs.push_back(cpu_ms() - cpu_before);
    }
    std::sort(runs.begin(), runs.end());
    std::sort(cpu_runs.begin(), cpu_runs.end());
    std::printf("%8d | %12.1f | %8.1f | %8d | %8d | %8d\n", entries, runs[1], cpu_runs[1],
                report.weak, report.reused, report.reuse_groups);
    if (analyze_only)
        return 0;

    const QString list_path = dir + "/breach-list.txt";
    const qint64 lines = write_list(list_path, qint64(1) << 30);
    std::vector<std::array<uint8_t, 20>> digests(100000);
    for (size_t i = 0; i < digests.size(); ++i) {
        const QByteArray d =
            QCryptographicHash::hash(password_of(int(i)).toUtf8(), QCryptographicHash::Sha1);
        std::copy(d.begin(), d.end(), digests[i].begin());
    }
    // Every fourth lookup is a line of the list, so that hits are searched too.
    QRandomGenerator random(7);
    const quint64 step = ~quint64(0) / quint64(lines);
    const BreachList list(list_path);
    for (size_t i = 0; i < digests.size(); i += 4) {
        const quint64 high = (random.generate64() % quint64(lines)) * step;
        for (int b = 0; b < 8; ++b)
            digests[i][size_t(b)] = uint8_t(high >> (56 - 8 * b));
    }
    double search_ms[2] = {};
    quint64 found = 0;
    for (double& ms : search_ms) {
        found = 0;
        QElapsedTimer t;
        t.start();
        for (const auto& d : digests) {
            uint8_t digest[20];
            std::copy(d.begin(), d.end(), digest);
            found += list.count(digest) > 0 ? 1 : 0;
        }
        ms = double(t.nsecsElapsed()) / 1e6;
    }
    std::printf("breach list %.2f GiB, %lld lines: 100000 searched in %.1f ms from disk, %.1f ms "
                "cached (%llu found)\n",
                double(QFile(list_path).size()) / double(1 << 30), static_cast<long long>(lines),
                search_ms[0], search_ms[1], static_cast<unsigned long long>(found));
    QFile::remove(list_path);
    return 0;
}
