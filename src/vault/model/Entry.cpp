/*
 * Converts an entry's status to and from text, and gives entries keys that stay theirs while their
 * 1-based numbers shift.
 */
#include "vault/model/Entry.h"

#include <algorithm>

// The match is exact, so "true" in lower case gives None.
EntryStatus status_from_text(const QString& text) {
    if (text == QLatin1String("True"))
        return EntryStatus::Enabled;
    if (text == QLatin1String("False"))
        return EntryStatus::Disabled;
    return EntryStatus::None;
}

QString status_text(EntryStatus status) {
    switch (status) {
    case EntryStatus::Enabled:
        return QStringLiteral("True");
    case EntryStatus::Disabled:
        return QStringLiteral("False");
    case EntryStatus::None:
        break;
    }
    return QStringLiteral("None");
}

// The counter runs on, so ids taken before a reset match none of the new keys.
void EntryKeys::reset(size_t count) {
    keys_.clear();
    fit(count);
}

void EntryKeys::fit(size_t count) {
    if (count < keys_.size())
        keys_.resize(count);
    keys_.reserve(count);
    while (keys_.size() < count)
        keys_.push_back(next_++);
}

void EntryKeys::erase(int number) {
    if (number >= 1 && size_t(number) <= keys_.size())
        keys_.erase(keys_.begin() + (number - 1));
}

EntryId EntryKeys::id_at(int number) const {
    // Key 0 stands for no entry; number_of rejects it.
    if (number < 1 || size_t(number) > keys_.size())
        return EntryId(0, number);
    return EntryId(keys_[size_t(number - 1)], number);
}

std::optional<int> EntryKeys::number_of(const EntryId& id) const {
    if (id.key_ == 0)
        return std::nullopt;
    // Keys are appended in rising order and erasing keeps it: from 4, 5, 6, erase(2) leaves 4, 6,
    // and key 6 becomes number 2.
    const auto found = std::lower_bound(keys_.begin(), keys_.end(), id.key_);
    if (found == keys_.end() || *found != id.key_)
        return std::nullopt;
    return int(found - keys_.begin()) + 1;
}
