/*
 * Decides from a JSON status whether the first-run guide is still to be shown for a version, and
 * reads and rewrites the file that holds this status. Records sit under "versions", keyed by the
 * version's text. A new record is made by loading the file, exchanging that one version's entry
 * and writing the whole object back.
 */
#include "guide/GuideStatus.h"

#include "vault/base/JsonText.h"
#include "vault/base/TaskError.h"
#include "vault/storage/FileWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

// Anything missing or of the wrong type counts as not seen, so the guide is due: {"versions":
// {"2.0": {"skipped": true}}} gives false for 2.0 and true for 2.1.
bool guide_due(const Json& status, const QString& version) {
    if (!status.is_object())
        return true;
    const auto versions = status.find("versions");
    if (versions == status.end() || !versions->is_object())
        return true;
    const auto record = versions->find(version.toStdString());
    if (record == versions->end() || !record->is_object())
        return true;
    // Only a JSON true counts; the number 1 or the string "true" does not.
    auto flag = [&record](const char* key) {
        const auto it = record->find(key);
        return it != record->end() && it->is_boolean() && it->get<bool>();
    };
    return !(flag("completed") || flag("skipped"));
}

namespace guide_status {

QString path_in(const QString& settings_folder) {
    return settings_folder + QStringLiteral("/guide_config.json");
}

Json load(const QString& path) {
    if (!QFileInfo::exists(path))
        return Json::object();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TaskError(file.errorString());
    const QByteArray text = file.readAll();
    return json_text::parse(text.constData(), text.constData() + text.size(), 256);
}

void record(const QString& path, const QString& version, bool completed, bool skipped) {
    // A file that cannot be read or parsed is replaced: the guide's status is all it holds.
    Json status = Json::object();
    try {
        status = load(path);
    } catch (const std::exception&) {
    }
    // This stands outside the try block so that valid JSON such as [] stops here, before the
    // write, and is not replaced.
    if (!status.is_object())
        throw TaskError(QStringLiteral("the guide status is not a JSON object"));
    if (!status.contains("versions") || !status["versions"].is_object())
        status["versions"] = Json::object();
    Json entry = Json::object();
    entry["completed"] = completed;
    entry["skipped"] = skipped;
    // Seconds since 1970 with a fraction: 1700000000123 ms is stored as 1700000000.123.
    entry["timestamp"] = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    status["versions"][version.toStdString()] = entry;
    file_writer::write_file(path, QByteArray::fromStdString(json_text::write(status)),
                            {file_writer::Existing::Replace, true});
}

} // namespace guide_status
