#pragma once

// What the benchmarks share: a sink that keeps only the document, and the median of timed runs.
#include "vault/VaultDocument.h"

#include <QElapsedTimer>
#include <algorithm>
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
