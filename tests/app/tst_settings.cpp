// The settings file's typed members: defaults for what is missing, damaged or of another type,
// and writers that keep every other member.
#include "app/Settings.h"
#include "common/TestSupport.h"
#include "common/WindowHome.h"

#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void readers_fall_back_to_defaults_data();
    void readers_fall_back_to_defaults();
    void writers_keep_the_other_members();
};

void TestSettings::readers_fall_back_to_defaults_data() {
    QTest::addColumn<QByteArray>("config"); // config.json; "-" for no file
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("clear_clipboard");
    QTest::addColumn<int>("lock_idle_minutes");
    QTest::newRow("no file") << QByteArray("-") << "dark_blue.xml" << false << 0;
    QTest::newRow("damaged file") << QByteArray("{\"theme\": ") << "dark_blue.xml" << false << 0;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "dark_blue.xml" << false << 0;
    QTest::newRow("set") << QByteArray(R"({"theme": "light_pink.xml", "clear_clipboard": true,
                                          "lock_idle_minutes": 30})")
                         << "light_pink.xml" << true << 30;
    QTest::newRow("other types")
        << QByteArray(R"({"theme": 5, "clear_clipboard": "yes", "lock_idle_minutes": "30"})")
        << "dark_blue.xml" << false << 0;
    QTest::newRow("minutes negative")
        << QByteArray(R"({"lock_idle_minutes": -5})") << "dark_blue.xml" << false << 0;
    QTest::newRow("minutes beyond a day")
        << QByteArray(R"({"lock_idle_minutes": 1441})") << "dark_blue.xml" << false << 0;
    QTest::newRow("minutes huge") << QByteArray(R"({"lock_idle_minutes": 4294967301})")
                                  << "dark_blue.xml" << false << 0;
    QTest::newRow("minutes a fraction")
        << QByteArray(R"({"lock_idle_minutes": 5.5})") << "dark_blue.xml" << false << 0;
}

void TestSettings::readers_fall_back_to_defaults() {
    QFETCH(QByteArray, config);
    QFETCH(QString, theme);
    QFETCH(bool, clear_clipboard);
    QFETCH(int, lock_idle_minutes);
    WindowHome home;
    if (config != "-")
        write_file(home.settings_folder() + "/config.json", config);
    QCOMPARE(settings::theme(), theme);
    QCOMPARE(settings::clear_clipboard(), clear_clipboard);
    QCOMPARE(settings::lock_idle_minutes(), lock_idle_minutes);
    // The paths are read at start-up, which reports a damaged file: it is not hidden here.
    if (config == "-")
        QVERIFY(!settings::paths());
    else if (config.startsWith('{') && config.endsWith('}'))
        QVERIFY(settings::paths().has_value());
    else
        QVERIFY_EXCEPTION_THROWN(settings::paths(), TaskError);
}

void TestSettings::writers_keep_the_other_members() {
    WindowHome home;
    write_file(home.settings_folder() + "/config.json", R"({"someone_elses": [1, 2]})");
    settings::save_paths({"/v.tsp", "/k.tskey", "/k.tspem"});
    settings::save_theme("dark_red.xml");
    settings::save_clear_clipboard(true);
    settings::save_lock_idle_minutes(15);
    settings::save_column_widths(Json::array({100, 200}));
    const auto paths = settings::paths();
    QVERIFY(paths);
    QCOMPARE(paths->vault, QStringLiteral("/v.tsp"));
    QCOMPARE(paths->private_key, QStringLiteral("/k.tskey"));
    QCOMPARE(paths->public_key, QStringLiteral("/k.tspem"));
    QCOMPARE(settings::theme(), QStringLiteral("dark_red.xml"));
    QVERIFY(settings::clear_clipboard());
    QCOMPARE(settings::lock_idle_minutes(), 15);
    QCOMPARE(*settings::column_widths(), Json::array({100, 200}));
    const Json saved = *settings::read_config();
    QCOMPARE(saved["someone_elses"], Json::array({1, 2}));
    QCOMPARE(saved["path_keys2"], Json("/v.tsp"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
