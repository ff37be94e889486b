// The comma-separated file reader, writer and entry mapping, called directly.
#include "CsvLines.h"
#include "common/TestSupport.h"
#include "vault/base/TimeText.h"
#include "vault/exchange/Csv.h"
#include "vault/exchange/CsvExchange.h"
#include "vault/exchange/OneTimeCode.h"
#include "vault/model/EntryCodec.h"

#include <QtTest>

using Rows = QList<QStringList>;

namespace {

// The bytes of a literal, NUL bytes included.
template <size_t N> QByteArray raw(const char (&text)[N]) {
    // N also counts the NUL the compiler adds at the end of the literal, so N - 1 leaves just the
    // written bytes. The explicit length matters, because a QByteArray built from a bare char
    // pointer stops at the first NUL and would cut the test's input short.
    return QByteArray(text, int(N - 1));
}

// Reduces the records to the Rows type the data tables use, so one QCOMPARE checks the number of
// records, their order and their fields together.
Rows fields_of(const std::vector<csv::Record>& records) {
    Rows rows;
    for (const csv::Record& r : records)
        rows << r.fields;
    return rows;
}

// The starting lines are compared apart from the fields, so a reader that splits fields correctly
// but miscounts lines still fails.
QList<int> lines_of(const std::vector<csv::Record>& records) {
    QList<int> lines;
    for (const csv::Record& r : records)
        lines << r.line;
    return lines;
}

// The fields of an entry that an import must carry over.
QStringList fields_of(const csv::Entry& e) {
    // The order here must match the "entry" columns of the data tables, which list account,
    // password, purpose, remark and status. An entry's line and time are left out, and the tests
    // that care about them check them separately.
    return {e.account, e.password, e.purpose, e.remark, e.status};
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls the slot with the _data
// suffix first to fill the table for its namesake, which then runs once per row. The class has no
// data members, so no test depends on what an earlier one left behind.
class TestCsv : public QObject {
    Q_OBJECT
private slots:
    void reads_records_data();
    void reads_records();
    void refuses_malformed_files_data();
    void refuses_malformed_files();
    void written_fields_read_back_unchanged();
    void import_recognises_header_names_data();
    void import_recognises_header_names();
    void import_skips_rows_it_cannot_take();
    void import_accounts_for_every_line_data();
    void import_accounts_for_every_line();
    void nul_byte_in_a_long_file_loses_one_row_with_its_reason();
    void export_then_import_gives_the_same_entries();
    void exporters_layouts_lose_nothing_silently_data();
    void exporters_layouts_lose_nothing_silently();
    void one_time_seeds_kept_by_each_layout_data();
    void one_time_seeds_kept_by_each_layout();
    void status_words_data();
    void status_words();
    void exporters_times_kept_data();
    void exporters_times_kept();
};

void TestCsv::reads_records_data() {
    // The column names and types declared here must match the QFETCH lines of the test, since Qt
    // Test looks the values up by name at run time.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QList<int>>("lines");
    QTest::newRow("plain, LF") << QByteArray("a,b\nc,d\n") << Rows{{"a", "b"}, {"c", "d"}}
                               << QList<int>{1, 2};
    // The CR before a line feed belongs to the line break, so the second field is "b" and not
    // "b\r". The last record ends with the file.
    QTest::newRow("CRLF, no final line break")
        << QByteArray("a,b\r\nc,d") << Rows{{"a", "b"}, {"c", "d"}} << QList<int>{1, 2};
    QTest::newRow("quoted comma, doubled quote, empty quoted")
        << QByteArray("\"x,y\",\"say \"\"hi\"\"\",\"\"\n") << Rows{{"x,y", "say \"hi\"", ""}}
        << QList<int>{1};
    QTest::newRow("line break inside quotes moves the next record's line")
        << QByteArray("\"one\ntwo\",b\nc,d\n") << Rows{{"one\ntwo", "b"}, {"c", "d"}}
        << QList<int>{1, 3};
    QTest::newRow("byte-order mark and empty lines skipped")
        << QByteArray("\xEF\xBB\xBF"
                      "a\n\n\r\nb\n")
        << Rows{{"a"}, {"b"}} << QList<int>{1, 4};
    QTest::newRow("trailing comma is an empty field")
        << QByteArray("a,\n,b") << Rows{{"a", ""}, {"", "b"}} << QList<int>{1, 2};
    // A CR without a line feed is ordinary text and ends no record, and the spaces around a field
    // are part of its value.
    QTest::newRow("spaces and a lone CR kept")
        << QByteArray(" a ,b\rc\n") << Rows{{" a ", "b\rc"}} << QList<int>{1};
    QTest::newRow("UTF-8 kept") << QByteArray("gr\xC3\xBC\xC3\x9F,\xE2\x82\xAC\n")
                                << Rows{{QString::fromUtf8("gr\xC3\xBC\xC3\x9F"),
                                         QString::fromUtf8("\xE2\x82\xAC")}}
                                << QList<int>{1};
    // For the reader, an empty file is simply one with no records. It is import_entries that
    // refuses it, because it needs a header.
    QTest::newRow("empty file") << QByteArray() << Rows{} << QList<int>{};
    // fromUtf8 gets the length 3 because it would otherwise stop at the NUL and expect just "b".
    QTest::newRow("NUL byte kept, and the rest of the file with it")
        << raw("a,b\0c\nd,e\n") << Rows{{"a", QString::fromUtf8("b\0c", 3)}, {"d", "e"}}
        << QList<int>{1, 2};
}

void TestCsv::reads_records() {
    QFETCH(QByteArray, text);
    QFETCH(Rows, rows);
    QFETCH(QList<int>, lines);
    const std::vector<csv::Record> records = csv::read(text);
    QCOMPARE(fields_of(records), rows);
    QCOMPARE(lines_of(records), lines);
}

void TestCsv::refuses_malformed_files_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("why");
    const QByteArray header = "name,url,username,password,note\n";
    QTest::newRow("quote never closed: the line it opened on")
        << header + "a,b,c,\"open\nstill open\n"
        << 2 << "a quoted field is never closed";
    QTest::newRow("quote inside an unquoted field") << header + "a,b,c,d,e\na,b\"c,d,e,f\n"
                                                    << 3 << "a quote inside a field";
    QTest::newRow("text after a closing quote") << header + "a,\"b\"x,c,d,e\n"
                                                << 2 << "text after the closing quote";
    QTest::newRow("Latin-1 byte on line 3") << header + "a,b,c,d,e\nm\xFCller,b,c,d,e\n"
                                            << 3 << "not UTF-8";
    // C0 AF would spell a slash in two bytes where one is enough, a form UTF-8 forbids. It has to
    // be refused, not turned into a slash.
    QTest::newRow("overlong encoding") << header + "\xC0\xAF,b,c,d,e\n" << 2 << "not UTF-8";
    // E2 opens a sequence of three bytes, and the file ends after the second.
    QTest::newRow("truncated sequence at the end")
        << header + "a,b,c,d,\xE2\x82" << 2 << "not UTF-8";
    // The header "pass" is not taken for a password column, and without one the whole file is
    // refused instead of each row being skipped.
    QTest::newRow("no password column")
        << QByteArray("name,url,username,pass\na,b,c,d\n") << 1 << "no password column";
    QTest::newRow("no account column")
        << QByteArray("title,password\na,b\n") << 1 << "no account column";
    QTest::newRow("empty file") << QByteArray() << 1 << "no header";
    QTest::newRow("only empty lines") << QByteArray("\n\r\n\n") << 1 << "no header";
    // A NUL in the header refuses the whole file, since the column names can't be relied on. In a
    // later row it costs just that row, as the tests further down check.
    QTest::newRow("NUL byte in the header")
        << raw("account,pass\0word,note\nann,pw,x\n") << 1 << "NUL byte in the header";
}

void TestCsv::refuses_malformed_files() {
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, why);
    try {
        csv::import_entries(text);
        // Reached only when nothing was thrown. Without it, a malformed file that is accepted
        // would pass the test unnoticed.
        QFAIL("the file was accepted");
    } catch (const csv::FormatError& e) {
        QCOMPARE(e.line, line);
        // The table holds just a part of the reason, so the message may say more around it. On
        // failure the actual reason is printed.
        QVERIFY2(e.why.contains(why), qPrintable(e.why));
        QVERIFY(e.text().startsWith(QStringLiteral("line %1: ").arg(line)));
    }
}

