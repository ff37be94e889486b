/*
 * Holds one entry either compactly, as a single text block with end offsets and a bit mask of the
 * members present, or whole, as the JSON value itself. from_json looks over the members first and
 * picks the form; the compact one is filled through Builder, which also serves a reader that has
 * no JSON value. The accessors branch on whole_ and give the same kind of answer for both forms.
 * What keeps the compact form exact is order: known members ascending, then the others, which is
 * how to_json writes them back.
 */
#include "vault/model/StoredEntry.h"

#include <cstring>

namespace {

// The members' names in the file, in their stored order; each is three letters long.
constexpr std::array<const char*, StoredEntry::member_count> member_keys{
    "acc", "cip", "pur", "rem", "ena", "tim", "cky", "civ"};

// The length is tested first, so memcmp does not read past a shorter key.
bool names(std::string_view key, int member) {
    return key.size() == 3 && std::memcmp(key.data(), member_keys[size_t(member)], 3) == 0;
}

} // namespace

const char* StoredEntry::key_of(Member member) {
    return member_keys[size_t(member)];
}

int StoredEntry::member_named(std::string_view key) {
    // The index found is also the member's rank in the stored order; from_json and Builder::begin
    // compare these ranks.
    for (int i = 0; i < member_count; ++i)
        if (names(key, i))
            return i;
    return -1;
}

// rest_ is an owning pointer, so a copy needs a JSON value of its own.
StoredEntry::StoredEntry(const StoredEntry& other)
    : texts_(other.texts_), ends_(other.ends_), present_(other.present_), whole_(other.whole_),
      rest_(other.rest_ ? std::make_unique<Json>(*other.rest_) : nullptr) {}

StoredEntry& StoredEntry::operator=(const StoredEntry& other) {
    // The copy is made in full before it is moved in: if copying throws, this entry keeps its old
    // value.
    if (this != &other)
        *this = StoredEntry(other);
    return *this;
}

StoredEntry::~StoredEntry() = default;

bool StoredEntry::operator==(const StoredEntry& other) const {
    // Each value has one form (from_json decides it alone), so equal forms mean equal values.
    if (whole_ != other.whole_ || present_ != other.present_ || ends_ != other.ends_ ||
        texts_ != other.texts_ || bool(rest_) != bool(other.rest_))
        return false;
    return !rest_ || *rest_ == *other.rest_;
}

std::string_view StoredEntry::view(int member) const {
    // A member's text starts where the one before it ends. With "bob" and "xy" as the first two
    // texts, ends_ begins 3, 5 and view(1) covers bytes 3 to 5. A missing member repeats the
    // previous end and gives an empty view; has() tells it from an empty text.
    const std::uint32_t from = member == 0 ? 0 : ends_[size_t(member - 1)];
    return std::string_view(texts_.data() + from, ends_[size_t(member)] - from);
}

StoredEntry StoredEntry::from_json(Json value) {
    // The compact form holds the known members, texts in their order, before any other member.
    bool compact = value.is_object();
    // This pass only looks. Nothing may be moved out of the value yet, because the whole form
    // needs it complete.
    if (compact) {
        int last = -1;
        bool others = false;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            const int known = member_named(key);
            if (known < 0) {
                others = true;
            } else if (others || known <= last || !member.is_string()) {
                // "acc" then "pur" has ranks 0 and 2 and passes; "pur" then "acc" fails because 0
                // <= 2. The same comparison refuses a repeated member.
                compact = false;
                break;
            } else {
                last = known;
            }
        }
    }
    StoredEntry entry;
    if (!compact) {
        entry.whole_ = true;
        entry.rest_ = std::make_unique<Json>(std::move(value));
        return entry;
    }
    Builder built;
    Json rest;
    for (auto& [key, member] : value.get_ref<Json::object_t&>()) {
        if (member_named(key) >= 0) {
            // The result of begin needs no check: the first pass has already shown that the order
            // holds.
            built.begin(key);
            built.texts() += member.get_ref<const std::string&>();
            built.end();
        } else {
            if (rest.is_null())
                rest = Json::object();
            rest.get_ref<Json::object_t&>().emplace_back(key, std::move(member));
        }
    }
    // take returns an entry without other members, so rest_ is set after this assignment.
    entry = built.take();
    if (!rest.is_null())
        entry.rest_ = std::make_unique<Json>(std::move(rest));
    return entry;
}

