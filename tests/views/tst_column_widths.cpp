/*
 * Checks how the password table's six column widths are turned into percentages, stored and
 * applied. Typed texts go through column_widths::normalised, which yields whole numbers that sum
 * to 100; to_json and usable form the way into and out of the settings, and pixels turns
 * percentages into sizes for a given viewport. The first tests call these functions directly and
 * compare the dialog's answer with theirs. The last one takes the whole path through MainUI with a
 * scripted dialog, from the menu action to the stored setting and the resized table.
 */
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"
#include "views/ColumnWidthDialog.h"

#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

using Widths = std::array<int, 6>;
// Lets QtTest carry Widths in a data column and QFETCH take it out again. The alias is needed as
// well: the comma in std::array<int, 6> would split the macro's argument in two.
Q_DECLARE_METATYPE(Widths)

class TestColumnWidths : public QObject {
    Q_OBJECT
private slots:
    void normalising_the_dialog_data();
    void normalising_the_dialog();
    void stored_settings_data();
    void stored_settings();
    void pixel_widths();
    void dialog_start_and_reset();
    void menu_stores_and_applies();
};

// QStringList::value gives an empty string past the end, so a short list fills the remaining cells
// with empty texts instead of failing.
static std::array<QString, 6> cells(const QStringList& l) {
    std::array<QString, 6> a;
    for (int i = 0; i < 6; ++i)
        a[size_t(i)] = l.value(i);
    return a;
}

// The first five widths are scaled to a share of 100 and rounded, and the last takes what is left,
// so the sum is exact. For 1, 1, 1, 1, 1, 3 the total is 8: each 1 is 12.5, rounded to the even
// 12, and the last becomes 100 - 60 = 40 rather than 37.5. A total of zero or below gives the
// defaults.
void TestColumnWidths::normalising_the_dialog_data() {
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<Widths>("stored");
    QTest::newRow("sum 8") << QStringList{"1", "1", "1", "1", "1", "3"}
                           << Widths{12, 12, 12, 12, 12, 40};
    QTest::newRow("sum 120") << QStringList{"20", "20", "20", "20", "20", "20"}
                             << Widths{17, 17, 17, 17, 17, 15};
    // 1/21 is 4.76 and becomes 5, then 9.52, 14.29, 19.05 and 23.81 become 10, 14, 19 and 24.
    // These make 72, which leaves 28 for the last.
    QTest::newRow("sum 21") << QStringList{"1", "2", "3", "4", "5", "6"}
                            << Widths{5, 10, 14, 19, 24, 28};
    QTest::newRow("all zero") << QStringList{"0", "0", "0", "0", "0", "0"}
                              << Widths{10, 17, 18, 23, 14, 18};
    QTest::newRow("negative total")
        << QStringList{"-5", "0", "0", "0", "0", "0"} << Widths{10, 17, 18, 23, 14, 18};
    // A sum of exactly 100 is kept as typed, even with a negative width among the six.
    QTest::newRow("sum 100 kept") << QStringList{"150", "-50", "0", "0", "0", "0"}
                                  << Widths{150, -50, 0, 0, 0, 0};
    QTest::newRow("blanks and sign")
        << QStringList{" +10 ", "17", "18", "23", "14", "18"} << Widths{10, 17, 18, 23, 14, 18};
    QTest::newRow("not a number counts its default")
        << QStringList{"x", "17", "18", "23", "14", "18"} << Widths{10, 17, 18, 23, 14, 18};
    // Numbers past 32 and 64 bits keep their value; scaled results that could not be stored
    // usably give the defaults.
    QTest::newRow("past 32 bits") << QStringList{"99999999999", "17", "18", "23", "14", "18"}
                                  << Widths{100, 0, 0, 0, 0, 0};
    // The total is 1, so the first width would scale to 214748364700, past what 32 bits hold; the
    // defaults come instead.
    QTest::newRow("32-bit edges, sum 1")
        << QStringList{"2147483647", "-2147483646", "0", "0", "0", "0"}
        << Widths{10, 17, 18, 23, 14, 18};
    QTest::newRow("past 64 bits")
        << QStringList{"100000000000000000000000", "100000000000000000000000", "0", "0", "0", "0"}
        << Widths{50, 50, 0, 0, 0, 0};
    // The shares are 12.5 and 87.5. Ties go to the even neighbour, down to 12 and up to 88, which
    // together still make 100.
    QTest::newRow("past 64 bits, ties to even") << QStringList{"1000000000000000000000000000000",
                                                               "7000000000000000000000000000000",
                                                               "0",
                                                               "0",
                                                               "0",
                                                               "0"}
                                                << Widths{12, 88, 0, 0, 0, 0};
    QTest::newRow("64-bit edges, sum 100")
        << QStringList{"9223372036854775807", "-9223372036854775707", "0", "0", "0", "0"}
        << Widths{10, 17, 18, 23, 14, 18};
    QTest::newRow("huge negative total")
        << QStringList{"-99999999999999999999", "17", "18", "23", "14", "18"}
        << Widths{10, 17, 18, 23, 14, 18};
    // The sum is 100 as in the row with 150 and -50, but here the single widths are too large to
    // be usable, so an exact sum alone does not keep them.
    QTest::newRow("sum 100 beyond usable sizes")
        << QStringList{"1000000", "-999900", "0", "0", "0", "0"} << Widths{10, 17, 18, 23, 14, 18};
    QTest::newRow("six times the 32-bit maximum")
        << QStringList{"2147483647", "2147483647", "2147483647",
                       "2147483647", "2147483647", "2147483647"}
        << Widths{17, 17, 17, 17, 17, 15};
}

