// The writer against failures no real file system gives on demand, made through its seam for
// faults: what it reports must agree with what is on disk.
#include "common/TestSupport.h"
#include "vault/FileWriter.h"

#include <QtTest>
#include <cerrno>

namespace fw = file_writer;

class TestFileWriterFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void report_agrees_with_the_disk_data();
    void report_agrees_with_the_disk();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestFileWriterFaults::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestFileWriterFaults::report_agrees_with_the_disk_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("replaced"); // the new content took the old one's place
    QTest::addColumn<QString>("words");
    // Before the rename the old file stays and the write fails; after it the new file is there
    // and the write succeeds with a warning that it may not yet be on disk.
    QTest::newRow("rename fails") << "rename" << EIO << false << "Input/output error";
    QTest::newRow("rename finds no room") << "rename" << ENOSPC << false << "No space left";
    QTest::newRow("folder flush fails after the rename")
        << "folder_sync" << EIO << true << "could not confirm that it is on disk";
    QTest::newRow("folder flush finds no room after the rename")
        << "folder_sync" << ENOSPC << true << "No space left";
}

void TestFileWriterFaults::report_agrees_with_the_disk() {
    QFETCH(QString, step);
    QFETCH(int, error);
    QFETCH(bool, replaced);
    QFETCH(QString, words);
    const QString target = dir->filePath("v.tsp");
    fw::write_file(target, "old content");
    fw::Faults faults;
    QStringList asked;
    const auto fault = [&](const QString& path) {
        asked << path;
        return error;
    };
    if (step == "rename")
        faults.rename = fault;
    else
        faults.folder_sync = fault;

    fw::Written written;
    const QString failure = error_of([&] {
        written = fw::write_file(target, "new content", {{}, false, &faults});
    });
    QCOMPARE(asked.size(), 1);
    if (replaced) {
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(read_file(target), QByteArray("new content"));
        QVERIFY2(written.warning.contains(words), qPrintable(written.warning));
        QVERIFY2(written.warning.contains(target), qPrintable(written.warning));
        QCOMPARE(written.size, qint64(11));
    } else {
        QVERIFY2(failure.contains(words), qPrintable(failure));
        QCOMPARE(read_file(target), QByteArray("old content"));
    }
    QCOMPARE(names_in(dir->path()), QStringList{"v.tsp"}); // no copy left behind
}

QTEST_MAIN(TestFileWriterFaults)
#include "tst_file_writer_faults.moc"
