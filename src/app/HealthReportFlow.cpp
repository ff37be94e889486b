/*
 * Runs the password health report from the menu to the closed dialog. start() remembers the open
 * vault, wires the dialog's signals and stays in run_dialog while checks come and go. Each check
 * waits for the session to be idle, copies the vault, analyses the copy on a worker and returns to
 * the interface thread, where a stale result is dropped. The stop flag, the check number and
 * opened_on decide what is stale. The accounts kept from the last report let open_entry notice
 * that entry numbers have moved.
 */
#include "app/HealthReportFlow.h"

#include "prompts/Prompts.h"
#include "tools/BreachList.h"
#include "vault/model/EntryCodec.h"

#include <QDir>
#include <utility>

namespace {

const QString closed_meanwhile =
    QStringLiteral("The health report was closed: the password file was closed or locked "
                   "meanwhile");

// What a check on the worker leaves for the interface thread.
struct CheckRun {
    std::optional<Vault> document; // the copy checked; dropped on the worker once checked
    PasswordHealthDialog::Choices choices;
    health::Report report;
    QString error;
};

} // namespace

HealthReportFlow::HealthReportFlow(VaultSession& vault_session, Prompts& prompt_seam,
                                   QWidget* parent_window, Hooks flow_hooks)
    : QObject(parent_window), session(vault_session), prompts(prompt_seam), window(parent_window),
      hooks(std::move(flow_hooks)) {
    // A vault can close without close_for_lock() being called, so each state change tests whether
    // the one the report began on is still open.
    connect(&session, &VaultSession::state_changed, this, [this] {
        if (report_dialog && !opened_on.is_open())
            close_for_lock();
    });
}

void HealthReportFlow::start() {
    if (!session.has_document()) {
        prompts.message(window, Prompts::Icon::Warning, QStringLiteral("Warning"),
                        QStringLiteral("Please read the password file first"));
        return;
    }
    opened_on = session.current();
    PasswordHealthDialog::Choices choices;
    // 365 days stands in when no hook supplies the age.
    choices.old_days = hooks.old_days ? hooks.old_days() : 365;
    PasswordHealthDialog dialog(choices, window);
    // The dialog lives on this function's stack; report_dialog points to it only until run_dialog
    // returns, and the other methods read null as "no report open".
    report_dialog = &dialog;
    connect(&dialog, &PasswordHealthDialog::choices_changed, this,
            [this](const PasswordHealthDialog::Choices& c) {
                if (hooks.save_old_days && c.old_days != hooks.old_days())
                    hooks.save_old_days(c.old_days);
                check(c);
            });
    connect(&dialog, &PasswordHealthDialog::breach_file_wanted, this,
            &HealthReportFlow::pick_breach_file);
    connect(&dialog, &PasswordHealthDialog::entry_requested, this, &HealthReportFlow::open_entry);
    hooks.log(QStringLiteral("Password health report started"));
    // The first check is only queued or started here; its result arrives while run_dialog below is
    // running.
    check(choices);
    prompts.run_dialog(dialog);
    // Closed by the user or by a lock: a check still running is of no use now.
    stop_running();
    report_dialog = nullptr;
    shown_accounts.clear();
}

void HealthReportFlow::stop_running() {
    // The worker and the queued step hold their own reference to this flag, so they still see it
    // set after the reset drops the flow's.
    if (cancel)
        *cancel = true;
    cancel.reset();
}

void HealthReportFlow::close_for_lock() {
    stop_running();
    shown_accounts.clear();
    if (!report_dialog)
        return;
    hooks.log(closed_meanwhile);
    // Forgotten first: nothing that still arrives reaches the closing report.
    const QPointer<PasswordHealthDialog> closing = std::exchange(report_dialog, nullptr);
    closing->reject();
}

