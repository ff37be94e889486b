// The settings file the window, the command line and the vault writes share.
#include "common/TestSupport.h"
#include "vault/settings/SettingsFile.h"
#include "vault/storage/Versions.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

class TestSettingsFile : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> home;

    QString folder() const { return home->path() + "/.config/tessarin"; }
    QString file() const { return folder() + "/config.json"; }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        qputenv("HOME", home->path().toUtf8());
    }

    // The one path: config.json in the settings folder, which the first use makes for the
    // owner alone.
    void the_file_is_in_the_owners_settings_folder() {
        QCOMPARE(settings::get_config_path(), file());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QVERIFY(!settings::read_config());
        QCOMPARE(settings::versions_kept(), versions::default_kept);
    }

    // A writer changes its own member and leaves every other one as it was read: the members
    // and their order, and numbers as they were typed.
    void a_write_keeps_what_it_does_not_know_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("missing file") << QByteArray("-") << QByteArray(R"({
    "versions_kept": 3
})");
        QTest::newRow("members of others")
            << QByteArray(R"({"zeta": 1.0e5, "alpha": [0.10, 1]})") << QByteArray(R"({
    "zeta": 1.0e5,
    "alpha": [
        0.10,
        1
    ],
    "versions_kept": 3
})");
        QTest::newRow("replaced in its place")
            << QByteArray(R"({"theme": "x", "versions_kept": 9, "z": 12345678901234567890123})")
            << QByteArray(R"({
    "theme": "x",
    "versions_kept": 3,
    "z": 12345678901234567890123
})");
        QTest::newRow("damaged file") << QByteArray("{versions") << QByteArray(R"({
    "versions_kept": 3
})");
    }
    void a_write_keeps_what_it_does_not_know() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (before != "-") {
            QDir().mkpath(folder());
            write_file(file(), before);
            QVERIFY(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadOther));
        }
        settings::save_versions_kept(3);
        QCOMPARE(read_file(file()), after);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(file()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(settings::versions_kept(), 3);
        // What another member's writer then reads is the same file.
        settings::update_config([](Json& o) { o["theme"] = "y"; });
        const auto config = settings::read_config();
        QVERIFY(config);
        QCOMPARE(settings::text_member(*config, "theme"), QStringLiteral("y"));
        QCOMPARE(settings::versions_kept(), 3);
    }

    // A file the reader cannot take is an error for read_config and the default for the typed
    // readers.
    void a_file_it_cannot_take_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("damaged") << QByteArray("{\"versions_kept\": ");
        QTest::newRow("not an object") << QByteArray("[5]");
        QTest::newRow("nested too deep") << QByteArray(300, '[') + QByteArray(300, ']');
    }
    void a_file_it_cannot_take() {
        QFETCH(QByteArray, config);
        QDir().mkpath(folder());
        write_file(file(), config);
        QVERIFY(!error_of([] { settings::read_config(); }).isEmpty());
        QVERIFY(!settings::member("versions_kept"));
        QCOMPARE(settings::versions_kept(), versions::default_kept);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
