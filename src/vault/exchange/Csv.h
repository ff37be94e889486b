#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Comma-separated files in and out of a vault: a reader and a writer of the text, and the
// mapping between its rows and vault entries. Pure functions over bytes; no files, no widgets.
namespace csv {

// Why a file is refused as a whole, and the line (1-based) where the fault is.
struct FormatError {
    int line = 0;
    QString why;
    QString text() const { return QStringLiteral("line %1: %2").arg(line).arg(why); }
};

// One record and the line it begins on (a quoted field may span lines).
struct Record {
    int line = 0;
    QStringList fields;
};

// Reads CSV text: fields separated by commas (or `separator`), records by LF or CRLF; a field
// holding the separator, a quote or a line break is enclosed in double quotes, with its quotes
// doubled. A leading byte-order mark and empty lines are skipped. Throws FormatError for text
// that is not UTF-8, a quoted field that never closes, a quote inside a field that does not
// begin with one, and text after the closing quote of a field.
std::vector<Record> read(const QByteArray& data, QChar separator = QLatin1Char(','));

// One record as a line ending in CRLF; a field is quoted only when it needs to be.
QByteArray line(const QStringList& fields);

// Overwrites every field of the records (they may hold passwords).
void wipe(std::vector<Record>& records);

// One vault entry as a row of a file. The destructor wipes the password.
struct Entry {
    QString account;
    QString password;
    QString purpose;
    QString remark;
    QString status; // "True", "False" or "None"
    QString time;   // a stamp; empty in an imported row without a time of its own
    int line = 0;   // the line an imported row came from
    Entry() = default;
    Entry(const Entry&) = default;
    Entry(Entry&&) = default;
    Entry& operator=(const Entry&) = default;
    Entry& operator=(Entry&&) = default;
    ~Entry();
};

// A row left out of an import, and why.
struct Skipped {
    int line = 0;
    QString why;
};

struct Import {
    std::vector<Entry> entries;
    std::vector<Skipped> skipped;
    QChar separator;      // the one the file uses
    QStringList left_out; // the header's columns that no entry field takes, as the file names them
    QStringList mapping;  // "column -> field" for every column an entry takes something of
};

// The header names recognised for each kind of column (lower case).
struct HeaderNames {
    QString field; // account, password, purpose, web address, remark, group, status, one-time code
    QStringList names;
};
const std::vector<HeaderNames>& header_names();

// The entries of a file whose first record names the columns (any letter case), separated by
// commas, semicolons or tabs (the first of these whose header names a password and an account
// column). Each entry takes:
//   account, password: the first non-empty of their columns;
//   purpose: the first non-empty of purpose, title, name; without one, the web address;
//            without that too, "---";
//   remark:  lines of every non-empty note column (remark, notes, extra, ...), then
//            "{column}: {value}" for every other account column whose value is not the
//            account (a username and an email), then
//            "URL: {address}" when the address is not the purpose, then "Group: {group}",
//            then the one-time code seed (TOTP column) as an `otpauth://totp/` address, a bare
//            Base32 seed wrapped into one labelled with the purpose and account;
//            "---" when there is none;
//   status:  "False" for false, 0, no or disabled (any letter case), "True" otherwise.
//   time:    the row's modification time (or else its creation time) as an entry time stamp
//            (entry_time_stamp_of); empty, for the time of the import, when neither is
//            given or readable.
// Any other column is left out and named in `left_out`. Rows
// without an account or a password, or with another number of fields than the header, are
// skipped with the reason, and so is a row with a NUL byte in any field. Throws FormatError for
// a malformed file and for a header without a password or an account column, or with a NUL
// byte.
Import import_entries(const QByteArray& data);

// The file export writes: a header "account,password,purpose,remark,status,time" and one row
// per entry, in order.
QByteArray export_entries(const std::vector<Entry>& entries);

} // namespace csv