void HealthReportFlow::check(const PasswordHealthDialog::Choices& choices) {
    if (!report_dialog)
        return;
    // Choices changed during a check make that check worthless, so it is stopped before the new
    // one gets a fresh flag. Reusing the old flag would stop the new check too.
    stop_running();
    cancel = std::make_shared<std::atomic_bool>(false);
    // Numbers the checks: if check 1 ends after check 2 has begun, checks is 2 and the result of 1
    // is dropped.
    const int this_check = ++checks;
    report_dialog->show_running();
    // Shared by the worker and the finishing step: the worker fills it, and the interface thread
    // reads it afterwards.
    const auto run = std::make_shared<CheckRun>();
    run->choices = choices;
    const std::shared_ptr<std::atomic_bool> stop = cancel;
    const QPointer<HealthReportFlow> self(this);
    // The copy is taken when no task holds the document; the check then runs on it alone, so
    // nothing that happens to the vault meanwhile reaches into it.
    session.when_idle([this, self, run, stop, this_check] {
        // The wait for an idle session may outlast the flow, this check or the vault. The flow is
        // tested first because opened_on belongs to it.
        if (!self || *stop || !opened_on.is_open())
            return;
        // A step runs when no worker holds the document.
        const Vault* document = session.idle_document();
        if (!document)
            return;
        run->document.emplace(*document);
        session.run_off_thread(
            QStringLiteral("Checking password health..."),
            [run, stop] {
                try {
                    std::optional<BreachList> breaches;
                    // Without a chosen file the optional stays empty and options.breaches is null.
                    // A list that throws while being opened ends the check with an error.
                    if (!run->choices.breach_file.isEmpty())
                        breaches.emplace(run->choices.breach_file);
                    health::Options options;
                    options.old_days = run->choices.old_days;
                    options.include_disabled = run->choices.include_disabled;
                    options.breaches = breaches ? &*breaches : nullptr;
                    // The callback lets analyze see the stop flag while it works.
                    run->report =
                        health::analyze(*run->document, options, [&stop] { return stop->load(); });
                } catch (const std::exception& e) {
                    run->error = QString::fromStdString(e.what());
                }
                // Placed after the catch, so the copy of the vault is dropped after a failed
                // analysis as well.
                run->document.reset();
            },
            [self, run, stop, this_check](const VaultSession::Outcome&) {
                if (!self || *stop || this_check != self->checks || !self->report_dialog)
                    return;
                // This check is over and nothing is left to stop. The test above ensured that
                // cancel is not a newer check's flag.
                self->cancel.reset();
                if (!self->opened_on.is_open()) {
                    self->hooks.log(closed_meanwhile);
                    self->close_for_lock();
                    return;
                }
                if (!run->error.isEmpty()) {
                    self->hooks.log(
                        QStringLiteral("Password health report failed: %1").arg(run->error));
                    self->report_dialog->show_failure(run->error);
                } else {
                    self->shown_accounts.clear();
                    // Only entries with a finding are remembered, so open_entry_now() refuses any
                    // other number.
                    for (const health::Finding& f : run->report.findings)
                        self->shown_accounts[f.number] = f.account;
                    self->report_dialog->show_report(run->report);
                    self->hooks.log(run->report.summary());
                }
                emit self->report_shown();
            });
    });
}

void HealthReportFlow::pick_breach_file() {
    if (!report_dialog)
        return;
    const QString file =
        prompts.open_file(report_dialog, QStringLiteral("Choose a Breach List"), QDir::homePath(),
                          QStringLiteral("Hash lists (*.txt);;All files (*)"));
    // The file dialog waited for the user: the report may have closed meanwhile.
    if (file.isEmpty() || !report_dialog || !opened_on.is_open())
        return;
    report_dialog->set_breach_file(file);
}

void HealthReportFlow::open_entry(int number) {
    // The entries are read when no worker holds them.
    const QPointer<HealthReportFlow> self(this);
    // The guarded pointer is needed because the step may run after the flow is gone.
    session.when_idle([self, number] {
        if (self)
            self->open_entry_now(number);
    });
}

void HealthReportFlow::open_entry_now(int number) {
    const Vault* document = opened_on.is_open() ? session.idle_document() : nullptr;
    if (!document)
        return;
    // An entry deleted since the report was made moves the later numbers: the account tells.
    const auto* list = entry_codec::entries(*document);
    const auto shown = shown_accounts.find(number);
    // Numbers start at 1, so entry 5 is read at index 4; the range is tested before the cast and
    // the access. If the report showed "bob" as 5 and entry 3 was then deleted, index 4 holds the
    // former entry 6, and its differing account gives false.
    const bool same = list && number >= 1 && size_t(number) <= list->size() &&
                      shown != shown_accounts.end() &&
                      entry_codec::decode((*list)[size_t(number - 1)]).account == shown->second;
    if (!same) {
        prompts.message(report_dialog, Prompts::Icon::Warning, QStringLiteral("Warning"),
                        QStringLiteral("The entries have changed since the report was made; "
                                       "the report is made anew."));
        // The report may have closed while the message was up, so the pointer is tested again
        // before its choices are read.
        if (report_dialog)
            check(report_dialog->choices());
        return;
    }
    hooks.open_entry(number);
}
