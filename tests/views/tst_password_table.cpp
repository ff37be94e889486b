/*
 * Checks what the password table displays and what its filter finds, without opening a window.
 * Small hand-made lists go into the model, whose cells are read by row, column and role, and a
 * proxy on top narrows the rows by status and search text. The cases for filtering and for
 * one-time code addresses come from data slots, and each case builds its own model and proxy, so
 * no state carries over. Searches are expected to match purposes and remarks as displayed, which
 * is why a seed hidden from the cells cannot be found either.
 */
#include "assets/Ink.h"
#include "vault/exchange/OneTimeCode.h"
#include "views/PasswordTableModel.h"

#include <QFont>
#include <QtTest>

class TestPasswordTable : public QObject {
    Q_OBJECT
private slots:
    void model_shows_everything_but_the_password();
    void filter_combinations_data();
    void filter_combinations();
    void one_time_seeds_never_show_data();
    void one_time_seeds_never_show();
    void time_shows_date_and_time_first();
};

// The entries are chosen for the filter cases: only the first is Enabled, only the second is
// Disabled, and the third holds the bracket, star and backslash that a pattern search would
// misread.
static PasswordList sample() {
    return {{EntryId(), 1, "Alice", "Mail", "home", EntryStatus::Enabled,
             "GMT+0000 2026-01-01 00:00:00"},
            {EntryId(), 2, "bob", "Bank", "---", EntryStatus::Disabled, "t"},
            {EntryId(), 3, "carol", "mail (work)", "a*b\\c", EntryStatus::None, "t"},
            {EntryId(), 4, "dave", "---", "---", EntryStatus::None, "t"}};
}

void TestPasswordTable::model_shows_everything_but_the_password() {
    PasswordTableModel model(sample());
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Enabled"));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QCOMPARE(model.index(1, 0).data(Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(model.index(1, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // Grey, in the shade that reads on the current background.
    QCOMPARE(model.index(1, 2).data(Qt::ForegroundRole).value<QColor>(),
             ink::colour(ink::Use::DisabledRow));
    QVERIFY(model.index(1, 2).data(Qt::FontRole).value<QFont>().strikeOut());
    QVERIFY(!model.index(0, 2).data(Qt::ForegroundRole).isValid());
    QVERIFY(!model.index(3, 2).data(Qt::FontRole).isValid()); // "None" is drawn normally
    QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
    // Row 99 lies beyond the four entries and must answer Enabled rather than fail.
    QCOMPARE(model.get_password_status(99), EntryStatus::Enabled);
    // The argument is a row counted from zero, not the entry's number, so 2 gives the third entry.
    QCOMPARE(model.get_password_data(2).account, QStringLiteral("carol"));
}

void TestPasswordTable::filter_combinations_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("all") << "all"
                         << "" << QStringList{"1", "2", "3", "4"};
    QTest::newRow("enabled is the proxy's start") << "enabled"
                                                  << "" << QStringList{"1"};
    QTest::newRow("disabled") << "disabled"
                              << "" << QStringList{"2"};
    QTest::newRow("capitals find lower case") << "all"
                                              << "MAIL" << QStringList{"1", "3"};
    // Entry 3 also matches "mail" but has status None, so the status filter drops it.
    QTest::newRow("search and status combine") << "enabled"
                                               << "mail" << QStringList{"1"};
    QTest::newRow("regex characters are plain") << "all"
                                                << "(" << QStringList{"3"};
    // The C++ literal stands for a*b and one backslash, found as plain text in entry 3's remark;
    // as a regular expression it would be invalid.
    QTest::newRow("star and backslash") << "all"
                                        << "a*b\\" << QStringList{"3"};
    QTest::newRow("time is not searched") << "all"
                                          << "GMT" << QStringList{};
    QTest::newRow("number is not searched") << "all"
                                            << "4" << QStringList{};
    // The search text is not trimmed: the leading blank must match too, and entry 1's "home" has
    // none before it.
    QTest::newRow("blank is kept") << "all"
                                   << " home" << QStringList{};
}