void TestCsv::written_fields_read_back_unchanged() {
    const QStringList tricky = {"",
                                "plain",
                                "a,b",
                                "\"quoted\"",
                                "two\nlines",
                                "cr\r\nlf",
                                " padded ",
                                "\"",
                                ",",
                                "x\"y",
                                QString::fromUtf8("\xE2\x82\xAC uro")};
    // All the fields go into a single record, so a field written with wrong quoting would also
    // shift or merge its neighbours and show up in the comparison.
    const QByteArray one = csv::line(tricky);
    QVERIFY(one.endsWith("\r\n"));
    QCOMPARE(csv::line({"a", "b"}), QByteArray("a,b\r\n")); // quotes only where needed
    // The same bytes are read twice in a row to show that the record ends exactly at its own line
    // break, in spite of the breaks inside its fields, and that the second starts cleanly after
    // it.
    const std::vector<csv::Record> back = csv::read(one + one);
    // QCOMPARE leaves the test on failure, so back[0] and back[1] below are reached only when both
    // exist.
    QCOMPARE(back.size(), size_t(2));
    QCOMPARE(back[0].fields, tricky);
    QCOMPARE(back[1].fields, tricky);
}

void TestCsv::import_recognises_header_names_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("entry"); // account, password, purpose, remark, status
    // The name becomes the purpose, and the address, which has no field of its own in an entry, is
    // added to the remark as a "URL:" line after the note.
    QTest::newRow("browser: name,url,username,password,note")
        << QByteArray("name,url,username,password,note\n"
                      "example.com,https://example.com/login,alice,s3cret,work\n")
        << QStringList{"alice", "s3cret", "example.com", "work\nURL: https://example.com/login",
                       "True"};
    // With the name empty, the url becomes the purpose and is not repeated in the remark. Nothing
    // is left for the remark then, so it gets the placeholder "---".
    QTest::newRow("browser row without a name takes the url")
        << QByteArray("name,url,username,password,note\n,https://a.example,bob,pw,\n")
        << QStringList{"bob", "pw", "https://a.example", "---", "True"};
    QTest::newRow("manager: Title,Username,Password,URL,Notes in any case and order")
        << QByteArray("\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
                      "Bank,carol,\"p,w\",https://bank.example,\"two\nlines\"\n")
        << QStringList{"carol", "p,w", "Bank", "two\nlines\nURL: https://bank.example", "True"};
    // The value 123456 is no seed, so no otpauth address is built from it. It is kept as a
    // labelled line in the remark, after the comment and the group.
    QTest::newRow("login, comment, group kept, a one-time code column that holds no seed")
        << QByteArray("group,login,password,comment,totp\nx,dave,pw,hello,123456\n")
        << QStringList{"dave", "pw", "---", "hello\nGroup: x\nOne-time code: 123456", "True"};
    QTest::newRow("own export with a disabled entry")
        << QByteArray("account,password,purpose,remark,status,time\n"
                      "erin,pw,Mail,---,False,GMT+0000 2026-01-01 00:00:00\n")
        << QStringList{"erin", "pw", "Mail", "---", "False"};
    QTest::newRow("status None is imported enabled")
        << QByteArray("account,password,status\nfay,pw,None\n")
        << QStringList{"fay", "pw", "---", "---", "True"};
    // Spaces and case are ignored in the header names, but the password keeps its spaces, because
    // they may be part of it.
    QTest::newRow("password kept with its spaces")
        << QByteArray("Account , PASSWORD \ngil,  two spaces  \n")
        << QStringList{"gil", "  two spaces  ", "---", "---", "True"};
}

