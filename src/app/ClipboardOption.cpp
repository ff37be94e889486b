/*
 * Joins a checkable menu action to a ClipboardClearer. The constructor restores the saved choice
 * and connects the prompts' copies to the clearer; each later toggle switches the clearer, logs
 * the change and hands the saving to keep_setting.
 */
#include "app/ClipboardOption.h"

#include "app/ClipboardClearer.h"
#include "app/Settings.h"
#include "prompts/Prompts.h"

#include <QAction>

ClipboardOption::ClipboardOption(
    QAction* action, Prompts& prompts, std::function<void(const QString&)> log_,
    std::function<void(const QString& failure, const std::function<void()>& save)> keep_setting_,
    Clock* clock, QObject* parent)
    : QObject(parent), log(std::move(log_)), keep_setting(std::move(keep_setting_)) {
    clipboard_clearer = new ClipboardClearer(clock, this);
    connect(&prompts, &Prompts::text_copied, clipboard_clearer, &ClipboardClearer::copied);
    connect(clipboard_clearer, &ClipboardClearer::cleared, this,
            [this] { log(QStringLiteral("Clipboard cleared 30 seconds after a copy")); });
    action->setCheckable(true);
    const bool on = settings::clear_clipboard();
    action->setChecked(on);
    clipboard_clearer->set_enabled(on);
    // Connected after setChecked(), so restoring the saved choice is neither logged nor saved
    // again.
    connect(action, &QAction::toggled, this, &ClipboardOption::set_clipboard_clearing);
}

void ClipboardOption::set_clipboard_clearing(bool on) {
    clipboard_clearer->set_enabled(on);
    log(on ? QStringLiteral("Clipboard will be cleared 30 seconds after each copy")
           : QStringLiteral("Clipboard will no longer be cleared after a copy"));
    // The choice is captured by value, so the save does not depend on this call still running.
    keep_setting(QStringLiteral("Failed to save clipboard configuration"),
                 [on] { settings::save_clear_clipboard(on); });
}
