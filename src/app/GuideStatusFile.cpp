/*
 * Wraps the guide's status file for the window: failures to read it are logged and answered with a
 * fallback, and writes go through the keep_setting callback.
 */
#include "app/GuideStatusFile.h"

#include "app/Settings.h"
#include "vault/base/Identity.h"

GuideStatusFile::GuideStatusFile(
    std::function<void(const QString&)> log_,
    std::function<void(const QString& failure, const std::function<void()>& save)> keep_setting_,
    QObject* parent)
    : QObject(parent), log(std::move(log_)), keep_setting(std::move(keep_setting_)) {}

QString GuideStatusFile::path() const {
    return guide_status::path_in(settings::settings_dir());
}

// A file that fails to load gives an empty object, so due() still has something to judge.
Json GuideStatusFile::load() {
    try {
        return guide_status::load(path());
    } catch (const std::exception& e) {
        log(QStringLiteral("Failed to load guide configuration: %1")
                .arg(QString::fromStdString(e.what())));
        return Json::object();
    }
}

void GuideStatusFile::save(bool completed, bool skipped) {
    // The lambda refers to this call's arguments, so keep_setting must run it before returning.
    keep_setting(QStringLiteral("Failed to save guide configuration"),
                 [&] { guide_status::record(path(), identity::version, completed, skipped); });
}

bool GuideStatusFile::due() {
    try {
        return guide_due(load(), identity::version);
    } catch (const std::exception& e) {
        log(QStringLiteral("Error checking guide status: %1")
                .arg(QString::fromStdString(e.what())));
        // When in doubt the guide counts as due.
        return true;
    }
}
