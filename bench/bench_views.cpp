// Password list benchmark: displaying a list of N entries in the real main window, and
// re-filtering after one keystroke in the search field (median of several runs).
#include "app/MainUI.h"
#include "prompts/Prompts.h"
#include "views/PasswordTableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Hands f the run's index, so that a caller can vary the work from run to run. Takes the element
// at size / 2 after sorting: of 5 runs the third fastest, of an even count the slower of the
// middle two. runs must be at least 1, since the list is indexed unchecked.
template <typename F> double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f(i);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    // Set before QApplication is constructed, which picks its platform plugin then; no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    MainUI::Options options;
    options.single_instance_guard = false;
    options.automatic_update_check = false;
    options.prompts = new Prompts();
    MainUI window(options);
    window.show();
    // The search field, cleared before each size, and the list's filter, which its text drives.
    auto* search = window.findChild<QLineEdit*>("search_input");
    // Sets the filter on the proxy model directly, not through the search field; the child lookup
    // is part of the measured time.
    const auto filter_by = [&window](const QString& text) {
        window.findChild<PasswordFilterProxyModel*>()->set_search_text(text);
    };
    std::printf("%8s | %12s | %18s | %18s\n", "entries", "display ms", "filter 1 key ms",
                "clear filter ms");
    for (int n : {1000, 10000, 100000}) {
        PasswordList list;
        list.reserve(n);
        // Every fifth entry (i = 0, 5, 10...) is disabled, 200 of 1000, and the descriptions
        // repeat after 97.
        for (int i = 0; i < n; ++i)
            list.append({EntryId(), i + 1, QStringLiteral("user%1@example.com").arg(i),
                         QStringLiteral("Mail account %1").arg(i % 97), QStringLiteral("Remark"),
                         i % 5 ? EntryStatus::Enabled : EntryStatus::Disabled,
                         QStringLiteral("GMT+0000 2026-01-01 00:00:00")});
        search->clear();
        const double display = median_ms(5, [&](int) { window.display_password_list(list); });
        // One key per run, indexed by the run number, so there must be at least as many as runs.
        // Each replaces the one before, so the filter text differs every time.
        const QStringList keys = {"9", "u", "x", "7", "m"};
        const double filter = median_ms(5, [&](int i) { filter_by(keys[i]); });
        const double clear = median_ms(5, [&](int) { filter_by(QString()); });
        // The column widths match those of the header line above.
        std::printf("%8d | %12.1f | %18.2f | %18.2f\n", n, display, filter, clear);
    }
    return 0;
}
