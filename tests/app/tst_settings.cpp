// The settings file's typed members: defaults for what is missing, damaged or of another type,
// and writers that keep every other member.
#include "app/Settings.h"
#include "common/TestSupport.h"
#include "common/WindowHome.h"
#include "vault/settings/SettingsFolder.h"

#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void readers_fall_back_to_defaults_data();
    void readers_fall_back_to_defaults();
    void writers_keep_the_other_members();
    void the_earlier_folder_moves_once_data();
    void the_earlier_folder_moves_once();
    void the_configuration_folder_follows_xdg();
    void a_remembered_key_passphrase_is_a_path_only();
};

// Each row gives the raw file and the three values the readers must return for it. A member that
// is missing or unusable yields its own default: dark_blue.xml, false or 0.
void TestSettings::readers_fall_back_to_defaults_data() {
    QTest::addColumn<QByteArray>("config"); // config.json; "-" for no file
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("clear_clipboard");
    QTest::addColumn<int>("lock_idle_minutes");
    QTest::newRow("no file") << QByteArray("-") << "dark_blue.xml" << false << 0;
    // The text breaks off after the colon, so it cannot be parsed at all; the next row parses, but
    // its top level is an array without members.
    QTest::newRow("damaged file") << QByteArray("{\"theme\": ") << "dark_blue.xml" << false << 0;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "dark_blue.xml" << false << 0;
    QTest::newRow("set") << QByteArray(R"({"theme": "light_pink.xml", "clear_clipboard": true,
                                          "lock_idle_minutes": 30})")
                         << "light_pink.xml" << true << 30;
    // Nothing is converted: the string "30" does not become 30 minutes, nor "yes" true.
    QTest::newRow("other types")
        << QByteArray(R"({"theme": 5, "clear_clipboard": "yes", "lock_idle_minutes": "30"})")
        << "dark_blue.xml" << false << 0;
    QTest::newRow("minutes negative")
        << QByteArray(R"({"lock_idle_minutes": -5})") << "dark_blue.xml" << false << 0;
    // A day has 24 * 60 = 1440 minutes, so this is the first value past it. It falls back to 0 and
    // is not cut down to 1440.
    QTest::newRow("minutes beyond a day")
        << QByteArray(R"({"lock_idle_minutes": 1441})") << "dark_blue.xml" << false << 0;
    // 4294967301 is 2^32 + 5: cut to 32 bits it would pass as 5 minutes, so the range has to be
    // checked before narrowing.
    QTest::newRow("minutes huge") << QByteArray(R"({"lock_idle_minutes": 4294967301})")
                                  << "dark_blue.xml" << false << 0;
    // A fraction is neither rounded nor cut to 5.
    QTest::newRow("minutes a fraction")
        << QByteArray(R"({"lock_idle_minutes": 5.5})") << "dark_blue.xml" << false << 0;
}

// The single-value readers return defaults even for a damaged file, while paths() tells three
// cases apart: no value without a file, a value for any JSON object, and a TaskError for the rest.
// The damaged row starts with a brace but does not end with one, so it falls under the error.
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

// Every writer works on the same config.json, one after another, so a writer that saved only its
// own member would wipe out the earlier ones. The member someone_elses is known to none of them
// and must survive all five.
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
    // The raw file is read as well, since the typed readers could not show a lost foreign member
    // or a changed member name such as path_keys2, which holds the vault path.
    const Json saved = *settings::read_config();
    QCOMPARE(saved["someone_elses"], Json::array({1, 2}));
    QCOMPARE(saved["path_keys2"], Json("/v.tsp"));
}

void TestSettings::the_earlier_folder_moves_once_data() {
    QTest::addColumn<bool>("new_there");     // the new folder exists already
    QTest::addColumn<bool>("config_a_file"); // ~/.config is a file: no move is possible
    QTest::addColumn<QString>("theme");      // the theme read afterwards
    QTest::newRow("only the earlier folder") << false << false << "light_pink.xml";
    QTest::newRow("both folders") << true << false << "dark_red.xml";
    QTest::newRow("the move fails") << false << true << "light_pink.xml";
}

