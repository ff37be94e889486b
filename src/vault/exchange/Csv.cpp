#include "vault/exchange/Csv.h"

#include "vault/base/Secrets.h"
#include "vault/base/TimeText.h"
#include "vault/base/Utf8.h"
#include "vault/exchange/OneTimeCode.h"

#include <algorithm>
#include <optional>

namespace csv {

namespace {

constexpr QChar quote = QLatin1Char('"');
constexpr QChar comma = QLatin1Char(',');
constexpr QChar semicolon = QLatin1Char(';');
constexpr QChar tab = QLatin1Char('\t');
constexpr QChar lf = QLatin1Char('\n');
constexpr QChar cr = QLatin1Char('\r');

// The first line holding bytes that are not UTF-8. A line feed is never part of a multi-byte
// sequence, so each line can be checked on its own.
int first_bad_line(const QByteArray& data) {
    int line = 1;
    int start = 0;
    while (start <= data.size()) {
        int end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        if (!utf8::is_valid(data.constData() + start, size_t(end - start)))
            return line;
        start = end + 1;
        ++line;
    }
    return 0;
}

// Reads records from decoded text; `line` counts line feeds as they are passed.
class Reader {
public:
    Reader(const QString& text, QChar separator) : t(text), n(text.size()), sep(separator) {
        if (n > 0 && t.at(0) == QChar(0xFEFF))
            i = 1;
    }

    std::vector<Record> all() {
        std::vector<Record> records;
        while (i < n) {
            if (at_line_end()) { // an empty line
                skip_line_end();
                continue;
            }
            Record record;
            record.line = line;
            for (;;) {
                record.fields << (i < n && t.at(i) == quote ? quoted() : plain());
                if (i < n && t.at(i) == sep) {
                    ++i;
                    continue;
                }
                skip_line_end();
                break;
            }
            records.push_back(std::move(record));
        }
        return records;
    }

private:
    bool at_line_end() const {
        return i < n && (t.at(i) == lf || (t.at(i) == cr && i + 1 < n && t.at(i + 1) == lf));
    }
    void skip_line_end() {
        if (i < n) {
            i += t.at(i) == cr ? 2 : 1;
            ++line;
        }
    }

    QString plain() {
        const int start = i;
        while (i < n && t.at(i) != sep && !at_line_end()) {
            if (t.at(i) == quote)
                throw FormatError{line, QStringLiteral("unbalanced quotes: a quote inside a field "
                                                       "that does not begin with one")};
            ++i;
        }
        return t.mid(start, i - start);
    }

    // Finds the closing quote first, so the field is built in one allocation (no copy of a
    // password is left behind in a grown buffer).
    QString quoted() {
        const int opened = line;
        int end = i + 1;
        int length = 0;
        for (;; ++end, ++length) {
            if (end >= n)
                throw FormatError{opened, QStringLiteral("unbalanced quotes: a quoted field is "
                                                         "never closed")};
            if (t.at(end) == quote) {
                if (end + 1 < n && t.at(end + 1) == quote)
                    ++end;
                else
                    break;
            }
        }
        QString field;
        field.reserve(length);
        for (int k = i + 1; k < end; ++k) {
            if (t.at(k) == quote)
                ++k;
            else if (t.at(k) == lf)
                ++line;
            field.append(t.at(k));
        }
        i = end + 1;
        if (i < n && t.at(i) != sep && !at_line_end())
            throw FormatError{
                line, QStringLiteral("unbalanced quotes: text after the closing quote of a field")};
        return field;
    }

