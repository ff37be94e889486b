/*
 * Carries out the operations on a decrypted vault: making, parsing and writing it, and listing,
 * adding, switching, deleting and decrypting its entries. An entry is addressed by its 1-based
 * number as typed, which position_of checks and turns into an index. The operations that change
 * entries also update the counters in the vault's head, which are kept as decimal text and
 * reckoned by Counter. Changes are made in place through the shared document; operations with a
 * sink hand it their outcome, and failures are thrown as TaskError.
 */
#include "vault/model/VaultDocument.h"

#include "vault/base/Identity.h"
#include "vault/base/JsonText.h"
#include "vault/base/Secrets.h"
#include "vault/base/TimeText.h"
#include "vault/crypto/EntryCipher.h"
#include "vault/model/DocumentReader.h"
#include "vault/model/EntryCodec.h"

#include <limits>
#include <optional>

namespace vault_ops {

namespace {

// Deeper nesting than this is no vault of ours; refusing it keeps the recursive writer safe.
constexpr int max_document_depth = 256;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

const Vault& object_of(const Vault* document) {
    // A null pointer and a document that is not an object give the same error, so the operations
    // need no null check of their own.
    if (!document || !document->is_object())
        throw TaskError(QStringLiteral("The vault document is not a JSON object"));
    return *document;
}

Vault& object_of(const VaultDocument& document) {
    object_of(static_cast<const Vault*>(document.get()));
    // A const shared pointer still leads to a changeable vault, so the operations take the
    // document by const reference and edit it in place.
    return *document;
}

// A whole number as typed: optional blanks around, optional sign, decimal digits.
struct WholeText {
    bool negative = false;
    QString digits; // at least one, '0' to '9'
};

std::optional<WholeText> split_whole(const QString& typed) {
    // " -12 " gives negative with the digits "12". A sign alone, or blanks alone, leaves no digits
    // and gives nothing.
    const QString t = typed.trimmed();
    WholeText whole;
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        whole.negative = t[i] == QLatin1Char('-');
        ++i;
    }
    whole.digits = t.mid(i);
    if (whole.digits.isEmpty())
        return std::nullopt;
    // Compares with '0' to '9' instead of asking QChar::isDigit, which also accepts digits of
    // other scripts; the callers subtract '0' or narrow to char.
    for (const QChar c : whole.digits)
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
    return whole;
}

// Whole number as typed (see split_whole); nothing for anything else. `overflow` is set when
// the digits do not fit.
std::optional<qint64> parse_whole(const QString& typed, bool* overflow = nullptr) {
    const auto whole = split_whole(typed);
    if (!whole)
        return std::nullopt;
    qint64 value = 0;
    bool big = false;
    for (const QChar ch : whole->digits) {
        const int c = ch.unicode() - '0';
        // Tested before multiplying, since signed overflow is undefined. With 922337203685477580
        // so far, a 7 still fits and gives the largest qint64; an 8 makes the limit one smaller
        // and sets `big`.
        if (value > (std::numeric_limits<qint64>::max() - c) / 10) {
            big = true;
            break;
        }
        value = value * 10 + c;
    }
    if (overflow)
        *overflow = big;
    // Too many digits give the nearest limit. The smallest qint64 typed out counts as overflow
    // too, because its magnitude is tested as a positive number.
    if (big)
        return whole->negative ? std::numeric_limits<qint64>::min()
                               : std::numeric_limits<qint64>::max();
    return whole->negative ? -value : value;
}

// A counter of the document: an unbounded whole number kept as decimal text, so no count ever
// wraps around. Only one up and one down are needed, done on the digits themselves.
class Counter {
public:
    // Optional blanks around, optional sign, decimal digits; nothing for anything else.
    static std::optional<Counter> from_text(const QString& typed) {
        const auto whole = split_whole(typed);
        if (!whole)
            return std::nullopt;
        std::string digits;
        digits.reserve(size_t(whole->digits.size()));
        for (const QChar c : whole->digits)
            if (!digits.empty() || c != QLatin1Char('0')) // no leading zeros
                digits.push_back(char(c.unicode()));
        Counter counter;
        // "007" leaves "7". "000" and "-0" leave no digits, and the default Counter stands: a
        // plain 0 without a sign.
        if (!digits.empty()) {
            counter.negative = whole->negative;
            counter.digits = std::move(digits);
        }
        return counter;
    }

    std::string text() const { return negative ? "-" + digits : digits; }