// move_earlier() returns a message when it moved the folder or failed to, and nothing when there
// was nothing to do. The theme read afterwards shows which folder is in use: light_pink.xml comes
// from the earlier one, dark_red.xml from the new one.
void TestSettings::the_earlier_folder_moves_once() {
    QFETCH(bool, new_there);
    QFETCH(bool, config_a_file);
    QFETCH(QString, theme);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    // With this unset, the wanted folder is the one below ~/.config.
    qunsetenv("XDG_CONFIG_HOME");
    const QString earlier = home.path() + "/5e8a71c2d94b06f3a1c7e2b980d4f615";
    const QString wanted = home.path() + "/.config/tessarin";
    QDir().mkpath(earlier);
    write_file(earlier + "/config.json", R"({"theme": "light_pink.xml"})");
    // A second file shows that the folder's whole content moves, not just config.json.
    write_file(earlier + "/guide_config.json", "{}");
    if (new_there) {
        QDir().mkpath(wanted);
        write_file(wanted + "/config.json", R"({"theme": "dark_red.xml"})");
    }
    // No folder can be made below a plain file, so the move must fail.
    if (config_a_file)
        write_file(home.path() + "/.config", "not a folder");
    const auto said = settings_folder::move_earlier();
    QCOMPARE(settings::theme(), theme);
    if (new_there) {
        // An existing new folder wins: nothing is merged or overwritten, and the earlier folder
        // stays as it was.
        QVERIFY(!said);
        QVERIFY(QFileInfo::exists(earlier + "/config.json"));
        return;
    }
    QVERIFY(said);
    if (config_a_file) {
        QVERIFY(said->contains("could not be moved"));
        // After a failed move the earlier folder stays the current one, so the settings are not
        // lost.
        QCOMPARE(settings_folder::current(), earlier);
        // Writes go where the settings are read from.
        settings::save_theme("dark_blue.xml");
        QCOMPARE(settings::theme(), QStringLiteral("dark_blue.xml"));
        QVERIFY(read_file(earlier + "/config.json").contains("dark_blue.xml"));
        return;
    }
    QCOMPARE(*said, "Settings moved from " + earlier + " to " + wanted);
    QVERIFY(!QFileInfo::exists(earlier));
    QCOMPARE(names_in(wanted), (QStringList{"config.json", "guide_config.json"}));
    QCOMPARE(settings_folder::current(), wanted);
    // Once only: nothing is left to move.
    QVERIFY(!settings_folder::move_earlier());
}

void TestSettings::the_configuration_folder_follows_xdg() {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/cfg").toUtf8());
    QCOMPARE(settings_folder::preferred(), home.path() + "/cfg/tessarin");
    // The cfg folder does not exist yet, so saving has to create the whole path.
    settings::save_theme("dark_red.xml");
    QVERIFY(QFileInfo::exists(home.path() + "/cfg/tessarin/config.json"));
    // A relative value is not a place: the default one is used.
    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    QCOMPARE(settings_folder::preferred(), home.path() + "/.config/tessarin");
    // Keeps the relative value from reaching the tests that run after this one.
    qunsetenv("XDG_CONFIG_HOME");
}

// The list holds the paths of keys that need a passphrase. Saving true adds a path and saving
// false takes it out: own and other go in, other comes out, and only /k/own.tskey is left.
void TestSettings::a_remembered_key_passphrase_is_a_path_only() {
    WindowHome home;
    write_file(home.settings_folder() + "/config.json", R"({"theme": "dark_red.xml"})");
    QVERIFY(!settings::key_needs_passphrase("/k/own.tskey"));
    settings::save_key_needs_passphrase("/k/own.tskey", true);
    settings::save_key_needs_passphrase("/k/other.tskey", true);
    settings::save_key_needs_passphrase("/k/other.tskey", false);
    QVERIFY(settings::key_needs_passphrase("/k/own.tskey"));
    QVERIFY(!settings::key_needs_passphrase("/k/other.tskey"));
    const Json saved = *settings::read_config();
    QCOMPARE(saved["keys_with_passphrase"], Json::array({"/k/own.tskey"}));
    QCOMPARE(saved["theme"], Json("dark_red.xml"));
}

// Runs with a core application only, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
