#include "vault/model/EntryCodec.h"

#include "vault/base/JsonText.h"

namespace entry_codec {

namespace {

// Members of an entry, in their stored order.
const char* const account_key = "acc";
const char* const sealed_key = "cip";
const char* const purpose_key = "pur";
const char* const remark_key = "rem";
const char* const status_key = "ena";
const char* const time_key = "tim";
const char* const own_key_key = "cky";
const char* const own_iv_key = "civ";

std::string text(const QString& s) {
    return s.toStdString();
}

// As member_text, without copying a text member before it is converted.
QString member(const Json& entry, const char* key) {
    if (entry.is_object()) {
        const auto it = entry.find(key);
        if (it != entry.end() && it->is_string()) {
            const auto& s = it->get_ref<const std::string&>();
            return QString::fromUtf8(s.data(), int(s.size()));
        }
    }
    return json_text::member_text(entry, key);
}

// The status, without copying its text.
EntryStatus status_member(const Json& entry) {
    if (entry.is_object()) {
        const auto it = entry.find(status_key);
        if (it != entry.end() && it->is_string()) {
            const auto& s = it->get_ref<const std::string&>();
            if (s == "True")
                return EntryStatus::Enabled;
            if (s == "False")
                return EntryStatus::Disabled;
        }
    }
    return EntryStatus::None;
}

} // namespace

Entry decode(const Json& entry) {
    Entry e = decode_shown(entry);
    e.key = member(entry, own_key_key);
    e.iv = member(entry, own_iv_key);
    return e;
}

Entry decode_shown(const Json& entry) {
    Entry e;
    e.account = member(entry, account_key);
    e.sealed_password = member(entry, sealed_key);
    e.purpose = member(entry, purpose_key);
    e.remark = member(entry, remark_key);
    e.status = status_member(entry);
    e.time = member(entry, time_key);
    return e;
}

Json encode(const Entry& e) {
    Json entry = Json::object();
    entry[account_key] = text(e.account);
    entry[sealed_key] = text(e.sealed_password);
    entry[purpose_key] = text(e.purpose);
    entry[remark_key] = text(e.remark);
    entry[status_key] = text(status_text(e.status));
    entry[time_key] = text(e.time);
    entry[own_key_key] = text(e.key);
    entry[own_iv_key] = text(e.iv);
    return entry;
}

void set_texts(Json& entry, const QString& account, const QString& purpose, const QString& remark,
               const QString& time) {
    entry[account_key] = text(account);
    entry[purpose_key] = text(purpose);
    entry[remark_key] = text(remark);
    entry[time_key] = text(time);
}

void set_sealed_password(Json& entry, const QString& sealed) {
    entry[sealed_key] = text(sealed);
}

void set_status(Json& entry, const char* status) {
    entry[status_key] = status;
}

QString status_of(const Json& entry) {
    return json_text::member_text(entry, status_key);
}

std::pair<QString, QString> own_key_pair(const Json& entry) {
    return {json_text::member_text(entry, own_key_key), json_text::member_text(entry, own_iv_key)};
}

Json ssh_settings(const Json& entry) {
    const auto found = entry.is_object() ? entry.find(ssh_key) : entry.end();
    if (found == entry.end() || !found->is_object())
        return Json::object();
    return *found;
}

void set_ssh_settings(Json& entry, const Json& settings) {
    entry[ssh_key] = settings;
}

bool adds_on_open(const Json& entry) {
    const Json settings = ssh_settings(entry);
    const auto flag = settings.find(ssh_add_on_open);
    return flag != settings.end() && flag->is_boolean() && flag->get<bool>();
}

const Json* entries(const Json& document) {
    if (!document.is_object())
        return nullptr;
    const auto it = document.find(entries_key);
    if (it == document.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw TaskError(QStringLiteral("The password list of this vault is damaged"));
    return &*it;
}

Json& entries_to_change(Json& document) {
    if (!document.contains(entries_key) || document[entries_key].is_null())
        document[entries_key] = Json::array();
    return document[entries_key];
}

size_t entry_count(const Json& document) {
    if (!document.is_object())
        return 0;
    const auto it = document.find(entries_key);
    return it != document.end() && it->is_array() ? it->size() : 0;
}

Json& counters(Json& document) {
    auto it = document.find(counters_key);
    if (it == document.end() || it->is_null()) {
        document[counters_key] = Json::object();
        return document[counters_key];
    }
    if (!it->is_object())
        throw TaskError(QStringLiteral("The counters of this vault are damaged"));
    return *it;
}

const Json* counters_of(const Json& document) {
    const auto it = document.find(counters_key);
    if (it == document.end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw TaskError(QStringLiteral("The counters of this vault are damaged"));
    return &*it;
}

std::pair<QString, QString> global_key_pair(const Json& document) {
    if (!document.is_object() || !document.contains(global_pair_key))
        return {QString(), QString()};
    const Json& pair = document[global_pair_key];
    if (!pair.is_object())
        throw TaskError(QStringLiteral("Failed to read key: the global key pair is not an object"));
    const auto member = [&pair](const char* key) {
        const auto it = pair.find(key);
        if (it == pair.end() || !it->is_string())
            return QString();
        return QString::fromStdString(it->get<std::string>());
    };
    return {member(own_key_key), member(own_iv_key)};
}

Json encode_global_pair(const QString& key, const QString& iv) {
    return Json::object({{own_key_key, text(key)}, {own_iv_key, text(iv)}});
}

} // namespace entry_codec
