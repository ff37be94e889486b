#pragma once

#include "vault/base/JsonText.h"

#include <QString>
#include <optional>

// The number of an entry: its 1-based position in the vault's list. It is not stored and
// changes when an earlier entry is deleted, so it names an entry only within one open vault.
struct EntryId {
    int number = 0;

    QString text() const { return QString::number(number); }
    bool operator==(const EntryId& other) const { return number == other.number; }
    bool operator!=(const EntryId& other) const { return number != other.number; }

    // An entry number as typed (blanks around and a sign allowed). Throws TaskError with the
    // texts the user sees: "Invalid sequence number: '...'" for what is no whole number, "Password
    // with sequence number ... does not exist" for one below 1 or beyond any list.
    static EntryId parse(const QString& typed);
};

// An edit of one entry as the detail dialog makes it: account, purpose and remark as they
// stand, and the new password when it changed (nothing: the stored one stays, not re-encrypted).
struct EntryEdit {
    EntryId id;
    QString account;
    QString purpose;
    QString remark;
    std::optional<QString> password;
    // The passphrase of the entry's SSH key to keep, sealed in its SSH settings (see
    // entry_ssh), when it changed; an empty text forgets the kept one. An edit that changes
    // nothing else keeps the entry's time stamp: it tells the password's age.
    std::optional<QString> ssh_passphrase = std::nullopt;
};