void TestCsv::import_recognises_header_names() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, entry);
    const csv::Import imported = csv::import_entries(text);
    QCOMPARE(imported.skipped.size(), size_t(0));
    // Checked before front() is used below, which would be undefined on an empty vector.
    QCOMPARE(imported.entries.size(), size_t(1));
    QCOMPARE(fields_of(imported.entries.front()), entry);
    QCOMPARE(imported.entries.front().line, 2);
}

void TestCsv::import_skips_rows_it_cannot_take() {
    const csv::Import imported = csv::import_entries("name,url,username,password,note\n"
                                                     "a,u,alice,pw1,\n"
                                                     "b,u,bob,,no password here\n"
                                                     "c,u,,pw3,no account here\n"
                                                     "d,u,dave,pw4\n"
                                                     "\n"
                                                     "e,u,\"erin\",pw5,n,extra\n"
                                                     "f,u,fay,pw6,\n");
    QStringList accounts;
    for (const csv::Entry& e : imported.entries)
        accounts << e.account + '@' + QString::number(e.line);
    // Each account is joined with its line, so an entry that is right but carries the wrong line
    // number fails too.
    QCOMPARE(accounts, (QStringList{"alice@2", "fay@8"}));
    QStringList skipped;
    for (const csv::Skipped& s : imported.skipped)
        skipped << QStringLiteral("%1: %2").arg(s.line).arg(s.why);
    QCOMPARE(skipped,
             (QStringList{"3: no password", "4: no account", "5: 4 fields where the header has 5",
                          "7: 6 fields where the header has 5"}));
}

