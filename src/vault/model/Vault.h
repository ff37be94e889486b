#pragma once

#include "vault/base/TaskError.h"
#include "vault/model/StoredEntry.h"

#include <string>
#include <vector>

// The decrypted vault: its top-level members in the order read (the header, the counters, the
// global key pair, and whatever other programs wrote), and its entries as typed stored entries.
// Written back byte for byte as it was read; what the program changes changes only that.
class Vault {
public:
    // The member that holds the entry list.
    static constexpr const char* entries_key = "cip_list";

    // An empty document (no members).
    Vault() : head_(Json::object()) {}
    // The document read as a JSON value: its entry list, when it is one, becomes typed entries.
    static Vault from_json(Json document);
    // Used by the document reader: the head read with an empty list in the entry list's place,
    // and the entries read.
    static Vault from_parts(Json head, std::vector<StoredEntry> entries);
    // The whole document as a JSON value (for checks and rare whole-document work).
    Json to_json() const;
    // The document's text: 4-space indentation, non-ASCII written as UTF-8, members in order,
    // numbers kept as typed. Throws TaskError for text that is not valid UTF-8.
    std::string text() const;

    // Changes the whole document as a JSON value, then takes it in again (for rare edits of
    // what is not an entry's own member, and for planting what another writer may leave).
    template <typename Change> void change(Change&& change) {
        Json value = to_json();
        change(value);
        *this = from_json(std::move(value));
    }

    // It is a JSON object (only a damaged or foreign file holds anything else).
    bool is_object() const { return head_.is_object(); }
    // The top-level members. Where the entry list is typed, its member holds an empty list in
    // its place: the entries are reached through entries().
    const Json& head() const { return head_; }
    Json& head() { return head_; }

    // The entry list; null when the document has none (missing or null). Throws TaskError when
    // it is damaged.
    const std::vector<StoredEntry>* entries() const;
    // The entry list for a change, made (at the end of the document) when missing.
    std::vector<StoredEntry>& entries_to_change();
    // How many entries the document holds (0 when it holds no readable list).
    size_t entry_count() const { return listed_ ? entries_.size() : 0; }

private:
    Json head_;
    std::vector<StoredEntry> entries_;
    bool listed_ = false; // the entry list member is a list: its elements are entries_
};
