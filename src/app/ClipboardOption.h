#pragma once

#include <QObject>
#include <functional>

class Clock;
class ClipboardClearer;
class Prompts;
class QAction;

// The Tools menu's "Clear Clipboard After 30 Seconds": its check mark kept in config.json and
// the clearer it switches, which hears of every copy the prompts make.
class ClipboardOption : public QObject {
    Q_OBJECT
public:
    ClipboardOption(
        QAction* action, Prompts& prompts, std::function<void(const QString&)> log,
        std::function<void(const QString& failure, const std::function<void()>& save)> keep_setting,
        Clock* clock, QObject* parent);

    ClipboardClearer* clearer() const { return clipboard_clearer; }
    void set_clipboard_clearing(bool on);

private:
    ClipboardClearer* clipboard_clearer = nullptr;
    std::function<void(const QString&)> log;
    std::function<void(const QString& failure, const std::function<void()>& save)> keep_setting;
};