    const QString& t;
    const int n;
    const QChar sep;
    int i = 0;
    int line = 1;
};

bool needs_quotes(const QString& field) {
    for (const QChar c : field)
        if (c == comma || c == quote || c == lf || c == cr)
            return true;
    // Leading or trailing spaces are kept by quotes, and a leading byte-order mark would be
    // taken for the file's own at the start of the text.
    return !field.isEmpty() &&
           (field.front().isSpace() || field.back().isSpace() || field.front() == QChar(0xFEFF));
}

// In the order of header_names().
enum Kind {
    account,
    password,
    purpose,
    web_address,
    remark,
    group,
    status,
    one_time_code,
    modified_time,
    created_time
};

// The columns of each kind in a header, in the order of header_names(); none when absent.
struct Columns {
    std::vector<std::vector<int>> of;
    QStringList unused; // the header's names that no kind takes
};

Columns columns_of(const QStringList& header) {
    QStringList names;
    for (const QString& h : header)
        names << h.trimmed().toLower();
    Columns columns;
    // Columns an entry takes something of.
    std::vector<bool> taken(size_t(names.size()), false);
    for (const HeaderNames& kind : header_names()) {
        std::vector<int> found;
        for (const QString& name : kind.names)
            for (int at = names.indexOf(name); at >= 0; at = names.indexOf(name, at + 1)) {
                found.push_back(at);
                taken[size_t(at)] = true;
            }
        columns.of.push_back(found);
    }
    for (int c = 0; c < names.size(); ++c)
        if (!taken[size_t(c)])
            columns.unused << header.at(c).trimmed();
    return columns;
}

// The first field (0-based) holding a NUL character; -1 when none does.
int field_with_nul(const QStringList& fields) {
    for (int f = 0; f < fields.size(); ++f)
        if (fields.at(f).contains(QChar(0)))
            return f;
    return -1;
}

bool has_needed_columns(const Columns& c) {
    return !c.of[password].empty() && !c.of[account].empty();
}

// The first of the columns that is not empty in this row.
QString first_filled(const QStringList& fields, const std::vector<int>& columns) {
    for (const int c : columns)
        if (!fields.at(c).trimmed().isEmpty())
            return fields.at(c);
    return QString();
}

QString or_dashes(const QString& text) {
    return text.trimmed().isEmpty() ? QStringLiteral("---") : text;
}

bool says_disabled(const QString& status) {
    const QString s = status.trimmed().toLower();
    return s == QLatin1String("false") || s == QLatin1String("0") || s == QLatin1String("no") ||
           s == QLatin1String("disabled");
}

// A one-time code seed as a line of the remark: an `otpauth://` address, made from a bare Base32
// seed with the entry's purpose and account as its label. A value that is neither is kept as
// it is, so that nothing of the file is lost.
QString seed_line(const QString& seed, const QString& purpose, const QString& account) {
    const QString value = seed.trimmed();
    QString bare = value;
    bare.remove(QLatin1Char(' '));
    while (bare.endsWith(QLatin1Char('=')))
        bare.chop(1);
    const bool is_address = value.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive);
    std::optional<QByteArray> decoded = otp::base32_decode(bare);
    const bool is_seed = decoded && !decoded->isEmpty();
    if (decoded)
        secrets::wipe(*decoded);
    secrets::wipe(bare);
    if (is_address || is_seed)
        return otp::address_for_seed(value, purpose, account);
    return QStringLiteral("One-time code: ") + value;
}

// The remark: every note, then the other login columns, then the web address when it is not
// the purpose, then the group, then the one-time code address.
QString remark_of(const QStringList& header, const QStringList& fields, const Columns& c,
                  bool address_is_purpose, const QString& purpose, const QString& account) {
    QStringList lines;
    for (const int column : c.of[remark])
        if (!fields.at(column).trimmed().isEmpty())
            lines << fields.at(column);
    // A row may fill two login columns (a username and an email): the account is the first,
    // and every other that holds something else is kept under its column's name.
    for (const int column : c.of[csv::account]) {
        const QString other = fields.at(column).trimmed();
        if (!other.isEmpty() && other != account.trimmed())
            lines << header.at(column).trimmed() + QStringLiteral(": ") + other;
    }
    const QString address = first_filled(fields, c.of[web_address]).trimmed();
    if (!address.isEmpty() && !address_is_purpose)
        lines << QStringLiteral("URL: ") + address;
    const QString in_group = first_filled(fields, c.of[group]).trimmed();
    if (!in_group.isEmpty())
        lines << QStringLiteral("Group: ") + in_group;
    const QString seed = first_filled(fields, c.of[one_time_code]);
    if (!seed.trimmed().isEmpty())
        lines << seed_line(seed, purpose, account);
    return or_dashes(lines.join(QLatin1Char('\n')));
}

} // namespace

