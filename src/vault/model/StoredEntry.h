#pragma once

#include "vault/base/JsonText.h"
#include "vault/model/Entry.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// One entry of the vault as it is stored, held compactly: the texts of its known members (the
// account, the sealed password, ...) one after another in one block, exactly the bytes read, and
// the members other programs wrote kept after them in their order. An entry of another shape
// (not an object, a known member that is not a text, the known members out of their order or
// after another member) is kept as the JSON value it was read as. Either way it is written back
// byte for byte as read.
class StoredEntry {
public:
    // The known members, in their stored order.
    enum Member : std::uint8_t { Account, Sealed, Purpose, Remark, Status, Time, OwnKey, OwnIv };
    static constexpr int member_count = 8;
    static const char* key_of(Member member);
    // The known member named `key`; -1 for any other name.
    static int member_named(std::string_view key);

    // An empty object.
    StoredEntry() = default;
    StoredEntry(const StoredEntry& other);
    StoredEntry(StoredEntry&&) noexcept = default;
    StoredEntry& operator=(const StoredEntry& other);
    StoredEntry& operator=(StoredEntry&&) noexcept = default;
    ~StoredEntry();

    static StoredEntry from_json(Json value);
    // The entry as a JSON value, members in their stored order.
    Json to_json() const;

    // The same members with the same values in the same order.
    bool operator==(const StoredEntry& other) const;
    bool operator!=(const StoredEntry& other) const { return !(*this == other); }

    bool is_object() const { return !whole_ || rest_->is_object(); }
    // A known member's text as the codec reads members: empty when missing or null, a text as
    // it is, anything else in its JSON form.
    QString text(Member member) const;
    // The status as the list knows it: "True" enabled, "False" disabled, anything else none.
    EntryStatus status() const;
    // A member other than the known ones (or any member of an entry kept whole); null when it
    // is missing.
    const Json* other(const char* key) const;

    // Changes the entry as a JSON object: the change is made on its JSON value, then the entry
    // takes its compact form again (for single edits; a whole list is never changed this way).
    template <typename Change> void change(Change&& change) {
        Json value = to_json();
        change(value);
        *this = from_json(std::move(value));
    }

    // Built by the document reader member by member, without a JSON value in between: the
    // reader names each member, appends its text to texts() and ends it. A member the compact
    // form cannot hold is refused by begin (the reader then reads the entry as a JSON value).
    // One builder serves a whole list: take() leaves it empty for the next entry.
    class Builder {
    public:
        bool begin(std::string_view key);
        std::string& texts() { return texts_; }
        void end() { ends_[size_t(last_)] = std::uint32_t(texts_.size()); }
        StoredEntry take();
        void clear();

    private:
        std::string texts_;
        std::array<std::uint32_t, member_count> ends_{};
        std::uint8_t present_ = 0;
        int last_ = -1;
    };

private:
    bool has(int member) const { return present_ & (1u << member); }
    std::string_view view(int member) const;

    std::string texts_; // the present members' texts, one after another
    std::array<std::uint32_t, member_count> ends_{}; // where each member's text ends in texts_
    std::uint8_t present_ = 0;                       // which known members the entry has
    // Compact form: the other members (an object), or none.
    bool whole_ = false;
    std::unique_ptr<Json> rest_; // whole_: the entry's value
};
