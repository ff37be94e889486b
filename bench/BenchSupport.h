#pragma once

// What the benchmarks share: a sink that keeps only the document, the median of timed runs and
// the processor time so far.
#include "vault/model/VaultDocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <sys/resource.h>
#include <vector>

class NullSink : public TaskSink {
public:
    VaultDocument document;
    void result(const QString&) override {}
    void memory_data(const VaultDocument& d) override { document = d; }
    void file_status(bool) override {}
    void password_list(const PasswordList&) override {}
    void decrypt_result(const DecryptResult&) override {}
};

// The median wall time of `runs` calls of f, in ms.
template <typename F> double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Processor time of this process so far (all threads), in ms: on a busy machine it tells the
// work apart from the waiting.
inline double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The high-water mark of this process's resident memory, in MiB: since it started, or since
// the last reset_peak().
inline double peak_since_reset_mib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Starts the high-water mark of resident memory anew from what is resident now.
inline void reset_peak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
