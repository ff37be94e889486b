#include "app/Settings.h"

#include "vault/base/FileHelpers.h"
#include "vault/storage/FileWriter.h"
#include "vault/settings/SettingsFolder.h"
#include "vault/model/VaultDocument.h"

#include <QDir>
#include <QFile>

namespace settings {

QString settings_dir() {
    const QString dir = settings_folder::current();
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

// ---- the members, typed -------------------------------------------------------------------

namespace {

// The member of the settings file, when the file and the member are there; nothing also when
// the file cannot be read (callers of these readers want the default then).
std::optional<Json> member(const char* key) {
    try {
        const auto config = read_config();
        if (!config)
            return std::nullopt;
        const auto it = config->find(key);
        if (it == config->end())
            return std::nullopt;
        return *it;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<Paths> paths() {
    const auto config = read_config();
    if (!config)
        return std::nullopt;
    return Paths{text_member(*config, "path_keys2"), text_member(*config, "path_pris"),
                 text_member(*config, "path_pubs")};
}

void save_paths(const Paths& paths) {
    update_config([&paths](Json& o) {
        o["path_keys2"] = paths.vault.toStdString();
        o["path_pris"] = paths.private_key.toStdString();
        o["path_pubs"] = paths.public_key.toStdString();
    });
}

QString theme() {
    const auto value = member("theme");
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>())
                                       : QStringLiteral("dark_blue.xml");
}

void save_theme(const QString& theme) {
    update_config([&theme](Json& o) { o["theme"] = theme.toStdString(); });
}

std::optional<Json> column_widths() {
    const auto config = read_config();
    if (!config || !config->contains("column_widths"))
        return std::nullopt;
    return (*config)["column_widths"];
}

void save_column_widths(const Json& widths) {
    update_config([&widths](Json& o) { o["column_widths"] = widths; });
}

bool clear_clipboard() {
    const auto value = member("clear_clipboard");
    return value && value->is_boolean() && value->get<bool>();
}

void save_clear_clipboard(bool on) {
    update_config([on](Json& o) { o["clear_clipboard"] = on; });
}

std::optional<bool> auto_update_check() {
    const auto value = member("auto_update_check");
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

void save_auto_update_check(bool on) {
    update_config([on](Json& o) { o["auto_update_check"] = on; });
}

int lock_idle_minutes() {
    const auto value = member("lock_idle_minutes");
    if (!value || !value->is_number_integer())
        return 0;
    const auto minutes = value->get<long long>();
    return minutes > 0 && minutes <= 24 * 60 ? int(minutes) : 0;
}

void save_lock_idle_minutes(int minutes) {
    update_config([minutes](Json& o) { o["lock_idle_minutes"] = minutes; });
}

void save_versions_kept(int count) {
    update_config([count](Json& o) { o["versions_kept"] = count; });
}

int health_old_days() {
    const auto value = member("health_old_days");
    if (!value || !value->is_number_integer())
        return 365;
    const auto days = value->get<long long>();
    return days >= 1 && days <= 36500 ? int(days) : 365;
}

void save_health_old_days(int days) {
    update_config([days](Json& o) { o["health_old_days"] = days; });
}

bool key_needs_passphrase(const QString& private_key) {
    const auto value = member("keys_with_passphrase");
    if (private_key.isEmpty() || !value || !value->is_array())
        return false;
    const std::string wanted = private_key.toStdString();
    for (const Json& path : *value)
        if (path.is_string() && path.get<std::string>() == wanted)
            return true;
    return false;
}

void save_key_needs_passphrase(const QString& private_key, bool needs) {
    if (private_key.isEmpty() || key_needs_passphrase(private_key) == needs)
        return;
    update_config([&private_key, needs](Json& o) {
        Json kept = Json::array();
        const std::string path = private_key.toStdString();
        if (o.contains("keys_with_passphrase") && o["keys_with_passphrase"].is_array())
            for (const Json& p : o["keys_with_passphrase"])
                if (p.is_string() && p.get<std::string>() != path)
                    kept.push_back(p);
        if (needs)
            kept.push_back(path);
        o["keys_with_passphrase"] = kept;
    });
}

} // namespace settings