// Runs each row twice, once through the function and once through the cells of a real dialog, so
// the two cannot drift apart. It also checks that whatever normalised yields is accepted by
// usable; otherwise a saved setting would be refused when it is loaded.
void TestColumnWidths::normalising_the_dialog() {
    QFETCH(QStringList, input);
    QFETCH(Widths, stored);
    QCOMPARE(column_widths::normalised(cells(input)), stored);
    QVERIFY(column_widths::usable(column_widths::to_json(stored)).has_value());
    QWidget parent;
    ColumnWidthDialog dialog(Json::object(), &parent);
    for (int i = 0; i < 6; ++i)
        dialog.width_table->item(i, 1)->setText(input[i]);
    QCOMPARE(dialog.get_widths_config(), column_widths::to_json(stored));
}

// Each refused row breaks one rule. The five entries add up to 100 and so do the fractions (10.5 +
// 19.5 + 70), which shows that the number of entries and whole numbers are checked apart from the
// sum.
void TestColumnWidths::stored_settings_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<bool>("usable");
    QTest::newRow("valid") << QByteArray(R"({"0":10,"1":20,"2":20,"3":20,"4":10,"5":20})") << true;
    QTest::newRow("sum 99") << QByteArray(R"({"0":10,"1":20,"2":20,"3":20,"4":10,"5":19})")
                            << false;
    QTest::newRow("five entries") << QByteArray(R"({"0":10,"1":20,"2":20,"3":30,"4":20})") << false;
    QTest::newRow("not a map") << QByteArray(R"([10,20,20,20,10,20])") << false;
    QTest::newRow("six non-numbers")
        << QByteArray(R"({"0":"a","1":"b","2":"c","3":"d","4":"e","5":"f"})") << false;
    QTest::newRow("fractions") << QByteArray(R"({"0":10.5,"1":19.5,"2":20,"3":20,"4":10,"5":20})")
                               << false;
}

void TestColumnWidths::stored_settings() {
    QFETCH(QByteArray, setting);
    QFETCH(bool, usable);
    QCOMPARE(column_widths::usable(Json::parse(setting.toStdString())).has_value(), usable);
}