std::vector<Record> read(const QByteArray& data, QChar separator) {
    if (const int bad = first_bad_line(data))
        throw FormatError{bad, QStringLiteral("the text is not UTF-8")};
    // Decoded with its size: a NUL byte is a character like any other, not the end of the text.
    QString text = QString::fromUtf8(data.constData(), data.size());
    const secrets::WipeOnExit<QString> wipe_text(text);
    return Reader(text, separator).all();
}

QByteArray line(const QStringList& fields) {
    // Reserved once (each character at most doubled, plus quotes and separators), so no copy
    // of a password is left behind in a grown buffer.
    int most = 2;
    for (const QString& field : fields)
        most += 2 * field.size() + 3;
    QString text;
    text.reserve(most);
    for (int f = 0; f < fields.size(); ++f) {
        if (f > 0)
            text += comma;
        const QString& field = fields.at(f);
        if (!needs_quotes(field)) {
            text += field;
            continue;
        }
        text += quote;
        for (const QChar c : field) {
            if (c == quote)
                text += quote;
            text += c;
        }
        text += quote;
    }
    text += QStringLiteral("\r\n");
    QByteArray bytes = text.toUtf8();
    secrets::wipe(text);
    return bytes;
}

void wipe(std::vector<Record>& records) {
    for (Record& record : records)
        for (QString& field : record.fields)
            secrets::wipe(field);
}

Entry::~Entry() {
    secrets::wipe(password);
}

const std::vector<HeaderNames>& header_names() {
    auto list = [](std::initializer_list<const char*> names) {
        QStringList l;
        for (const char* n : names)
            l << QString::fromLatin1(n);
        return l;
    };
    static const std::vector<HeaderNames> names = {
        {QStringLiteral("account"),
         list({"account", "username", "login", "user name", "login_username", "login name", "user",
               "email", "e-mail"})},
        {QStringLiteral("password"), list({"password", "login_password"})},
        {QStringLiteral("purpose"), list({"purpose", "title", "name"})},
        {QStringLiteral("web address"),
         list({"url", "login_uri", "uri", "website", "web site", "web address"})},
        {QStringLiteral("remark"),
         list({"remark", "notes", "note", "comment", "comments", "extra"})},
        {QStringLiteral("group"), list({"grouping", "group", "folder", "category"})},
        {QStringLiteral("status"), list({"status", "enabled"})},
        {QStringLiteral("one-time code"),
         list({"totp", "login_totp", "otp", "otpauth", "totp secret", "one-time password", "2fa"})},
        {QStringLiteral("modification time"),
         list({"time", "last modified", "last_modified", "lastmodified", "modified",
               "modified time", "modification time", "date modified", "revisiondate",
               "revision date", "updated", "updated at", "updated_at", "timepasswordchanged"})},
        {QStringLiteral("creation time"),
         list({"created", "creation time", "creationdate", "creation date", "date created",
               "created at", "created_at", "timecreated"})},
    };
    return names;
}

