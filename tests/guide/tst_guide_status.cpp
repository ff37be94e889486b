// The guide's status file without a window: what is due, what a record keeps and replaces, and
// a write that cannot happen.
#include "common/TestSupport.h"
#include "guide/GuideStatus.h"
#include "vault/base/JsonText.h"
#include "vault/base/TaskError.h"

#include <QtTest>

class TestGuideStatus : public QObject {
    Q_OBJECT
private slots:
    void due_data();
    void due();
    void records_keep_other_versions_and_replace_damage();
    void a_write_that_fails_changes_nothing();
};

// The guide stops being due only through a boolean true, in completed or skipped, under the very
// version asked for. Another version's record, a flag of the wrong type or a wrong container all
// leave it due.
void TestGuideStatus::due_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("due");
    QTest::newRow("no file") << QByteArray("{}") << true;
    QTest::newRow("other version")
        << QByteArray(R"({"versions":{"7.2.2":{"completed":true}}})") << true;
    QTest::newRow("completed") << QByteArray(R"({"versions":{"7.2.3":{"completed":true}}})")
                               << false;
    QTest::newRow("skipped") << QByteArray(R"({"versions":{"7.2.3":{"skipped":true}}})") << false;
    QTest::newRow("flag as text") << QByteArray(R"({"versions":{"7.2.3":{"completed":"yes"}}})")
                                  << true;
    QTest::newRow("versions not an object") << QByteArray(R"({"versions":[1]})") << true;
    QTest::newRow("not an object") << QByteArray("[]") << true;
}

void TestGuideStatus::due() {
    QFETCH(QByteArray, status);
    QFETCH(bool, due);
    QCOMPARE(
        guide_due(json_text::parse(status.constData(), status.constData() + status.size(), 256),
                  QStringLiteral("7.2.3")),
        due);
}

void TestGuideStatus::records_keep_other_versions_and_replace_damage() {
    QTemporaryDir dir;
    const QString path = guide_status::path_in(dir.path());
    QCOMPARE(path, dir.path() + "/guide_config.json");
    // The flags are completed, then skipped. The second call has to merge into the file: 7.2.2
    // must still count as done after 7.2.3 is recorded as skipped.
    guide_status::record(path, "7.2.2", true, false);
    guide_status::record(path, "7.2.3", false, true);
    const Json status = guide_status::load(path);
    QVERIFY(!guide_due(status, "7.2.2"));
    QVERIFY(!guide_due(status, "7.2.3"));
    QCOMPARE(status["versions"]["7.2.3"]["skipped"], Json(true));
    // The mask keeps just the two read bits, so equality with the empty set means that neither the
    // group nor others may read the file.
    QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    // A damaged file cannot be loaded, and the next record starts afresh.
    write_file(path, "{\"versions\": ");
    QVERIFY_EXCEPTION_THROWN(guide_status::load(path), std::exception);
    guide_status::record(path, "7.2.3", true, false);
    QVERIFY(!guide_due(guide_status::load(path), "7.2.3"));
}

void TestGuideStatus::a_write_that_fails_changes_nothing() {
    QTemporaryDir dir;
    // The settings "folder" is a file: nothing can be written beside the status file.
    write_file(dir.filePath("settings"), "a file");
    // The path runs through a regular file, as in "settings/guide_config.json". Opening it fails
    // for root too, which a folder made read-only by its permissions would not ensure.
    const QString path = guide_status::path_in(dir.filePath("settings"));
    QVERIFY_EXCEPTION_THROWN(guide_status::record(path, "7.2.3", true, false), std::exception);
    QCOMPARE(read_file(dir.filePath("settings")), QByteArray("a file"));
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestGuideStatus)
#include "tst_guide_status.moc"