    // Going up makes a negative number's magnitude smaller: -10 becomes -9, and -1 becomes 0,
    // where shrink drops the sign.
    Counter plus_one() const {
        Counter out = *this;
        if (negative)
            out.shrink();
        else
            out.grow();
        return out;
    }
    Counter minus_one() const {
        Counter out = *this;
        // Zero is handled apart because shrink needs a magnitude of at least 1.
        if (is_zero()) {
            out.negative = true;
            out.digits = "1";
        } else if (negative) {
            out.grow();
        } else {
            out.shrink();
        }
        return out;
    }
    // One down, stopping at zero.
    Counter decremented() const { return negative || is_zero() ? Counter() : minus_one(); }

private:
    bool negative = false;
    std::string digits = "0"; // the magnitude, no leading zeros

    bool is_zero() const { return digits == "0"; }
    // Magnitude + 1.
    void grow() {
        // Trailing nines turn to zeros and the digit before them goes up: "199" becomes "100",
        // then "200". When all are nines, "99" becomes "00" and a 1 is put in front: "100".
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    // Magnitude - 1, for a magnitude of at least 1.
    void shrink() {
        // Borrows from the right: "200" becomes "299", then "199". The loop has no bounds test; it
        // stops because a magnitude of at least 1 has a digit other than zero.
        size_t i = digits.size();
        while (digits[i - 1] == '0')
            digits[--i] = '9';
        --digits[i - 1];
        // "10" becomes "09" and then "9". One digit at most has to go, since only a leading 1 can
        // turn into a leading 0. A lone "0" stays.
        if (digits.size() > 1 && digits[0] == '0')
            digits.erase(0, 1);
        // Keeps zero without a sign, so text() does not give "-0".
        if (is_zero())
            negative = false;
    }
};

Counter read_counter(const Json& totals, const char* key) {
    // A missing or null counter counts as 0.
    const auto it = totals.find(key);
    if (it == totals.end() || it->is_null())
        return Counter();
    // An integer's dump is just a sign and digits, so from_text always has a value to give here.
    if (it->is_number_integer()) // signed or unsigned, written out exactly
        return *Counter::from_text(qs(it->dump()));
    // A number that is not whole is turned down by from_text and goes on to the checks below.
    if (const auto typed = json_text::kept_number(*it)) // beyond 64 bits, or not whole
        if (const auto value = Counter::from_text(qs(*typed)))
            return *value;
    // Text is the form this code itself writes counters in.
    if (it->is_string()) {
        const QString text = qs(it->get<std::string>());
        if (const auto value = Counter::from_text(text))
            return *value;
        throw TaskError(QStringLiteral("Invalid whole number in counter '%1': '%2'")
                            .arg(QLatin1String(key), text));
    }
    throw TaskError(
        QStringLiteral("Invalid counter '%1': not a whole number").arg(QLatin1String(key)));
}

// The entry list; an empty list stands in for a missing one (only for reading).
const std::vector<StoredEntry>& entries(const Vault& doc) {
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<StoredEntry> empty;
    const std::vector<StoredEntry>* list = entry_codec::entries(doc);
    return list ? *list : empty;
}

StoredEntry& entry_at(Vault& doc, const QString& index) {
    const auto& list = entries(doc);
    // The position is checked before entries_to_change is called. In a vault without a list the
    // count is 0, so this throws and no list is made for a failed request.
    const int pos = position_of(index, int(list.size()));
    StoredEntry& entry = entry_codec::entries_to_change(doc)[size_t(pos)];
    // The callers edit the entry by member name, which needs a JSON object. The reference returned
    // holds only until entries are added or erased.
    if (!entry.is_object())
        throw TaskError(QStringLiteral("Password with sequence number %1 is damaged").arg(index));
    return entry;
}

} // namespace

int position_of(const QString& index, int count) {
    bool overflow = false;
    // For 3 entries, "1" gives 0 and "3" gives 2, while "0", "-1" and "4" do not exist. Text that
    // is no whole number gets a different message.
    const auto n = parse_whole(index, &overflow);
    if (!n)
        throw TaskError(QStringLiteral("Invalid sequence number: '%1'").arg(index));
    if (overflow || *n < 1 || *n > count)
        throw TaskError(
            QStringLiteral("Password with sequence number %1 does not exist").arg(index));
    // Fits an int, because the number is at most `count`.
    return int(*n - 1);
}

VaultDocument new_document() {
    Json doc = Json::object();
    // The order of these assignments is the order of the members in the file.
    doc[entry_codec::header_key] = Json::object({{"name", identity::name.toStdString()},
                                                 {"version", identity::version.toStdString()},
                                                 {"uuid", identity::program_uuid.toStdString()}});
    // Entries added by add_password carry a pair of their own; the global one serves entries whose
    // own pair is missing or incomplete.
    doc[entry_codec::global_pair_key] =
        entry_codec::encode_global_pair(entry_cipher::random_key(32), entry_cipher::random_key(16));
    // The counts start as texts, the same form in which the operations write them back.
    doc[entry_codec::counters_key] = Json::object({{entry_codec::count_all, "0"},
                                                   {entry_codec::count_enabled, "0"},
                                                   {entry_codec::count_disabled, "0"}});
    // It must be an array, even though empty: that is what makes from_json treat the list as
    // present.
    doc[entry_codec::entries_key] = Json::array();
    return std::make_shared<Vault>(Vault::from_json(std::move(doc)));
}

QByteArray serialize(const Vault& document) {
    // The clear document text: wiped once copied out.
    std::string text = document.text();
    const secrets::WipeOnExit<std::string> wipe_text(text);
    // This is a copy of the clear text, outside the reach of the guard above; it belongs to the
    // caller.
    return QByteArray(text.data(), int(text.size()));
}

VaultDocument parse(const QByteArray& text) {
    return parse(text.constData(), text.constData() + text.size());
}

VaultDocument parse(const char* begin, const char* end) {
    // The direct reader builds the entries without JSON values in between. When it gives nothing,
    // the text goes through the general parser under the same depth limit, and from_json sorts out
    // entries of other shapes.
    if (std::optional<Vault> read =
            document_reader::read(begin, end, max_document_depth, entry_codec::entries_key))
        return std::make_shared<Vault>(std::move(*read));
    return std::make_shared<Vault>(
        Vault::from_json(json_text::parse(begin, end, max_document_depth)));
}

VaultDocument parse_with_list(const char* begin, const char* end,
                              std::optional<PasswordList>* list) {
    // A text that cannot be parsed throws; a list that cannot be read only leaves `list` without a
    // value, and the document is still returned.
    VaultDocument document = parse(begin, end);
    if (list)
        *list = readable_list(*document);
    return document;
}

std::optional<PasswordList> readable_list(const Vault& document) {
    // Without this test a document that is not an object would pass for one with an empty list,
    // since entries() finds no list member in it.
    if (!document.is_object())
        return std::nullopt;
    try {
        // Throws when the list member is neither a list nor null; a missing list gives an empty
        // result.
        return password_list_of(document);
    } catch (const TaskError&) {
        return std::nullopt;
    }
}

QString member_text(const StoredEntry& entry, const char* key) {
    // Known names must be asked of the entry itself: in the compact form other() does not find
    // them.
    if (const int known = StoredEntry::member_named(key); known >= 0)
        return entry.text(StoredEntry::Member(known));
    const Json* member = entry.other(key);
    if (!member)
        return QString();
    // member_text looks a member up by name in an object, so the value is wrapped in one to be
    // turned into text by the same rules as the known members.
    Json holder = Json::object();
    holder[key] = *member;
    return json_text::member_text(holder, key);
}

PasswordListItem list_item(int number, const StoredEntry& entry) {
    using M = StoredEntry::Member;
    // The id names no entry here: keys are not part of the stored document, and EntryKeys holds
    // them beside it.
    return {EntryId(),
            number,
            entry.text(M::Account),
            entry.text(M::Purpose),
            entry.text(M::Remark),
            entry.status(),
            entry.text(M::Time)};
}

PasswordList password_list_of(const Vault& document) {
    const auto& list = entries(document);
    PasswordList items;
    items.reserve(int(list.size()));
    int number = 0;
    // Counts up before use, so the first entry gets number 1, the number position_of accepts for
    // it.
    for (const StoredEntry& entry : list)
        items.append(list_item(++number, entry));
    return items;
}

void add_password(TaskSink& sink, const VaultDocument& document, const QString& account,
                  const QString& password, const QString& purpose, const QString& remark) {
    Vault& doc = object_of(document);
    // The time stamp, the new pair and the sealed password are all made in local variables first,
    // so a failed encryption leaves the vault as it was.
    const QString tim = entry_time_stamp();
    const QString key = entry_cipher::random_key(32);
    const QString iv = entry_cipher::random_key(16);
    QString cip;
    try {
        cip = entry_cipher::encrypt(key, iv, password);
    } catch (const std::exception& e) {
        throw TaskError(QStringLiteral("Encryption failed: %1").arg(qs(e.what())));
    }

    // Everything is checked before anything changes.
    entries(doc);
    // The call to entries above is made for its exception alone, on a damaged list. The counters
    // are likewise only read here; when there are none, both counts start from 0 and become 1.
    const Json* totals_now = entry_codec::counters_of(doc);
    const Counter all =
        (totals_now ? read_counter(*totals_now, entry_codec::count_all) : Counter()).plus_one();
    const Counter enabled =
        (totals_now ? read_counter(*totals_now, entry_codec::count_enabled) : Counter()).plus_one();

    // Makes the counters when they are missing; this is the first change to the document.
    Json& totals = entry_codec::counters(doc);
    totals[entry_codec::count_all] = all.text();
    totals[entry_codec::count_enabled] = enabled.text();
    // The values follow the field order of entry_codec::Entry. Most are QString, so two of them
    // swapped would still compile.
    entry_codec::entries_to_change(doc).push_back(entry_codec::encode_stored(
        {account, cip, purpose, remark, EntryStatus::Enabled, tim, key, iv}));

    sink.memory_data(document);
    sink.result(QStringLiteral("Password added as entry %1").arg(qs(all.text())));
}

void append_entry(const VaultDocument& document, Json entry, bool disabled) {
    Vault& doc = object_of(document);
    entries(doc);
    const Json* totals_now = entry_codec::counters_of(doc);
    const Counter all =
        (totals_now ? read_counter(*totals_now, entry_codec::count_all) : Counter()).plus_one();
    Counter enabled =
        (totals_now ? read_counter(*totals_now, entry_codec::count_enabled) : Counter()).plus_one();
    // Read only for a disabled entry, so an unreadable disabled counter does not stop an enabled
    // one from being appended.
    std::optional<Counter> disabled_count;
    if (disabled) {
        // Takes back the one added above: with 4 enabled entries the count goes to 5 and back to
        // 4, and only the total and the disabled count grow.
        enabled = enabled.decremented();
        disabled_count =
            (totals_now ? read_counter(*totals_now, entry_codec::count_disabled) : Counter())
                .plus_one();
    }
    // Replaces whatever status the entry came with. It is done on the local value before the
    // document is touched, so a failure here changes nothing in the vault.
    entry_codec::set_status(entry, disabled ? "False" : "True");
    Json& totals = entry_codec::counters(doc);
    totals[entry_codec::count_all] = all.text();
    totals[entry_codec::count_enabled] = enabled.text();
    if (disabled_count)
        totals[entry_codec::count_disabled] = disabled_count->text();
    // An entry with members in another order or of other types is accepted too; from_json then
    // keeps it whole.
    entry_codec::entries_to_change(doc).push_back(StoredEntry::from_json(std::move(entry)));
}

void enable_password(TaskSink& sink, const VaultDocument& document, const QString& index,
                     const QString& action) {
    Vault& doc = object_of(document);
    // Only the exact texts "1" and "0" choose True and False; any other action, an empty one
    // included, sets None.
    const char* status = action == QLatin1String("1")   ? "True"
                         : action == QLatin1String("0") ? "False"
                                                        : "None";
    // Finds the entry before anything changes: a bad number or a damaged entry throws here.
    StoredEntry& entry = entry_at(doc, index);
    entry_codec::set_status(entry, status);

    using entry_codec::count_disabled;
    using entry_codec::count_enabled;
    Json& totals = entry_codec::counters(doc);
    // With 3 enabled and 1 disabled, "True" gives 4 and 0. The other branch serves both False and
    // None and gives 2 and 2. The side that goes down stops at 0.
    if (std::string(status) == "True") {
        totals[count_enabled] = read_counter(totals, count_enabled).plus_one().text();
        totals[count_disabled] = read_counter(totals, count_disabled).decremented().text();
    } else {
        totals[count_enabled] = read_counter(totals, count_enabled).decremented().text();
        totals[count_disabled] = read_counter(totals, count_disabled).plus_one().text();
    }

    sink.memory_data(document);
    sink.result(QStringLiteral("Set sequence number %1 parameter to: %2")
                    .arg(index, QLatin1String(status)));
}

void delete_password(TaskSink& sink, const VaultDocument& document, const QString& index) {
    Vault& doc = object_of(document);
    const auto& list = entries(doc);
    const int pos = position_of(index, int(list.size()));
    // Compares the stored text, so an entry with None, or with no status, is refused just like an
    // enabled one. The test comes before any change.
    if (entry_codec::status_of(list[size_t(pos)]) != QLatin1String("False"))
        throw TaskError(
            QStringLiteral("Can only delete passwords with enabled status set to False"));
    auto& changed = entry_codec::entries_to_change(doc);
    // The entries behind the deleted one move up: after number 2 of 3 is gone, the old number 3 is
    // number 2. References into the list from this position on are no longer valid.
    changed.erase(changed.begin() + pos);

    using entry_codec::count_all;
    using entry_codec::count_disabled;
    Json& totals = entry_codec::counters(doc);
    // The total follows the subtraction below zero, while the disabled count stops at 0.
    totals[count_all] = read_counter(totals, count_all).minus_one().text();
    totals[count_disabled] = read_counter(totals, count_disabled).decremented().text();

    sink.memory_data(document);
    sink.result(QStringLiteral("Successfully deleted password with sequence number %1").arg(index));
}

void load_password_list(TaskSink& sink, const VaultDocument& document) {
    // A vault without a list sends an empty one; a damaged list throws before the sink is called.
    sink.password_list(password_list_of(object_of(document)));
}

void decrypt_text(TaskSink& sink, const VaultDocument& document, const QString& index) {
    decrypt_text(sink, document.get(), index);
}

void decrypt_text(TaskSink& sink, const Vault* document, const QString& index) {
    const Vault& doc = object_of(document);
    // An empty index stands for the first entry. An empty list still fails, because position_of
    // then gets a count of 0.
    const QString typed = index.isEmpty() ? QStringLiteral("1") : index;
    const auto& list = entries(doc);
    const StoredEntry& entry = list[size_t(position_of(typed, int(list.size())))];

    // The full decode is needed here, as the entry's own pair decides how the password is opened.
    const entry_codec::Entry stored = entry_codec::decode(entry);
    QString key = stored.key;
    QString iv = stored.iv;
    QString aes_type = unique_pair_text;
    // Both halves are needed: if either is missing, the whole pair comes from the document, and
    // the label reported with the result changes with it.
    if (key.isEmpty() || iv.isEmpty()) {
        std::tie(key, iv) = entry_cipher::global_key_pair(doc);
        aes_type = global_pair_text;
    }
    QString password;
    try {
        // The IV comes before the key in this call.
        password = entry_cipher::decrypt(iv, key, stored.sealed_password);
    } catch (const std::exception& e) {
        // Any standard exception from the cipher becomes a TaskError that keeps its message; the
        // sink gets no result then.
        throw TaskError(QStringLiteral("Decryption failed: %1").arg(qs(e.what())));
    }

    DecryptResult result;
    result.account = stored.account;
    // Moved, so that the clear text passes to the result, whose destructor wipes it.
    result.password = std::move(password);
    result.purpose = stored.purpose;
    result.remark = stored.remark;
    result.status = stored.status;
    result.time = stored.time;
    result.key_pair = aes_type;
    sink.decrypt_result(result);
}

bool passes_status(EntryStatus status, const QString& status_filter) {
    // Any filter other than "enabled" or "disabled" lets every entry through, those with None
    // included; None passes neither of the two.
    if (status_filter == QLatin1String("enabled"))
        return status == EntryStatus::Enabled;
    if (status_filter == QLatin1String("disabled"))
        return status == EntryStatus::Disabled;
    return true;
}

bool search_matches(const PasswordListItem& item, const QString& lowered_search) {
    // The search text must already be in lower case, since only the item's side is lowered here:
    // "Bob" would not find the account "bob". An empty search matches every item.
    return lowered_search.isEmpty() || item.account.toLower().contains(lowered_search) ||
           item.purpose.toLower().contains(lowered_search) ||
           item.remark.toLower().contains(lowered_search);
}

} // namespace vault_ops

int entry_number(const QString& typed) {
    // Without a list to measure against, the largest int is the upper limit. position_of takes one
    // off and this adds it back: "7" gives 6, then 7. "0" and text that is no number throw as they
    // do there.
    return vault_ops::position_of(typed, std::numeric_limits<int>::max()) + 1;
}

DecryptResult::~DecryptResult() {
    // Clears the password when the result goes out of scope, also when an exception ends its use
    // early.
    secrets::wipe(password);
}
