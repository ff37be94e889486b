#include "app/Settings.h"

#include "vault/FileHelpers.h"
#include "vault/FileWriter.h"
#include "vault/Identity.h"
#include "vault/VaultDocument.h"

#include <QDir>
#include <QFile>

namespace settings {

QString settings_dir() {
    const QString dir = QDir::homePath() + QLatin1Char('/') + identity::name_md5;
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    }
    return dir;
}

QString get_config_path() {
    return settings_dir() + QStringLiteral("/config.json");
}

std::optional<Json> read_config() {
    const QString path = get_config_path();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TaskError(file.errorString());
    const QByteArray bytes = file.readAll();
    const VaultDocument parsed = vault_ops::parse(bytes);
    if (!parsed->is_object())
        throw TaskError(QStringLiteral("the settings file does not hold a JSON object"));
    return *parsed;
}

void update_config(const std::function<void(Json&)>& update) {
    Json object = Json::object();
    try {
        if (auto existing = read_config())
            object = std::move(*existing);
    } catch (const std::exception&) {
        // An unreadable or damaged file is replaced by what this writer knows.
    }
    update(object);
    file_writer::write_file(get_config_path(), vault_ops::serialize(object),
                            {file_writer::Existing::Replace, true});
}

QString text_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

} // namespace settings