void TestCsv::import_accounts_for_every_line_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QStringList>("skipped");
    const QByteArray header = "name,url,username,password,note\n";
    // The reason names the column by its position, counted from 1, and by its header name, but the
    // row is lost as a whole: ann is not imported with a shortened note.
    QTest::newRow("NUL in a note") << header + raw("a,u,ann,pw1,x\0y\nb,u,bob,pw2,\nc,u,cy,pw3,\n")
                                   << 2 << QStringList{"2: a NUL byte in column 5 (note)"};
    QTest::newRow("NUL in a password, CRLF")
        << raw("account,password\r\nann,p\0w\r\nbob,pw\r\n") << 1
        << QStringList{"2: a NUL byte in column 2 (password)"};
    QTest::newRow("NUL in a quoted field over two lines")
        << raw("account,password,remark\nann,pw,\"two\nli\0nes\"\nbob,pw2,\n") << 1
        << QStringList{"2: a NUL byte in column 3 (remark)"};
    // A lone NUL is text, so the line is not empty but a record with one field. The reason given
    // is the number of fields, not the NUL.
    QTest::newRow("a line of only a NUL byte")
        << raw("account,password\nann,pw\n\0\nbob,pw2\n") << 2
        << QStringList{"3: 1 fields where the header has 2"};
    // raw drops only the NUL that ends the literal, so the written one stays as the last byte of
    // the file.
    QTest::newRow("NUL in the last line, no final line break")
        << raw("account,password\nann,pw\nbob,\0") << 1
        << QStringList{"3: a NUL byte in column 2 (password)"};
    QTest::newRow("semicolons, a NUL and empty lines")
        << raw("account;password\n\nann;pw\0\n\r\nbob;pw2\n") << 1
        << QStringList{"3: a NUL byte in column 2 (password)"};
}

// Every line is a row read, a row skipped with its reason, part of a quoted field or empty;
// the same property the fuzz target of the reader checks.
void TestCsv::import_accounts_for_every_line() {
    QFETCH(QByteArray, text);
    QFETCH(int, entries);
    QFETCH(QStringList, skipped);
    const csv::Import imported = csv::import_entries(text);
    // Lines are counted from 1, so 0 can't be mistaken for a real line. This check covers the
    // whole text, while the ones below pin down the exact counts and reasons.
    QCOMPARE(csv_lines::first_unaccounted(text, imported), 0);
    QCOMPARE(int(imported.entries.size()), entries);
    QStringList why;
    for (const csv::Skipped& s : imported.skipped)
        why << QStringLiteral("%1: %2").arg(s.line).arg(s.why);
    QCOMPARE(why, skipped);
}

