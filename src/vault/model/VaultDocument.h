#pragma once

#include "vault/base/JsonText.h"
#include "vault/base/TaskError.h"
#include "vault/model/Entry.h"
#include "vault/model/Vault.h"
#include "vault/storage/FileIdentity.h"

#include <QMetaType>
#include <QString>
#include <QVector>
#include <memory>
#include <optional>

// The decrypted vault (see Vault). The session owns it; a task holds the very same object while
// it works and changes it in place.
using VaultDocument = std::shared_ptr<Vault>;

// One row of the password list: what the list shows (never a password, not even sealed). The
// texts share their storage with other copies of the row.
struct PasswordListItem {
    // The entry's id in the vault in memory (the session gives it; none in a list made from a
    // document alone).
    EntryId id;
    // Its 1-based position when the list was made: what the list shows in its first column.
    int number = 0;
    QString account;
    QString purpose;
    QString remark;
    EntryStatus status = EntryStatus::None;
    QString time;
};
Q_DECLARE_TYPEINFO(PasswordListItem, Q_MOVABLE_TYPE); // a list grows by moving, not copying
using PasswordList = QVector<PasswordListItem>;

// One decrypted entry. The password is in the clear: it is wiped when the object ends (a copy
// shares it until either changes, and only the last owner wipes it).
struct DecryptResult {
    QString account;
    QString password;
    QString purpose;
    QString remark;
    EntryStatus status = EntryStatus::None;
    QString time;
    // Which key pair sealed the password, in words (unique_pair_text or global_pair_text).
    QString key_pair;

    DecryptResult() = default;
    DecryptResult(const DecryptResult&) = default;
    DecryptResult(DecryptResult&&) = default;
    DecryptResult& operator=(const DecryptResult&) = default;
    DecryptResult& operator=(DecryptResult&&) = default;
    ~DecryptResult();
};

Q_DECLARE_METATYPE(VaultDocument)
Q_DECLARE_METATYPE(PasswordListItem)
Q_DECLARE_METATYPE(PasswordList)
Q_DECLARE_METATYPE(DecryptResult)
Q_DECLARE_METATYPE(FileIdentity)

// Receives what a task produces, in the order the task produces it.
class TaskSink {
public:
    virtual ~TaskSink() = default;
    virtual void result(const QString& text) = 0;
    virtual void memory_data(const VaultDocument& document) = 0;
    virtual void file_status(bool decrypted) = 0;
    virtual void password_list(const PasswordList& list) = 0;
    virtual void decrypt_result(const DecryptResult& result) = 0;
    // What the vault file held when a task read or wrote it.
    virtual void file_identity(const FileIdentity&) {}
};

namespace vault_ops {

inline const QString unique_pair_text =
    QStringLiteral("This object uses unique key pair for secondary password encryption!");
inline const QString global_pair_text =
    QStringLiteral("This object uses global key pair for secondary password encryption!");

// The document of a new vault with a fresh global key pair.
VaultDocument new_document();

// Document text: 4-space indentation, non-ASCII written as UTF-8, members in memory order.
QByteArray serialize(const Vault& document);
// Parses document text; throws TaskError with the parser's message. Numbers that would not be
// written back as typed are kept as typed (json_text).
VaultDocument parse(const QByteArray& text);
VaultDocument parse(const char* begin, const char* end);
// The same, and the password list of the document (as load_password_list gives it) when `list`
// is given; the list stays empty when the document's entry list is damaged.
VaultDocument parse_with_list(const char* begin, const char* end,
                              std::optional<PasswordList>* list);
// The password list of a document; throws TaskError when its entry list is damaged.
PasswordList password_list_of(const Vault& document);
// The list load_password_list gives; nothing where it would fail (it then tells why).
std::optional<PasswordList> readable_list(const Vault& document);
PasswordListItem list_item(int number, const StoredEntry& entry);

void add_password(TaskSink& sink, const VaultDocument& document, const QString& account,
                  const QString& password, const QString& purpose, const QString& remark);
// Appends a whole entry (its password sealed already), counted as add_password counts a new
// one, and as enable_password then counts disabling it when `disabled`.
void append_entry(const VaultDocument& document, Json entry, bool disabled);
void enable_password(TaskSink& sink, const VaultDocument& document, const QString& index,
                     const QString& action);
void delete_password(TaskSink& sink, const VaultDocument& document, const QString& index);
void load_password_list(TaskSink& sink, const VaultDocument& document);
void decrypt_text(TaskSink& sink, const VaultDocument& document, const QString& index);
void decrypt_text(TaskSink& sink, const Vault* document, const QString& index);

// Helpers shared with the views.
// Text of a member: empty when missing or null; other non-texts as their JSON form.
using json_text::member_text;
// The same for a member of a stored entry.
QString member_text(const StoredEntry& entry, const char* key);
// Converts a sequence number as typed to a 0-based position within `count` entries.
// Throws "Password with sequence number {index} does not exist" when out of range and a
// conversion failure text when it is not a whole number.
int position_of(const QString& index, int count);

// The list filters of the window: "enabled" keeps enabled rows, "disabled" disabled ones,
// anything else keeps all; the search looks case-insensitively for the text in account,
// purpose and remarks (lowered_search must be lower case already).
bool passes_status(EntryStatus status, const QString& status_filter);
bool search_matches(const PasswordListItem& item, const QString& lowered_search);

} // namespace vault_ops

// An entry number as typed (blanks around and a sign allowed). Throws TaskError with the
// texts the user sees: "Invalid sequence number: '...'" for what is no whole number, "Password
// with sequence number ... does not exist" for one below 1 or beyond any list.
int entry_number(const QString& typed);
