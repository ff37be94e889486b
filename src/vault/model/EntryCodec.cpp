/*
 * Translates between the vault's stored JSON and the values the program works with: plain entry
 * records, key pairs, SSH settings and counters. Reads of an entry take its texts straight from
 * the StoredEntry; edits run through StoredEntry::change, which builds the JSON value, applies the
 * edit and takes the entry in again. The functions on the vault's head share a pattern: a missing
 * member gives an empty or null result, or is made by the non-const accessor, while a member of
 * the wrong shape throws TaskError.
 */
#include "vault/model/EntryCodec.h"

#include "vault/base/JsonText.h"

namespace entry_codec {

namespace {

using M = StoredEntry::Member;
// key_of reads a constexpr table, so these pointers do not depend on the order in which static
// objects of different files are initialized.
const char* const account_key = StoredEntry::key_of(M::Account);
const char* const sealed_key = StoredEntry::key_of(M::Sealed);
const char* const purpose_key = StoredEntry::key_of(M::Purpose);
const char* const remark_key = StoredEntry::key_of(M::Remark);
const char* const status_key = StoredEntry::key_of(M::Status);
const char* const time_key = StoredEntry::key_of(M::Time);
const char* const own_key_key = StoredEntry::key_of(M::OwnKey);
const char* const own_iv_key = StoredEntry::key_of(M::OwnIv);

std::string text(const QString& s) {
    return s.toStdString();
}

} // namespace

Entry decode(const StoredEntry& entry) {
    Entry e = decode_shown(entry);
    e.key = entry.text(M::OwnKey);
    e.iv = entry.text(M::OwnIv);
    return e;
}

// Leaves key and iv empty, which elsewhere means "use the global pair". A result of this function
// must therefore not be used to choose the pair for decrypting; decode is for that.
Entry decode_shown(const StoredEntry& entry) {
    Entry e;
    e.account = entry.text(M::Account);
    e.sealed_password = entry.text(M::Sealed);
    e.purpose = entry.text(M::Purpose);
    e.remark = entry.text(M::Remark);
    e.status = entry.status();
    e.time = entry.text(M::Time);
    return e;
}

Json encode(const Entry& e) {
    // The order of the assignments is the order in the file. It must follow StoredEntry's member
    // order, or from_json would keep the entry whole instead of compact.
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

StoredEntry encode_stored(const Entry& entry) {
    return StoredEntry::from_json(encode(entry));
}

void set_texts(StoredEntry& entry, const QString& account, const QString& purpose,
               const QString& remark, const QString& time) {
    // Assigning to a present member keeps its place; a missing one is added at the end. An entry
    // that lacks "pur" but has "civ" gets "pur" after it, so it no longer fits the compact order
    // and is kept whole from then on.
    entry.change([&](Json& e) {
        e[account_key] = text(account);
        e[purpose_key] = text(purpose);
        e[remark_key] = text(remark);
        e[time_key] = text(time);
    });
}

void set_sealed_password(StoredEntry& entry, const QString& sealed) {
    entry.change([&](Json& e) { e[sealed_key] = text(sealed); });
}

void set_status(StoredEntry& entry, const char* status) {
    entry.change([&](Json& e) { set_status(e, status); });
}

void set_status(Json& entry, const char* status) {
    // Works on a bare JSON value, so append_entry can set the status before the value becomes a
    // StoredEntry.
    entry[status_key] = status;
}

QString status_of(const StoredEntry& entry) {
    return entry.text(M::Status);
}

std::pair<QString, QString> own_key_pair(const StoredEntry& entry) {
    return {entry.text(M::OwnKey), entry.text(M::OwnIv)};
}

Json ssh_settings(const StoredEntry& entry) {
    const Json* found = entry.other(ssh_key);
    if (!found || !found->is_object())
        return Json::object();
    return *found;
}

void set_ssh_settings(StoredEntry& entry, const Json& settings) {
    // "ssh" is not a known member, so adding it behind the others leaves a compact entry compact.
    entry.change([&](Json& e) { e[ssh_key] = settings; });
}

bool adds_on_open(const StoredEntry& entry) {
    const Json* settings = entry.other(ssh_key);
    if (!settings || !settings->is_object())
        return false;
    const auto flag = settings->find(ssh_add_on_open);
    // Only a JSON boolean counts: the text "true" or the number 1 reads as false. The type test
    // must come before get<bool>, which throws on other types.
    return flag != settings->end() && flag->is_boolean() && flag->get<bool>();
}

Json& counters(Vault& vault) {
    Json& document = vault.head();
    auto it = document.find(counters_key);
    if (it == document.end() || it->is_null()) {
        // Adding a member can move the object's storage, so the new one is looked up again instead
        // of going through `it`.
        document[counters_key] = Json::object();
        return document[counters_key];
    }
    if (!it->is_object())
        throw TaskError(QStringLiteral("The counters of this vault are damaged"));
    return *it;
}

const Json* counters_of(const Vault& vault) {
    // Unlike counters, this makes nothing, so a caller can check the numbers before it changes the
    // document.
    const Json& document = vault.head();
    if (!document.is_object())
        return nullptr;
    const auto it = document.find(counters_key);
    if (it == document.end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw TaskError(QStringLiteral("The counters of this vault are damaged"));
    return &*it;
}

std::pair<QString, QString> global_key_pair(const Vault& vault) {
    const Json& document = vault.head();
    if (!document.is_object() || !document.contains(global_pair_key))
        return {QString(), QString()};
    const Json& pair = document[global_pair_key];
    // A null pair throws as well; only a missing one reads as empty texts.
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
