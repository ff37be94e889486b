#pragma once

#include "vault/base/JsonText.h"

#include <QMetaType>
#include <QString>
#include <optional>
#include <vector>

// The key of one entry of the vault in memory. Given when the vault is read or the entry is
// added, kept while other entries are added or deleted, never written to the file: an
// operation on an id finds its entry wherever it is now, or fails when the entry is gone.
// The number of an entry (its 1-based position in the list) belongs to the list the user sees
// and to the command line's arguments only; the session's id_at turns one into an id when the
// user acts. Small and copyable; ids of different entries (or different reads) never compare
// equal.
class EntryId {
public:
    // Names no entry.
    EntryId() = default;

    // The entry's number when this id was taken, for logs and messages.
    int number() const { return number_; }
    QString text() const { return QString::number(number_); }
    // It named an entry when it was taken (a number beyond the list names none).
    bool names_entry() const { return key_ != 0; }

    bool operator==(const EntryId& other) const {
        return key_ == other.key_ && (key_ != 0 || number_ == other.number_);
    }
    bool operator!=(const EntryId& other) const { return !(*this == other); }

private:
    friend class EntryKeys;
    EntryId(quint64 key, int number) : key_(key), number_(number) {}
    quint64 key_ = 0;
    int number_ = 0;
};
Q_DECLARE_METATYPE(EntryId)

// Whether an entry is in use. The file keeps it as text: "True", "False", and "None" (or
// anything else a writer put there, which reads as none and is written back unchanged).
enum class EntryStatus { Enabled, Disabled, None };
EntryStatus status_from_text(const QString& text);
// "True", "False" or "None": the file's and the list's words.
QString status_text(EntryStatus status);

// The keys of the entries of one vault in memory, in list order. Keys only grow: one given is
// never given again by the same table, so an id of a deleted entry (or of an earlier read)
// finds nothing. Kept beside the document by its owner and changed with it.
class EntryKeys {
public:
    // A document taken in with `count` entries: new keys for all of them.
    void reset(size_t count);
    // Entries appended at the end: keys for those beyond the ones known.
    void fit(size_t count);
    // The entry at 1-based `number` was deleted.
    void erase(int number);
    // The id of entry `number`; one that names no entry (keeping the number) when out of range.
    EntryId id_at(int number) const;
    // Where the entry is now (1-based), nothing when it was deleted or never existed here.
    std::optional<int> number_of(const EntryId& id) const;
    size_t size() const { return keys_.size(); }

private:
    std::vector<quint64> keys_; // ascending: entries are only appended or erased
    quint64 next_ = 1;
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
