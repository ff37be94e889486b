/*
 * Keeps the document in two parts, the top-level JSON in head_ and the typed entries in entries_,
 * and joins them again when it is written. listed_ tells whether the list member in head_ is an
 * empty placeholder for entries_. While it is false, that member is missing, null or of a wrong
 * type; entries and entries_to_change tell these cases apart, and the writers put out head_ as it
 * stands.
 */
#include "vault/model/Vault.h"

namespace {

// The entry list member's value, or null when the document has none.
const Json* list_member(const Json& head) {
    if (!head.is_object())
        return nullptr;
    const auto it = head.find(Vault::entries_key);
    return it == head.end() ? nullptr : &*it;
}

} // namespace

Vault Vault::from_json(Json document) {
    std::vector<StoredEntry> entries;
    Vault vault;
    if (document.is_object()) {
        const auto it = document.find(entries_key);
        // A list member of another type stays in head_ untouched, so it is written back as it was
        // found.
        if (it != document.end() && it->is_array()) {
            // The items are moved out one by one, and the empty array put in their place keeps the
            // member's position among the others.
            auto& items = it->get_ref<Json::array_t&>();
            entries.reserve(items.size());
            for (Json& item : items)
                entries.push_back(StoredEntry::from_json(std::move(item)));
            *it = Json::array();
            vault.listed_ = true;
        }
    }
    vault.head_ = std::move(document);
    vault.entries_ = std::move(entries);
    return vault;
}

Vault Vault::from_parts(Json head, std::vector<StoredEntry> entries) {
    Vault vault;
    // The head must hold the list member: text() writes the entries only when it meets that name.
    vault.head_ = std::move(head);
    vault.entries_ = std::move(entries);
    vault.listed_ = true;
    return vault;
}

Json Vault::to_json() const {
    Json document = head_;
    if (listed_) {
        // Appending gives the right list only because the placeholder in head_ is empty; elements
        // left there would come out as well.
        Json& list = document[entries_key];
        for (const StoredEntry& entry : entries_)
            list.push_back(entry.to_json());
    }
    return document;
}

std::string Vault::text() const {
    if (!listed_)
        return json_text::write(head_);
    // Written piece by piece, so that only one entry at a time exists as a JSON value, not the
    // whole list.
    std::string out = "{\n";
    bool first = true;
    for (auto it = head_.begin(); it != head_.end(); ++it) {
        if (!first)
            out += ",\n";
        first = false;
        out += "    ";
        out += json_text::key_text(it.key());
        out += ": ";
        if (it.key() != Vault::entries_key) {
            json_text::write_at(out, *it, 4);
            continue;
        }
        // An empty list is written as "[]" on the member's own line, without line breaks inside.
        if (entries_.empty()) {
            out += "[]";
            continue;
        }
        out += "[\n";
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (i > 0)
                out += ",\n";
            out += "        ";
            json_text::write_at(out, entries_[i].to_json(), 8);
        }
        out += "\n    ]";
    }
    out += "\n}";
    return out;
}

const std::vector<StoredEntry>* Vault::entries() const {
    if (listed_)
        return &entries_;
    const Json* list = list_member(head_);
    if (!list || list->is_null())
        return nullptr;
    // Reached only when the member is there, is not null and is not a list.
    throw TaskError(QStringLiteral("The password list of this vault is damaged"));
}

std::vector<StoredEntry>& Vault::entries_to_change() {
    if (!listed_) {
        if (!head_.is_object())
            throw TaskError(QStringLiteral("The vault document is not a JSON object"));
        const Json* list = list_member(head_);
        if (list && !list->is_null())
            throw TaskError(QStringLiteral("The password list of this vault is damaged"));
        // The placeholder goes in together with listed_: it marks where text() and to_json() put
        // the entries.
        head_[entries_key] = Json::array();
        listed_ = true;
    }
    return entries_;
}