Json StoredEntry::to_json() const {
    if (whole_)
        return *rest_;
    Json value = Json::object();
    auto& members = value.get_ref<Json::object_t&>();
    // Room for all members at once: one for each bit set in present_, plus the others.
    members.reserve(size_t(__builtin_popcount(present_)) + (rest_ ? rest_->size() : 0));
    for (int i = 0; i < member_count; ++i)
        if (has(i)) {
            const std::string_view text = view(i);
            members.emplace_back(member_keys[size_t(i)], std::string(text.data(), text.size()));
        }
    // The others follow the known members, the one arrangement from_json accepts as compact, so
    // the order read is restored.
    if (rest_)
        for (const auto& [key, member] : rest_->get_ref<const Json::object_t&>())
            members.emplace_back(key, member);
    return value;
}

QString StoredEntry::text(Member member) const {
    if (whole_)
        return json_text::member_text(*rest_, key_of(member));
    if (!has(member))
        return QString();
    const std::string_view text = view(member);
    return QString::fromUtf8(text.data(), int(text.size()));
}

EntryStatus StoredEntry::status() const {
    // Stays empty when the member is missing and then falls through to None. The comparison is
    // exact: "true" in lower case is None too.
    std::string_view text;
    if (whole_) {
        if (!rest_->is_object())
            return EntryStatus::None;
        const auto it = rest_->find(key_of(Status));
        if (it == rest_->end() || !it->is_string())
            return EntryStatus::None;
        text = it->get_ref<const std::string&>();
    } else if (has(Status)) {
        text = view(Status);
    }
    if (text == "True")
        return EntryStatus::Enabled;
    if (text == "False")
        return EntryStatus::Disabled;
    return EntryStatus::None;
}

const Json* StoredEntry::other(const char* key) const {
    if (!rest_ || !rest_->is_object())
        return nullptr;
    // The pointer leads into rest_ and holds only until the entry is changed or destroyed.
    const auto it = rest_->find(key);
    return it == rest_->end() ? nullptr : &*it;
}

bool StoredEntry::Builder::begin(std::string_view key) {
    // Members come in their stored order: the next one is looked at first.
    const int next = last_ + 1;
    const int member = next < member_count && names(key, next) ? next : member_named(key);
    // One test refuses three cases: an unknown name (-1, and last_ is at least -1), a repeated
    // member, and one that comes too late. Nothing has changed by then, so the builder is as it
    // was before the call.
    if (member <= last_)
        return false;
    // Skipped members get the current length as their end. After "acc" with "bob", a "pur" sets
    // the end of "cip" to 3, so "cip" is empty and "pur" starts at 3.
    for (int skipped = last_ + 1; skipped < member; ++skipped)
        ends_[size_t(skipped)] = std::uint32_t(texts_.size());
    present_ |= std::uint8_t(1u << member);
    last_ = member;
    return true;
}

StoredEntry StoredEntry::Builder::take() {
    // Members after the last one get the full length. Equality compares ends_ too, so entries with
    // equal members must have equal ends.
    for (int rest = last_ + 1; rest < member_count; ++rest)
        ends_[size_t(rest)] = std::uint32_t(texts_.size());
    StoredEntry entry;
    entry.texts_.assign(texts_.data(), texts_.size()); // exactly as long as its texts
    entry.ends_ = ends_;
    entry.present_ = present_;
    clear();
    return entry;
}

void StoredEntry::Builder::clear() {
    texts_.clear();
    ends_ = {};
    present_ = 0;
    // With -1, the next begin expects the first member again.
    last_ = -1;
}