void TestCsv::nul_byte_in_a_long_file_loses_one_row_with_its_reason() {
    QByteArray text = "name,url,username,password,note\n";
    for (int row = 1; row <= 1000; ++row) {
        const QByteArray n = QByteArray::number(row);
        text += "site" + n + ",https://s" + n + ".example,user" + n + ",pw" + n + ",note " + n;
        if (row == 4)
            text += raw("\0 after");
        text += '\n';
    }
    const csv::Import imported = csv::import_entries(text);
    QCOMPARE(imported.entries.size(), size_t(999));
    QCOMPARE(imported.skipped.size(), size_t(1));
    QCOMPARE(imported.skipped.front().line, 5);
    QVERIFY2(imported.skipped.front().why.contains("NUL"),
             qPrintable(imported.skipped.front().why));
    // The last row must arrive with its right line number, which shows that reading went on past
    // the NUL and that the line count stayed correct.
    QCOMPARE(imported.entries.back().account, QStringLiteral("user1000"));
    QCOMPARE(imported.entries.back().line, 1001);
    QCOMPARE(csv_lines::first_unaccounted(text, imported), 0);
}

void TestCsv::export_then_import_gives_the_same_entries() {
    std::vector<csv::Entry> entries(3);
    entries[0].account = "alice";
    // The comma, the quote and the line break each force quoting, and the break also makes this
    // record cover two lines of the exported file.
    entries[0].password = "pa,ss\"word\n";
    entries[0].purpose = "Mail";
    entries[0].remark = "---";
    entries[0].status = "True";
    entries[0].time = "GMT+0100 2026-03-05 14:07:09";
    // The literal is split because the letter b is a hex digit and would otherwise be drawn into
    // the escape \xB6.
    entries[1].account = QString::fromUtf8("b\xC3\xB6"
                                           "b");
    entries[1].password = " x ";
    entries[1].purpose = "---";
    entries[1].remark = "a, \"b\"";
    entries[1].status = "False";
    entries[1].time = "GMT+0100 2026-03-05 14:07:10";
    // Text that looks like a spreadsheet formula must come back exactly as it was, with no
    // character added in front.
    entries[2].account = "=SUM(A1)";
    entries[2].password = "y";
    entries[2].purpose = "p";
    entries[2].remark = "r";
    entries[2].status = "True";
    const QByteArray text = csv::export_entries(entries);
    QVERIFY(text.startsWith("account,password,purpose,remark,status,time\r\n"));
    const csv::Import back = csv::import_entries(text);
    QCOMPARE(back.skipped.size(), size_t(0));
    QCOMPARE(back.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        QCOMPARE(fields_of(back.entries[i]), fields_of(entries[i]));
    // Record 0 is the header, so record 1 is the first entry. Its time is read from the exported
    // text itself because fields_of leaves the time out of the comparison above.
    QCOMPARE(csv::read(text)[1].fields.last(), entries[0].time);
}

// The header rows real exporters write, exactly, with one row each.
void TestCsv::exporters_layouts_lose_nothing_silently_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("entry"); // account, password, purpose, remark, status
    // These are the header names of columns whose contents were not carried over, in the order of
    // the file.
    QTest::addColumn<QStringList>("left_out");
    // The bare seed becomes an otpauth address labelled with purpose and account, placed after the
    // note, URL and group lines. The column "fields" is listed as left out although this row has
    // nothing in it.
    QTest::newRow("cloud manager")
        << QByteArray("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
                      "login_password,login_totp\n"
                      "Work,1,login,Mail,my notes,,0,https://mail.example,alice,pw1,JBSWY3DP\n")
        << QStringList{"alice", "pw1", "Mail",
                       "my notes\nURL: https://mail.example\nGroup: Work\n"
                       "otpauth://totp/Mail:alice?secret=JBSWY3DP&issuer=Mail",
                       "True"}
        << QStringList{"favorite", "type", "fields", "reprompt"};
    // The totp column is empty here, so it adds no line to the remark, but as a known column it is
    // not listed as left out either.
    QTest::newRow("another manager")
        << QByteArray("url,username,password,totp,extra,name,grouping,fav\n"
                      "https://shop.example,bob,pw2,,gift card 1234,Shop,Personal,0\n")
        << QStringList{"bob", "pw2", "Shop",
                       "gift card 1234\nURL: https://shop.example\nGroup: Personal", "True"}
        << QStringList{"fav"};
    QTest::newRow("browser")
        << QByteArray("name,url,username,password\nsite.example,https://site.example/,carol,pw3\n")
        << QStringList{"carol", "pw3", "site.example", "URL: https://site.example/", "True"}
        << QStringList{};
    QTest::newRow("browser row without a name")
        << QByteArray("name,url,username,password,note\n,https://a.example,dave,pw4,hi\n")
        << QStringList{"dave", "pw4", "https://a.example", "hi", "True"} << QStringList{};
    QTest::newRow("desktop manager")
        << QByteArray(
               "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\"\n"
               "\"Root/Bank\",\"Bank\",\"erin\",\"pw5\",\"https://bank.example\",\"\",\"\"\n")
        << QStringList{"erin", "pw5", "Bank", "URL: https://bank.example\nGroup: Root/Bank", "True"}
        << QStringList{};
    QTest::newRow("semicolons, Url")
        << QByteArray("Title;Username;Password;Url\nForum;fay;pw6;https://forum.example\n")
        << QStringList{"fay", "pw6", "Forum", "URL: https://forum.example", "True"}
        << QStringList{};
    // Both login columns filled: the account is the username, the email is kept beside it.
    QTest::newRow("email and username, both filled")
        << QByteArray("name,url,email,username,password,note,totp,vault\n"
                      "Mail,https://mail.example,hal@mail.example,hal,pw8,,,Personal\n")
        << QStringList{"hal", "pw8", "Mail", "email: hal@mail.example\nURL: https://mail.example",
                       "True"}
        << QStringList{"vault"};
    // An email equal to the username holds nothing new, so it adds no line and the remark stays
    // "---".
    QTest::newRow("email and username, the same")
        << QByteArray("name,email,username,password\nMail,ivy@x.example,ivy@x.example,pw9\n")
        << QStringList{"ivy@x.example", "pw9", "Mail", "---", "True"} << QStringList{};
    // With tabs as the separator, the comma in "pw,7" is ordinary text and needs no quotes.
    QTest::newRow("tabs, a comma inside a field")
        << QByteArray("account\tpassword\tpurpose\ngil\tpw,7\tChat\n")
        << QStringList{"gil", "pw,7", "Chat", "---", "True"} << QStringList{};
}

