/*
 * Reads and rewrites the JSON object in config.json, and gives typed access to single members.
 * Nothing is cached: each read parses the file again, and update_config reads, changes and
 * replaces it in one call. read_config throws on a bad file, while member() turns that into "not
 * there", so that typed readers can fall back on a default.
 */
#include "vault/settings/SettingsFile.h"

#include "vault/base/JsonText.h"
#include "vault/settings/SettingsFolder.h"
#include "vault/storage/FileWriter.h"
#include "vault/storage/Versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace settings {

namespace {

// As deep as a vault document may nest: the settings file is read with the same care.
constexpr int max_depth = 256;

} // namespace

// The place comes from settings_folder::current(), so while only the earlier folder exists no new
// one is created beside it. Permissions are set just on creation; an existing folder keeps its
// own.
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
    Json parsed = json_text::parse(bytes.constData(), bytes.constData() + bytes.size(), max_depth);
    // Valid JSON such as [] or 5 is refused here, since callers look members up by key.
    if (!parsed.is_object())
        throw TaskError(QStringLiteral("the settings file does not hold a JSON object"));
    return parsed;
}

void update_config(const std::function<void(Json&)>& update) {
    // Starts as {} so that even an update that sets nothing writes an object, which read_config
    // insists on.
    Json object = Json::object();
    try {
        if (auto existing = read_config())
            object = std::move(*existing);
    } catch (const std::exception&) {
        // An unreadable or damaged file is replaced by what this writer knows.
    }
    // Runs before anything is written: if update throws, the file stays as it was.
    update(object);
    const std::string text = json_text::write(object);
    file_writer::write_file(get_config_path(), QByteArray::fromStdString(text),
                            {file_writer::Existing::Replace, true});
}

std::optional<Json> member(const char* key) {
    try {
        const auto config = read_config();
        if (!config)
            return std::nullopt;
        const auto it = config->find(key);
        if (it == config->end())
            return std::nullopt;
        // Returned as a copy, because config ends with this block.
        return *it;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString text_member(const Json& object, const char* key) {
    // The type is checked first because get<std::string>() throws on any other type.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

int versions_kept() {
    const auto value = member("versions_kept");
    if (!value || !value->is_number_integer())
        return versions::default_kept;
    // The range is tested on the wide value before narrowing: 4294967298 cast straight to int
    // would typically become 2. Here 0 is a valid answer, while -1 gives the default.
    const auto n = value->get<long long>();
    return n >= 0 && n <= versions::most_kept ? int(n) : versions::default_kept;
}

void save_versions_kept(int count) {
    update_config([count](Json& o) { o["versions_kept"] = count; });
}

} // namespace settings