// Two pixels are taken off the viewport before the share is worked out, and no column gets less
// than 50. At 300 wide, 10 percent of 298 is 29, raised to 50; at 1002, 23 percent of 1000 is 230.
// A negative share ends at 50 too, while 150 percent may go past the viewport.
void TestColumnWidths::pixel_widths() {
    QCOMPARE(column_widths::pixels({10, 17, 18, 23, 14, 18}, 300)[0], 50);   // floor 29 -> 50
    QCOMPARE(column_widths::pixels({10, 17, 18, 23, 14, 18}, 1002)[3], 230); // W = 1000
    const auto wide = column_widths::pixels({150, -50, 0, 0, 0, 0}, 1002);
    QCOMPARE(wide[0], 1500);
    QCOMPARE(wide[1], 50);
}

void TestColumnWidths::dialog_start_and_reset() {
    QWidget parent;
    ColumnWidthDialog dialog(column_widths::to_json(column_widths::dialog_start), &parent);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Column Widths"));
    QCOMPARE(dialog.width_table->item(1, 1)->text(), QStringLiteral("15"));
    QCOMPARE(dialog.width_table->item(1, 0)->text(), QStringLiteral("Account"));
    QVERIFY(!(dialog.width_table->item(1, 0)->flags() & Qt::ItemIsEditable));
    // The reset goes to layout_defaults, not back to the dialog_start values this dialog was
    // opened with.
    dialog.reset_defaults();
    QCOMPARE(dialog.get_widths_config(), column_widths::to_json(column_widths::layout_defaults));
}

void TestColumnWidths::menu_stores_and_applies() {
    QTemporaryDir home;
    // Set before the window is built, so that settings looked up under the home directory come
    // from an empty one and the user's own stay untouched.
    qputenv("HOME", home.path().toUtf8());
    ScriptedPrompts* prompts = nullptr;
    MainUI::Options options = test_window_options(prompts);
    MainUI w(options);
    w.show();
    w.display_password_list(PasswordList{{EntryId(), 1, "a", "p", "r", EntryStatus::Enabled, "t"}});
    QCOMPARE(part<QTableView>(w, "password_table")->horizontalHeader()->sectionResizeMode(0),
             QHeaderView::Interactive);
    w.set_password_table_column_widths(); // as after a resize, now that the row header is hidden
    // Kept for the later check as well. The expected width repeats the rule of pixels: the
    // viewport less 2, times the percentage, in whole numbers, and at least 50.
    const int viewport = part<QTableView>(w, "password_table")->viewport()->width();
    QCOMPARE(part<QTableView>(w, "password_table")->columnWidth(1),
             std::max((viewport - 2) * 17 / 100, 50));

    // Cancel changes nothing.
    w.set_column_widths();
    QCOMPARE(prompts->dialogs_run, QStringList{"ColumnWidthDialog"});
    QVERIFY(!w.load_column_widths_config());

    QString start_value;
    // Runs in place of the user while set_column_widths has the dialog open. It reads the start
    // value before typing, because the loop overwrites that cell. The cast relies on
    // ColumnWidthDialog being the dialog run, as the check of dialogs_run above showed.
    prompts->dialog_handlers = {[&start_value](QDialog& d) -> int {
        auto& dialog = static_cast<ColumnWidthDialog&>(d);
        start_value = dialog.width_table->item(2, 1)->text();
        const QStringList values = {"1", "1", "1", "1", "1", "3"};
        for (int i = 0; i < 6; ++i)
            dialog.width_table->item(i, 1)->setText(values[i]);
        return int(QDialog::Accepted);
    }};
    w.set_column_widths();
    QCOMPARE(start_value, QStringLiteral("20")); // the dialog's start values when nothing is stored
    // The normalised widths are stored, not the typed 1, 1, 1, 1, 1, 3, and column 0 is then sized
    // from its 12 percent without a restart.
    QCOMPARE(*w.load_column_widths_config(), column_widths::to_json({12, 12, 12, 12, 12, 40}));
    QCOMPARE(part<QTableView>(w, "password_table")->columnWidth(0),
             std::max((viewport - 2) * 12 / 100, 50));
    QVERIFY(part<QTextEdit>(w, "log_text")
                ->toPlainText()
                .contains("Column width settings saved and applied"));
}

// Widgets need a full QApplication, unlike the worker tests, which do without a GUI.
QTEST_MAIN(TestColumnWidths)
#include "tst_column_widths.moc"