void TestCsv::exporters_layouts_lose_nothing_silently() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, entry);
    QFETCH(QStringList, left_out);
    const csv::Import imported = csv::import_entries(text);
    QCOMPARE(imported.skipped.size(), size_t(0));
    QCOMPARE(imported.entries.size(), size_t(1));
    QCOMPARE(fields_of(imported.entries.back()), entry);
    // The exact list is compared, so both a column dropped without notice and one wrongly reported
    // as dropped fail the test.
    QCOMPARE(imported.left_out, left_out);
}

// Each layout's one-time code column, as a bare seed or as an address, ends up as an address in
// the remark that gives the seed's codes (RFC 6238's SHA-1 seed: 287082 at 59 s).
void TestCsv::one_time_seeds_kept_by_each_layout_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("address");
    const QByteArray seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    const QByteArray address = "otpauth://totp/Mail:alice?secret=" + seed + "&issuer=Mail";
    QTest::newRow("login_totp, bare seed")
        << "name,login_uri,login_username,login_password,login_totp\n"
           "Mail,https://mail.example,alice,pw," +
               seed + "\n"
        << QString(address);
    // The seed must come out without its spaces and in upper case, giving the same address as the
    // bare seed above.
    QTest::newRow("totp, seed in groups of four, lower case")
        << QByteArray("url,username,password,totp,name\nhttps://mail.example,alice,pw,"
                      "gezd gnbv gy3t qojq gezd gnbv gy3t qojq,Mail\n")
        << QString(address);
    // An address is taken as it stands: its period parameter must survive instead of the address
    // being rebuilt from the seed.
    QTest::newRow("TOTP, an address")
        << "\"Title\",\"Username\",\"Password\",\"TOTP\"\n\"Mail\",\"alice\",\"pw\",\"" + address +
               "&period=30\"\n"
        << QString(address + "&period=30");
    // The address keeps its own label and issuer and is not relabelled with this row's title and
    // username.
    QTest::newRow("OTPAuth, an address with its own label")
        << "Title,URL,Username,Password,Notes,OTPAuth\nMail,https://mail.example,alice,pw,,"
           "otpauth://totp/Provider%3Aalice?secret=" +
               seed + "&issuer=Provider\n"
        << "otpauth://totp/Provider%3Aalice?secret=" + QString(seed) + "&issuer=Provider";
    // Without a purpose the label has no prefix and the issuer parameter is left out, so the
    // placeholder "---" never gets into the address.
    QTest::newRow("no purpose: the account alone is the label")
        << "username,password,otp\nalice,pw," + seed + "\n"
        << "otpauth://totp/alice?secret=" + QString(seed);
}

