#include "assets/Ink.h"
#include "views/PasswordTableModel.h"

#include <QFont>
#include <QtTest>

class TestPasswordTable : public QObject {
    Q_OBJECT
private slots:
    void model_shows_everything_but_the_password();
    void filter_combinations_data();
    void filter_combinations();
};

static PasswordList sample() {
    return {{"1", "Alice", "cipher-1", "Mail", "home", "True", "GMT+0000 2026-01-01 00:00:00"},
            {"2", "bob", "cipher-2", "Bank", "---", "False", "t"},
            {"3", "carol", "cipher-3", "mail (work)", "a*b\\c", "", "t"},
            {"4", "dave", "cipher-4", "---", "---", "None", "t"}};
}

void TestPasswordTable::model_shows_everything_but_the_password() {
    PasswordTableModel model(sample());
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Enabled"));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
            QVERIFY(!model.index(r, c).data().toString().contains("cipher"));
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
    QCOMPARE(model.get_password_status(99), QStringLiteral("True"));
    QCOMPARE(model.get_password_data(2).password, QStringLiteral("cipher-3"));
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
    QTest::newRow("search and status combine") << "enabled"
                                               << "mail" << QStringList{"1"};
    QTest::newRow("regex characters are plain") << "all"
                                                << "(" << QStringList{"3"};
    QTest::newRow("star and backslash") << "all"
                                        << "a*b\\" << QStringList{"3"};
    QTest::newRow("time is not searched") << "all"
                                          << "GMT" << QStringList{};
    QTest::newRow("number is not searched") << "all"
                                            << "4" << QStringList{};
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
    for (int r = 0; r < proxy.rowCount(); ++r)
        shown << proxy.index(r, 0).data().toString();
    QCOMPARE(shown, ids);
}

QTEST_MAIN(TestPasswordTable)
#include "tst_password_table.moc"
