// The main window's side of the first-run guide: its status file and when it is shown.
#include "app/MainUI.h"

#include "app/Settings.h"
#include "guide/HelpGuideDialog.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"
#include "vault/FileHelpers.h"
#include "vault/FileWriter.h"
#include "vault/Identity.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

QString MainUI::get_guide_config_path() {
    return settings::settings_dir() + QStringLiteral("/guide_config.json");
}

Json MainUI::load_guide_status() {
    const QString path = get_guide_config_path();
    if (!QFileInfo::exists(path))
        return Json::object();
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw TaskError(file.errorString());
        return *vault_ops::parse(file.readAll());
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to load guide configuration: %1")
                        .arg(QString::fromStdString(e.what())));
        return Json::object();
    }
}

void MainUI::save_guide_status(bool completed, bool skipped) {
    try {
        Json status = load_guide_status();
        if (!status.is_object())
            throw TaskError(QStringLiteral("the guide status is not a JSON object"));
        if (!status.contains("versions") || !status["versions"].is_object())
            status["versions"] = Json::object();
        Json record = Json::object();
        record["completed"] = completed;
        record["skipped"] = skipped;
        record["timestamp"] = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        status["versions"][identity::version.toStdString()] = record;
        file_writer::write_file(get_guide_config_path(), vault_ops::serialize(status),
                                {file_writer::Existing::Replace, true});
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Failed to save guide configuration: %1")
                        .arg(QString::fromStdString(e.what())));
    }
}

bool guide_due(const Json& status, const QString& version) {
    if (!status.is_object())
        return true;
    const auto versions = status.find("versions");
    if (versions == status.end() || !versions->is_object())
        return true;
    const auto record = versions->find(version.toStdString());
    if (record == versions->end() || !record->is_object())
        return true;
    auto flag = [&record](const char* key) {
        const auto it = record->find(key);
        return it != record->end() && it->is_boolean() && it->get<bool>();
    };
    return !(flag("completed") || flag("skipped"));
}

bool MainUI::should_show_guide() {
    try {
        return guide_due(load_guide_status(), identity::version);
    } catch (const std::exception& e) {
        log_message(QStringLiteral("Error checking guide status: %1")
                        .arg(QString::fromStdString(e.what())));
        return true;
    }
}

GuideActions MainUI::guide_actions() {
    GuideActions actions;
    actions.generate_keys = [this] { generate_rsa_keys(); };
    // The guide stays open during the start-up key check: its button runs the flow after it.
    actions.create_vault = [this] { create_new_password_file_when_idle(); };
    actions.save_status = [this](bool completed, bool skipped) {
        save_guide_status(completed, skipped);
    };
    return actions;
}

void MainUI::show_config_not_found_message() {
    HelpGuideDialog guide(guide_actions(), identity::name, identity::version, config::HELP_URL,
                          this);
    const int result = Prompts::of(this).run_dialog(guide);
    log_message(result == QDialog::Accepted ? QStringLiteral("User completed the usage guide")
                                            : QStringLiteral("User closed the usage guide"));
}