void TestCsv::one_time_seeds_kept_by_each_layout() {
    QFETCH(QByteArray, text);
    QFETCH(QString, address);
    const csv::Import imported = csv::import_entries(text);
    QCOMPARE(imported.entries.size(), size_t(1));
    // The one-time code column has to count as carried over, and so does every other column in
    // these layouts.
    QVERIFY2(imported.left_out.isEmpty(), qPrintable(imported.left_out.join(',')));
    const QString remark = imported.entries.front().remark;
    // The address stands on a line of its own at the end of the remark, after any URL line.
    QCOMPARE(remark.split('\n').last(), address);
    const std::optional<otp::Totp> totp = otp::of_entry(imported.entries.front().purpose, remark);
    // Must come before the dereference below, because of_entry returns an empty optional when it
    // finds no usable address.
    QVERIFY(totp);
    // With steps of 30 seconds, 59 s falls in step 1, as 59 / 30 rounds down to 1.
    QCOMPARE(otp::code(*totp, 59), QStringLiteral("287082"));
}

void TestCsv::status_words_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("status");
    // Case and surrounding spaces don't matter, so " Disabled " counts as off.
    for (const char* off : {"False", "false", "FALSE", "0", "no", "No", "disabled", " Disabled "})
        QTest::newRow(off) << QString(off) << "False";
    // The empty word needs a row name of its own, because a row without one could not be told
    // apart in the results. A blank status and "None" both leave the entry enabled.
    for (const char* on : {"True", "true", "1", "yes", "enabled", "None", ""})
        QTest::newRow(on[0] ? on : "empty") << QString(on) << "True";
}

void TestCsv::status_words() {
    QFETCH(QString, word);
    QFETCH(QString, status);
    // The word is put in quotes so that its spaces, or its being empty, reach the import as the
    // value of the field.
    const csv::Import imported =
        csv::import_entries(("account,password,status\nann,pw,\"" + word + "\"\n").toUtf8());
    QCOMPARE(imported.entries.size(), size_t(1));
    QCOMPARE(imported.entries.front().status, status);
}

