/*
 * Turns CSV text into password entries and entries back into CSV text. On import, read() checks
 * the bytes as UTF-8, decodes them and lets Reader split them into records that remember their
 * starting line; import_entries() then maps the first record's column names to known fields and
 * sorts the remaining rows into entries and skipped rows with a reason. Damaged text or an
 * unusable header throws FormatError and ends the import, while a faulty row costs only itself. On
 * export, export_entries() joins rows built by line(). The text holds passwords, so buffers are
 * sized before they are filled and wiped after use.
 */
#include "cli/Csv.h"

#include "vault/Secrets.h"
#include "vault/Utf8.h"

namespace csv {

namespace {

constexpr QChar quote = QLatin1Char('"');
constexpr QChar comma = QLatin1Char(',');
constexpr QChar lf = QLatin1Char('\n');
constexpr QChar cr = QLatin1Char('\r');

// The first line holding bytes that are not UTF-8. A line feed is never part of a multi-byte
// sequence, so each line can be checked on its own.
int first_bad_line(const QByteArray& data) {
    // Returns 0 when every line is valid, which read() takes as false. QString::fromUtf8 does not
    // fail on bad bytes but puts replacement characters in their place, so without this check an
    // altered password would be imported unnoticed. With a, a line feed, b and a bad byte, the
    // first pass checks byte 0, start moves to 2 and the second pass returns 2.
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
    explicit Reader(const QString& text) : t(text), n(text.size()) {
        // A byte-order mark left in place would become part of the first header name, which would
        // then match nothing in header_names().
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
            // Taken before the fields are read, because a quoted field may hold line feeds and
            // move `line` on; messages name the line where the record starts.
            record.line = line;
            // plain() and quoted() both stop on a comma, a line end or the end of the text. A
            // comma always leads to one more field, so "a," gives two fields, the second empty.
            for (;;) {
                record.fields << (i < n && t.at(i) == quote ? quoted() : plain());
                if (i < n && t.at(i) == comma) {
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
            // Callers arrive here only on a line end or at the end of the text, so a carriage
            // return is known to be followed by its line feed and both are skipped. A lone
            // carriage return is field text.
            i += t.at(i) == cr ? 2 : 1;
            ++line;
        }
    }

    QString plain() {
        const int start = i;
        while (i < n && t.at(i) != comma && !at_line_end()) {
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
        // Any quote met here is the first of a pair, since the search above stopped at the first
        // unpaired one. For "a""b" that search ends on the last quote with length 3, and this loop
        // copies a, one quote and b.
        for (int k = i + 1; k < end; ++k) {
            if (t.at(k) == quote)
                ++k;
            else if (t.at(k) == lf)
                ++line;
            field.append(t.at(k));
        }
        i = end + 1;
        if (i < n && t.at(i) != comma && !at_line_end())
            throw FormatError{
                line, QStringLiteral("unbalanced quotes: text after the closing quote of a field")};
        return field;
    }

    const QString& t;
    const int n;
    int i = 0;
    int line = 1;
};

// A bare comma or line feed would split the field when read back, and plain() rejects a bare
// quote.
bool needs_quotes(const QString& field) {
    for (const QChar c : field)
        if (c == comma || c == quote || c == lf || c == cr)
            return true;
    // Leading or trailing spaces are kept by quotes, and a leading byte-order mark would be
    // taken for the file's own at the start of the text.
    return !field.isEmpty() &&
           (field.front().isSpace() || field.back().isSpace() || field.front() == QChar(0xFEFF));
}

// The columns of each recognised field in a header, in order of preference; none when absent.
struct Columns {
    std::vector<std::vector<int>> of; // per header_names() entry, in order of preference
};

Columns columns_of(const QStringList& header) {
    // Names are compared trimmed and in lower case. Positions follow the preference order of
    // header_names(), not the order in the file: a header of url,title gives purpose the columns
    // 1, then 0. Of two columns with the same name, the first counts.
    QStringList names;
    for (const QString& h : header)
        names << h.trimmed().toLower();
    Columns columns;
    for (const HeaderNames& field : header_names()) {
        std::vector<int> found;
        for (const QString& name : field.names) {
            const int at = names.indexOf(name);
            if (at >= 0)
                found.push_back(at);
        }
        columns.of.push_back(found);
    }
    return columns;
}

// The first of the columns that is not empty in this row.
QString first_filled(const QStringList& fields, const std::vector<int>& columns) {
    // Each column must lie inside the row, which import_entries() ensures with its width check.
    // Text of spaces alone counts as empty, but the chosen text is returned untrimmed.
    for (const int c : columns)
        if (!fields.at(c).trimmed().isEmpty())
            return fields.at(c);
    return QString();
}

QString or_dashes(const QString& text) {
    return text.trimmed().isEmpty() ? QStringLiteral("---") : text;
}

} // namespace

std::vector<Record> read(const QByteArray& data) {
    if (const int bad = first_bad_line(data))
        throw FormatError{bad, QStringLiteral("the text is not UTF-8")};
    QString text = QString::fromUtf8(data);
    const secrets::WipeOnExit<QString> wipe_text(text);
    return Reader(text).all();
}

QByteArray line(const QStringList& fields) {
    // Reserved once (each character at most doubled, plus quotes and separators), so no copy
    // of a password is left behind in a grown buffer.
    int most = 2;
    // Three extra per field cover two quotes and a comma, and the initial 2 the line end: fields a
    // and b reserve 2 + 5 + 5 = 12.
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
    static const std::vector<HeaderNames> names = {
        {QStringLiteral("account"),
         {QStringLiteral("account"), QStringLiteral("username"), QStringLiteral("login")}},
        {QStringLiteral("password"), {QStringLiteral("password")}},
        {QStringLiteral("purpose"),
         {QStringLiteral("purpose"), QStringLiteral("title"), QStringLiteral("name"),
          QStringLiteral("url")}},
        {QStringLiteral("remark"),
         {QStringLiteral("remark"), QStringLiteral("notes"), QStringLiteral("note"),
          QStringLiteral("comment")}},
        {QStringLiteral("status"), {QStringLiteral("status"), QStringLiteral("enabled")}},
    };
    return names;
}

Import import_entries(const QByteArray& data) {
    std::vector<Record> records = read(data);
    // Wipes the records on every way out, including the throws below. `header` refers into them,
    // so they must stay unchanged until the end.
    struct WipeRecords {
        std::vector<Record>& r;
        ~WipeRecords() { wipe(r); }
    } const wipe_records{records};
    if (records.empty())
        throw FormatError{1, QStringLiteral("no header line naming the columns")};
    const Record& header = records.front();
    const Columns columns = columns_of(header.fields);
    // These values index columns.of and header_names(), so their order must match the list in
    // header_names().
    enum { account, password, purpose, remark, status };
    for (const int needed : {password, account})
        if (columns.of[size_t(needed)].empty())
            throw FormatError{header.line,
                              QStringLiteral("no %1 column (recognised names: %2)")
                                  .arg(header_names()[size_t(needed)].field,
                                       header_names()[size_t(needed)].names.join(", "))};

    Import result;
    const int width = header.fields.size();
    for (size_t r = 1; r < records.size(); ++r) {
        const Record& record = records[r];
        // Rows that are too short or too long are skipped whole: their values may have shifted
        // columns, and the column lookups below rely on this width.
        if (record.fields.size() != width) {
            result.skipped.push_back(
                {record.line, QStringLiteral("%1 fields where the header has %2")
                                  .arg(record.fields.size())
                                  .arg(width)});
            continue;
        }
        Entry entry;
        entry.line = record.line;
        entry.account = first_filled(record.fields, columns.of[account]);
        // Only the first password column is used, and its text is not trimmed: spaces can belong
        // to a password, so one made of spaces alone is accepted, unlike such an account.
        entry.password = record.fields.at(columns.of[password].front());
        if (entry.password.isEmpty()) {
            result.skipped.push_back({record.line, QStringLiteral("no password")});
            continue;
        }
        if (entry.account.trimmed().isEmpty()) {
            result.skipped.push_back({record.line, QStringLiteral("no account")});
            continue;
        }
        entry.purpose = or_dashes(first_filled(record.fields, columns.of[purpose]));
        entry.remark = or_dashes(first_filled(record.fields, columns.of[remark]));
        // Only the exact word False, apart from surrounding spaces, disables an entry; an empty
        // cell or a missing column gives True.
        entry.status =
            first_filled(record.fields, columns.of[status]).trimmed() == QLatin1String("False")
                ? QStringLiteral("False")
                : QStringLiteral("True");
        result.entries.push_back(std::move(entry));
    }
    return result;
}

QByteArray export_entries(const std::vector<Entry>& entries) {
    std::vector<QByteArray> rows;
    rows.push_back(
        line({QStringLiteral("account"), QStringLiteral("password"), QStringLiteral("purpose"),
              QStringLiteral("remark"), QStringLiteral("status"), QStringLiteral("time")}));
    // The total is known before the rows are joined, so the joined text does not have to grow
    // while passwords are being appended.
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
