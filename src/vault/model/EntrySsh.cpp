/*
 * Seals and opens the passphrase kept in an entry's SSH settings. Both directions choose the key
 * pair through pair_of, so a sealed passphrase opens again only while that choice gives the same
 * pair. with_passphrase returns changed settings and leaves the entry alone; storing them is the
 * caller's step.
 */
#include "vault/model/EntrySsh.h"

#include "vault/crypto/EntryCipher.h"
#include "vault/model/EntryCodec.h"

#include <tuple>

namespace entry_ssh {

namespace {

// The pair that seals the entry's password seals its key's passphrase too.
std::pair<QString, QString> pair_of(const Vault& document, const StoredEntry& entry) {
    auto [key, iv] = entry_codec::own_key_pair(entry);
    // One missing half replaces both, so a key is not combined with an IV from the other pair.
    if (key.isEmpty() || iv.isEmpty())
        std::tie(key, iv) = entry_codec::global_key_pair(document);
    return {key, iv};
}

} // namespace

Json with_passphrase(const Vault& document, const StoredEntry& entry, Json settings,
                     const QString& passphrase) {
    if (!settings.is_object())
        settings = Json::object();
    if (passphrase.isEmpty()) {
        settings.erase(passphrase_key);
        return settings;
    }
    const auto [key, iv] = pair_of(document, entry);
    settings[passphrase_key] = entry_cipher::encrypt(key, iv, passphrase).toStdString();
    return settings;
}

bool keeps_passphrase(const StoredEntry& entry) {
    const Json settings = entry_codec::ssh_settings(entry);
    const auto found = settings.find(passphrase_key);
    // An empty text counts as none. kept_passphrase relies on this test: after it, the member
    // exists and is a text.
    return found != settings.end() && found->is_string() && !found->get<std::string>().empty();
}

QString kept_passphrase(const Vault& document, const StoredEntry& entry) {
    if (!keeps_passphrase(entry))
        return {};
    const Json settings = entry_codec::ssh_settings(entry);
    const auto [key, iv] = pair_of(document, entry);
    try {
        // decrypt takes the IV first, encrypt the key first; both are QString, so a swap would
        // still compile.
        return entry_cipher::decrypt(
            iv, key, QString::fromStdString(settings.at(passphrase_key).get<std::string>()));
    } catch (const TaskError&) {
        throw TaskError(QStringLiteral("the SSH key's kept passphrase cannot be opened"));
    }
}

} // namespace entry_ssh
