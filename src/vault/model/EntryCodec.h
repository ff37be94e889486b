#pragma once

#include "vault/base/TaskError.h"
#include "vault/model/Entry.h"
#include "vault/model/Vault.h"

#include <QString>
#include <utility>

// The one place that knows how the vault document names its parts: the entry list, the
// counters, the global key pair and the members of an entry. Every other part of the program
// reads and writes entries through it, so the stored file stays byte for byte what it is.
namespace entry_codec {

// Members of the document.
inline constexpr const char* header_key = "iniheader";
inline constexpr const char* global_pair_key = "cip";
inline constexpr const char* counters_key = "num_total";
inline constexpr const char* entries_key = Vault::entries_key;
// Members of the counters.
inline constexpr const char* count_all = "all";
inline constexpr const char* count_enabled = "true";
inline constexpr const char* count_disabled = "false";

// One stored entry, its password still sealed (Base64 ciphertext).
struct Entry {
    QString account;
    QString sealed_password;
    QString purpose;
    QString remark;
    EntryStatus status = EntryStatus::None;
    QString time;
    QString key; // the entry's own key pair; empty: the document's global pair
    QString iv;
};

// Missing members read as empty texts.
Entry decode(const StoredEntry& entry);
// The same without the key pair: what the password list shows.
Entry decode_shown(const StoredEntry& entry);
// A new entry, its members in their stored order.
Json encode(const Entry& entry);
StoredEntry encode_stored(const Entry& entry);
// What the detail dialog edits, with the new time stamp.
void set_texts(StoredEntry& entry, const QString& account, const QString& purpose,
               const QString& remark, const QString& time);
void set_sealed_password(StoredEntry& entry, const QString& sealed);
void set_status(StoredEntry& entry, const char* status);
void set_status(Json& entry, const char* status);
QString status_of(const StoredEntry& entry);
// The entry's own key pair (key, IV); empty texts when it has none.
std::pair<QString, QString> own_key_pair(const StoredEntry& entry);

// The entry's SSH settings: the member "ssh", an object (other readers of the vault leave a
// member they do not know alone). What it holds: "add_on_open" (true: the window adds the key
// to the SSH agent after every read). An empty object when missing or not an object.
inline constexpr const char* ssh_key = "ssh";
inline constexpr const char* ssh_add_on_open = "add_on_open";
Json ssh_settings(const StoredEntry& entry);
void set_ssh_settings(StoredEntry& entry, const Json& settings);
bool adds_on_open(const StoredEntry& entry);

// The entry list, or null when the document has none. Throws TaskError when it is damaged.
inline const std::vector<StoredEntry>* entries(const Vault& document) {
    return document.entries();
}
// The entry list for a change, made when missing.
inline std::vector<StoredEntry>& entries_to_change(Vault& document) {
    return document.entries_to_change();
}
// How many entries the document holds (0 when it holds no readable list).
inline size_t entry_count(const Vault& document) {
    return document.entry_count();
}
// The counters for a change, made when missing. Throws TaskError when they are damaged.
Json& counters(Vault& document);
// The counters, or null when the document has none (or they are null).
const Json* counters_of(const Vault& document);
// The global key pair (key, IV): empty texts where missing. Throws TaskError when damaged.
std::pair<QString, QString> global_key_pair(const Vault& document);
// A global key pair as the document stores it.
Json encode_global_pair(const QString& key, const QString& iv);

} // namespace entry_codec

// The entries' cipher takes its global key pair from the document the same way.
namespace entry_cipher {
// The document's global key pair (cky, civ); empty texts when missing.
// Throws "Failed to read key: ..." when `cip` is present but not an object.
using entry_codec::global_key_pair;
} // namespace entry_cipher
