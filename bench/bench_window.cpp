// Window start to a shown password list: the real main window, offscreen, with real key and
// vault files. Measures from the window's construction through the key's import to the start of
// the read the window makes at start-up, and on until the table holds every entry and the
// window has painted it; and the process's peak memory. Expects the keys and the vault that
// bench_vault left in DIR. With --changes: once the list is shown, the time from "Add Password" and
// from "Execute" (disable) to the table showing the one entry changed, medians of 5, through the
// window's own buttons.
#include "BenchSupport.h"
#include "app/MainUI.h"
#include "app/Settings.h"
#include "prompts/Prompts.h"
#include "vault/base/MemoryTuning.h"
#include "vault/session/VaultSession.h"
#include "views/PasswordTableModel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

// Runs the event loop until `done` holds; false after `timeout_ms`.
bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents); // a poll wakes it too
    }
    return true;
}

void write_text(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_window DIR ENTRIES [--changes]\n");
        return 2;
    }
    const bool changes = argc == 4 && QByteArray(argv[3]) == "--changes";
    // As the program itself starts (see main() of the window).
    memory_tuning::restart_with_heap_settings(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int entries = std::atoi(argv[2]);

    // Settings as the program keeps them: the three paths, and the first-run guide done.
    const QString settings = settings::settings_dir();
    Json config = Json::object();
    config["path_keys2"] =
        QString(dir + QStringLiteral("/bench-%1.tsp").arg(entries)).toStdString();
    config["path_pris"] = QString(dir + "/bench.tskey").toStdString();
    config["path_pubs"] = QString(dir + "/bench.tspem").toStdString();
    write_text(settings + "/config.json", QByteArray::fromStdString(config.dump(4)));
    write_text(
        settings + "/guide_config.json",
        R"({"versions": {"7.2.3": {"completed": true, "skipped": false, "timestamp": 1.5}}})");

    QTimer poll; // wakes the waiting loop now and then to look at its condition
    poll.start(10);
    QElapsedTimer timer;
    timer.start();
    MainUI::Options options;
    options.single_instance_guard = false;
    options.automatic_update_check = false;
    options.prompts = new Prompts();
    MainUI window(options);
    // The window reads the vault at start-up once the key is ready: the key's part ends where
    // the read begins.
    double read_start_ms = -1;
    QObject::connect(window.vault(), &VaultSession::log_line, [&](const QString& line) {
        if (read_start_ms < 0 && line == QLatin1String("Starting to read password file..."))
            read_start_ms = double(timer.nsecsElapsed()) / 1e6;
    });
    window.show();
    const bool shown = wait_for(
        [&] {
            const auto* model = window.findChild<QAbstractItemModel*>("password_table_model");
            return !window.vault()->busy() && model && model->rowCount() == entries;
        },
        120000);
    if (!shown || read_start_ms < 0) {
        std::fprintf(stderr, "the list was not shown\n");
        return 1;
    }
    auto* table = window.findChild<QTableView*>("password_table");
    table->viewport()->repaint();
    const double total_ms = double(timer.nsecsElapsed()) / 1e6;
    if (changes) {
        const auto model = [&] {
            return window.findChild<PasswordTableModel*>("password_table_model");
        };
        const auto median_until = [&](const std::function<void(int)>& act,
                                      const std::function<bool(int)>& shown_now) {
            std::vector<double> times;
            for (int run = 0; run < 5; ++run) {
                QElapsedTimer t;
                t.start();
                act(run);
                if (!wait_for([&] { return !window.vault()->busy() && shown_now(run); }, 120000))
                    return -1.0;
                table->viewport()->repaint();
                times.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            std::sort(times.begin(), times.end());
            return times[2];
        };
        const double add_ms = median_until(
            [&](int run) {
                window.findChild<QLineEdit*>("account_input")->setText(QString("new%1").arg(run));
                window.findChild<QLineEdit*>("password_input")->setText("a new password");
                window.findChild<QPushButton*>("add_password_btn")->click();
            },
            [&](int run) { return model() && model()->rowCount() == entries + run + 1; });
        const double disable_ms = median_until(
            [&](int run) {
                window.findChild<QLineEdit*>("manage_index_input")
                    ->setText(QString::number(run * 2 + 1));
                window.findChild<QComboBox*>("enable_combo")->setCurrentIndex(2);
                window.findChild<QPushButton*>("manage_password_btn")->click();
            },
            [&](int run) {
                return model() && model()->get_password_status(run * 2) == EntryStatus::Disabled;
            });
        std::printf("%8d | %22.1f | %26.1f\n", entries, add_ms, disable_ms);
        return 0;
    }
    std::printf("%8d | %14.1f | %14.1f | %16.1f | %12.1f | %9.1f\n", entries, read_start_ms,
                total_ms - read_start_ms, total_ms, cpu_ms(), peak_since_reset_mib());
    return 0;
}