Import import_entries(const QByteArray& data) {
    // The separator is the first whose header names the columns an entry needs.
    std::vector<Record> records;
    QChar separator = comma;
    std::optional<FormatError> comma_error;
    for (const QChar candidate : {comma, semicolon, tab}) {
        try {
            std::vector<Record> tried = read(data, candidate);
            const bool fits =
                !tried.empty() && has_needed_columns(columns_of(tried.front().fields));
            if (candidate == comma || fits) {
                wipe(records);
                records = std::move(tried);
                separator = candidate;
            } else {
                wipe(tried);
            }
            if (fits)
                break;
        } catch (const FormatError& e) {
            if (candidate == comma)
                comma_error = e;
        }
    }
    struct WipeRecords {
        std::vector<Record>& r;
        ~WipeRecords() { wipe(r); }
    } const wipe_records{records};
    if (records.empty() && comma_error)
        throw *comma_error;
    if (records.empty())
        throw FormatError{1, QStringLiteral("no header line naming the columns")};
    const Record& header = records.front();
    if (field_with_nul(header.fields) >= 0)
        throw FormatError{header.line, QStringLiteral("a NUL byte in the header")};
    const Columns columns = columns_of(header.fields);
    if (comma_error && !has_needed_columns(columns))
        throw *comma_error;
    for (const Kind needed : {password, account})
        if (columns.of[size_t(needed)].empty())
            throw FormatError{header.line,
                              QStringLiteral("no %1 column (recognised names: %2; columns "
                                             "separated by commas, semicolons or tabs)")
                                  .arg(header_names()[size_t(needed)].field,
                                       header_names()[size_t(needed)].names.join(", "))};

    Import result;
    result.separator = separator;
    result.left_out = columns.unused;
    for (size_t kind = 0; kind < columns.of.size(); ++kind)
        for (const int c : columns.of[kind])
            result.mapping << QStringLiteral("%1 \u2192 %2")
                                  .arg(header.fields.at(c).trimmed(), header_names()[kind].field);
    const int width = header.fields.size();
    for (size_t r = 1; r < records.size(); ++r) {
        const Record& record = records[r];
        if (record.fields.size() != width) {
            result.skipped.push_back(
                {record.line, QStringLiteral("%1 fields where the header has %2")
                                  .arg(record.fields.size())
                                  .arg(width)});
            continue;
        }
        // No entry field can hold a NUL (the file is damaged or not text there): the row is
        // left out and named, never the rest of the file with it.
        if (const int column = field_with_nul(record.fields); column >= 0) {
            result.skipped.push_back({record.line, QStringLiteral("a NUL byte in column %1 (%2)")
                                                       .arg(column + 1)
                                                       .arg(header.fields.at(column).trimmed())});
            continue;
        }
        Entry entry;
        entry.line = record.line;
        entry.account = first_filled(record.fields, columns.of[account]);
        for (const int c : columns.of[password])
            if (entry.password.isEmpty())
                entry.password = record.fields.at(c);
        if (entry.password.isEmpty()) {
            result.skipped.push_back({record.line, QStringLiteral("no password")});
            continue;
        }
        if (entry.account.trimmed().isEmpty()) {
            result.skipped.push_back({record.line, QStringLiteral("no account")});
            continue;
        }
        const QString title = first_filled(record.fields, columns.of[purpose]);
        const QString address = first_filled(record.fields, columns.of[web_address]).trimmed();
        const bool address_is_purpose = title.trimmed().isEmpty() && !address.isEmpty();
        entry.purpose = or_dashes(address_is_purpose ? address : title);
        entry.remark = remark_of(header.fields, record.fields, columns, address_is_purpose,
                                 entry.purpose, entry.account);
        entry.status = says_disabled(first_filled(record.fields, columns.of[status]))
                           ? QStringLiteral("False")
                           : QStringLiteral("True");
        entry.time = entry_time_stamp_of(first_filled(record.fields, columns.of[modified_time]));
        if (entry.time.isEmpty())
            entry.time = entry_time_stamp_of(first_filled(record.fields, columns.of[created_time]));
        result.entries.push_back(std::move(entry));
    }
    return result;
}

QByteArray export_entries(const std::vector<Entry>& entries) {
    std::vector<QByteArray> rows;
    rows.push_back(
        line({QStringLiteral("account"), QStringLiteral("password"), QStringLiteral("purpose"),
              QStringLiteral("remark"), QStringLiteral("status"), QStringLiteral("time")}));
    int size = 0;
    for (const Entry& e : entries)
        rows.push_back(line({e.account, e.password, e.purpose, e.remark, e.status, e.time}));
    for (const QByteArray& row : rows)
        size += row.size();
    QByteArray text;
    text.reserve(size);
    for (QByteArray& row : rows) {
        text += row;
        secrets::wipe(row);
    }
    return text;
}

} // namespace csv
