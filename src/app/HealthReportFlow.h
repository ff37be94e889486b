#pragma once

#include "tools/PasswordHealthDialog.h"
#include "vault/session/VaultSession.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

class Prompts;

// Tools, "Password Health Report": checks the open vault's passwords on a worker (on a copy of
// the document taken when no task holds it) and shows the report; every change of the
// report's choices checks again. The flow holds the vault it started on: a lock or a Close
// while the check runs stops it, closes the report and shows nothing.
class HealthReportFlow : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(int number)> open_entry;
        std::function<void(const QString& line)> log;
        std::function<int()> old_days;
        std::function<void(int days)> save_old_days;
    };

    HealthReportFlow(VaultSession& session, Prompts& prompts, QWidget* window, Hooks hooks);

    // From the menu: the report of the open vault (a warning when none is open).
    void start();
    // A lock is starting: the report closes and a running check stops.
    void close_for_lock();
    // The open report, or null.
    PasswordHealthDialog* dialog() const { return report_dialog; }

signals:
    // A check ended and its report is shown (or the check failed).
    void report_shown();

private:
    void check(const PasswordHealthDialog::Choices& choices);
    void pick_breach_file();
    void open_entry(int number);
    void open_entry_now(int number);
    void stop_running();

    VaultSession& session;
    Prompts& prompts;
    QWidget* window;
    Hooks hooks;
    QPointer<PasswordHealthDialog> report_dialog;
    OpenVault opened_on;
    // The accounts of the entries the report shows, by number, to find them moved.
    std::map<int, QString> shown_accounts;
    // Set to stop the running check; each check has its own.
    std::shared_ptr<std::atomic_bool> cancel;
    int checks = 0;
};