// The exporter's modification time (or else its creation time) becomes the entry's time, in
// each layout's own words and format; a time that cannot be read leaves the import's time.
void TestCsv::exporters_times_kept_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("time"); // invalid: none (the time of the import)
    // Times are built in UTC so that the expected values don't depend on the time zone of the
    // machine running the test.
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    QTest::newRow("desktop manager, last modified and created")
        << QByteArray("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\","
                      "\"Icon\",\"Last Modified\",\"Created\"\n"
                      "\"Root\",\"Bank\",\"erin\",\"pw5\",\"\",\"\",\"\",\"0\","
                      "\"2021-04-05T10:20:30Z\",\"2020-01-01T00:00:00Z\"\n")
        << utc(2021, 4, 5, 10, 20, 30);
    QTest::newRow("cloud manager, revisionDate with milliseconds")
        << QByteArray("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
                      "login_password,login_totp,revisionDate\n"
                      ",0,login,Mail,,,0,,alice,pw1,,2022-11-30T08:15:00.123Z\n")
        << utc(2022, 11, 30, 8, 15, 0);
    // The time of the password change is taken, although the last use is later and the creation
    // earlier: 1610000000000 ms is 1610000000 s, or 2021-01-07 06:13:20.
    QTest::newRow("browser, milliseconds since 1970")
        << QByteArray("url,username,password,httpRealm,formActionOrigin,guid,timeCreated,"
                      "timeLastUsed,timePasswordChanged\n"
                      "https://a.example,bob,pw2,,,{1},1600000000000,1650000000000,1610000000000\n")
        << utc(2021, 1, 7, 6, 13, 20);
    // A plain number can also be in seconds. Read as milliseconds, 1700000000 would fall in
    // January 1970.
    QTest::newRow("seconds since 1970")
        << QByteArray("title,username,password,modified\nX,u,pw,1700000000\n")
        << utc(2023, 11, 14, 22, 13, 20);
    // A space may stand in place of the T, and the offset is applied: 12:20:30 at +02:00 is
    // 10:20:30 UTC.
    QTest::newRow("blank and an offset")
        << QByteArray("title,username,password,updated at\nX,u,pw,2021-04-05 12:20:30+02:00\n")
        << utc(2021, 4, 5, 10, 20, 30);
    QTest::newRow("only a creation time")
        << QByteArray("Title,Username,Password,Created\nX,u,pw,2019-02-03T04:05:06Z\n")
        << utc(2019, 2, 3, 4, 5, 6);
    // A modification time that can't be read doesn't end the search, and the creation time is used
    // instead.
    QTest::newRow("unreadable modification time, creation time given")
        << QByteArray("Title,Username,Password,Last Modified,Created\n"
                      "X,u,pw,yesterday,2019-02-03T04:05:06Z\n")
        << utc(2019, 2, 3, 4, 5, 6);
    QTest::newRow("unreadable") << QByteArray("Title,Username,Password,Last Modified\n"
                                              "X,u,pw,yesterday\n")
                                << QDateTime();
    // A date far in the future is well formed but is still treated as no time at all.
    QTest::newRow("years ahead") << QByteArray("Title,Username,Password,Last Modified\n"
                                               "X,u,pw,2999-01-01T00:00:00Z\n")
                                 << QDateTime();
    QTest::newRow("no time column")
        << QByteArray("Title,Username,Password\nX,u,pw\n") << QDateTime();
}

void TestCsv::exporters_times_kept() {
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, time);
    const csv::Import imported = csv::import_entries(text);
    QCOMPARE(imported.skipped.size(), size_t(0));
    QCOMPARE(imported.entries.size(), size_t(1));
    // The expected date goes through the same entry_time_stamp format as the entry's time, so
    // whole stamps are compared. An empty string means the file gave no usable time.
    const QString expected = time.isValid() ? entry_time_stamp(time) : QString();
    QCOMPARE(imported.entries.front().time, expected);
    // Even when its value could not be used, as with "yesterday", a time column must not be
    // reported as left out.
    for (const QString& column : imported.left_out)
        QVERIFY2(!column.contains("modified", Qt::CaseInsensitive) &&
                     !column.contains("created", Qt::CaseInsensitive) &&
                     !column.contains("revision", Qt::CaseInsensitive),
                 qPrintable(column));
    // The entry added to a vault carries that time; without one, the time of the import.
    RecordingSink sink;
    VaultDocument document = vault_ops::new_document();
    // Taken before the entry is added, so that it is a lower bound for the time of the import. The
    // stamps are compared as text, which follows time order because they run from year to second
    // after the same offset.
    const QString before = entry_time_stamp();
    // The rows are passed as pointers into imported.entries, so imported has to stay alive and
    // unchanged during the call.
    csv_exchange::add_rows(sink, document, {&imported.entries.front()});
    // The document is new and got just this one row, so the added entry is at index 0.
    const entry_codec::Entry added = entry_codec::decode(document->entries()->at(0));
    if (time.isValid())
        QCOMPARE(added.time, expected);
    else
        QVERIFY(added.time >= before && added.time <= entry_time_stamp());
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
