/*
 * Turns members of the JSON settings file into typed values and back, using the file helpers from
 * SettingsFile.h. Nothing is cached here: a reader asks the helpers for the stored value on each
 * call, and a writer hands update_config a lambda that changes only its own members. Number ranges
 * are enforced on reading, not on saving, so an out-of-range number can be stored but is read back
 * as the default.
 */
#include "app/Settings.h"

namespace settings {

// ---- the members, typed -------------------------------------------------------------------

std::optional<Paths> paths() {
    const auto config = read_config();
    if (!config)
        return std::nullopt;
    return Paths{text_member(*config, "path_keys2"), text_member(*config, "path_pris"),
                 text_member(*config, "path_pubs")};
}

void save_paths(const Paths& paths) {
    // One update carries all three paths, so a vault is not stored apart from its keys.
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
    // Handed out whatever its JSON type, so the caller has to check the shape before using it.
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
    // A stored false is an answer and is returned as false; only a missing or non-boolean member
    // counts as unanswered.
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
    // Read as long long so the range check comes before the narrowing: 4294967301 gives 0 here,
    // where an int could have wrapped to 5.
    const auto minutes = value->get<long long>();
    return minutes > 0 && minutes <= 24 * 60 ? int(minutes) : 0;
}

void save_lock_idle_minutes(int minutes) {
    update_config([minutes](Json& o) { o["lock_idle_minutes"] = minutes; });
}

int health_old_days() {
    const auto value = member("health_old_days");
    if (!value || !value->is_number_integer())
        return 365;
    const auto days = value->get<long long>();
    // Out-of-range values are not clamped to the nearest limit: 0 gives 365, not 1.
    return days >= 1 && days <= 36500 ? int(days) : 365;
}

int ssh_agent_lifetime() {
    const auto value = member("ssh_agent_lifetime");
    if (!value || !value->is_number_integer())
        return 8 * 3600;
    const auto seconds = value->get<long long>();
    // The lower limit also keeps the result positive for the caller that casts it to an unsigned
    // lifetime. 59 gives 28800, not 60.
    return seconds >= 60 && seconds <= 7 * 24 * 3600 ? int(seconds) : 8 * 3600;
}

QString ssh_agent_socket() {
    const auto value = member("ssh_agent_socket");
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>())
                                       : QString();
}

void save_health_old_days(int days) {
    update_config([days](Json& o) { o["health_old_days"] = days; });
}

bool key_needs_passphrase(const QString& private_key) {
    const auto value = member("keys_with_passphrase");
    if (private_key.isEmpty() || !value || !value->is_array())
        return false;
    const std::string wanted = private_key.toStdString();
    // Paths are compared as exact text, so the same file written another way does not match.
    for (const Json& path : *value)
        if (path.is_string() && path.get<std::string>() == wanted)
            return true;
    return false;
}

void save_key_needs_passphrase(const QString& private_key, bool needs) {
    if (private_key.isEmpty() || key_needs_passphrase(private_key) == needs)
        return;
    update_config([&private_key, needs](Json& o) {
        // The list is rebuilt without this path, then the path is appended once if needed. With
        // "a", "b", "a" stored, clearing "a" leaves just "b". Items that are not texts are
        // dropped, and a member that is not an array is replaced.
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

bool secret_service() {
    const auto value = member("secret_service");
    // Only a JSON true turns this on; 1 or the text "true" counts as off.
    return value && value->is_boolean() && value->get<bool>();
}

void save_secret_service(bool on) {
    update_config([on](Json& o) { o["secret_service"] = on; });
}

QStringList secret_service_allowed() {
    const auto value = member("secret_service_allowed");
    QStringList executables;
    if (value && value->is_array())
        for (const Json& item : *value)
            if (item.is_string())
                executables << QString::fromStdString(item.get<std::string>());
    return executables;
}

void save_secret_service_allowed(const QStringList& executables) {
    // Starts as an array so that an empty list is stored as [] and not as null.
    Json list = Json::array();
    for (const QString& executable : executables)
        list.push_back(executable.toStdString());
    update_config([&list](Json& o) { o["secret_service_allowed"] = list; });
}

} // namespace settings