void TestPasswordTable::filter_combinations() {
    QFETCH(QString, status);
    QFETCH(QString, search);
    QFETCH(QStringList, ids);
    PasswordTableModel model(sample());
    PasswordFilterProxyModel proxy;
    QCOMPARE(proxy.status_filter, QStringLiteral("enabled"));
    proxy.setSourceModel(&model);
    proxy.set_status_filter(status);
    proxy.set_search_text(search);
    QStringList shown;
    // Column 0 holds the entry number, so the comparison covers both which rows pass and their
    // order.
    for (int r = 0; r < proxy.rowCount(); ++r)
        shown << proxy.index(r, 0).data().toString();
    QCOMPARE(shown, ids);
}

// An entry with a one-time code says so in the list, with the address's label; the seed and
// the rest of the address are never shown, nor found by a search.
void TestPasswordTable::one_time_seeds_never_show_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("address alone")
        << "otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example"
        << "[One-time code: Example:alice]";
    // A scheme in capitals is recognised, %20 in the label becomes a blank, and the ordinary URL
    // and line breaks stay as they were.
    QTest::newRow("among other lines")
        << "my notes\nURL: https://a.example\nOTPAUTH://TOTP/Shop%20One:bob?secret=JBFHX9CSUMMI2IFV"
        << "my notes\nURL: https://a.example\n[One-time code: Shop One:bob]";
    // The address ends at the first blank, so the words after it are kept.
    QTest::newRow("no label, text after it")
        << "code otpauth://totp/?secret=JBFHX9CSUMMI2IFV then more"
        << "code [One-time code] then more";
    QTest::newRow("counter-based, two of them")
        << "otpauth://hotp/A?secret=JBFHX9CSUMMI2IFV&counter=1 "
           "otpauth://totp/B?secret=JBFHX9CSUMMI2IFV"
        << "[One-time code: A] [One-time code: B]";
    QTest::newRow("no address") << "secret=JBFHX9CSUMMI2IFV is just text"
                                << "secret=JBFHX9CSUMMI2IFV is just text";
}

void TestPasswordTable::one_time_seeds_never_show() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(otp::without_seeds(stored), shown);
    PasswordTableModel model({{EntryId(), 1, "alice", stored, stored, EntryStatus::Enabled, "t"}});
    QCOMPARE(model.index(0, 2).data().toString(), shown); // purpose
    QCOMPARE(model.index(0, 3).data().toString(), shown); // remarks
    const bool has_address = stored.contains("otpauth", Qt::CaseInsensitive);
    PasswordFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.set_status_filter("all");
    proxy.set_search_text("JBSWY3DP");
    // With an address the seed is gone from both cells, so nothing matches; in the row without one
    // the same characters are plain text and stay searchable.
    QCOMPARE(proxy.rowCount(), has_address ? 0 : 1);
    proxy.set_search_text(has_address ? "one-time code" : "just");
    QCOMPARE(proxy.rowCount(), 1);
}

// A narrow Time column cut at its end still shows the date and time.
void TestPasswordTable::time_shows_date_and_time_first() {
    PasswordTableModel model(
        {{EntryId(), 1, "a", "p", "r", EntryStatus::Enabled, "GMT+0800 2024-03-05 14:07:09"},
         {EntryId(), 2, "b", "p", "r", EntryStatus::Enabled, "old"}});
    // The zone moves behind the date and time, and the hour stays 14: the text is rearranged, not
    // converted.
    QCOMPARE(model.index(0, 5).data().toString(), QStringLiteral("2024-03-05 14:07:09 GMT+0800"));
    // Text without that layout is passed through unchanged.
    QCOMPARE(model.index(1, 5).data().toString(), QStringLiteral("old"));
}

QTEST_MAIN(TestPasswordTable)
#include "tst_password_table.moc"
