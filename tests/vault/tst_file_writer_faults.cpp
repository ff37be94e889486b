// The writer against failures no real file system gives on demand, made through its seam for
// faults: what it reports must agree with what is on disk.
#include "common/TestSupport.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/storage/FileWriter.h"

#include <QtTest>
#include <cerrno>

namespace fw = file_writer;

// Each hook in fw::Faults stands in front of one step of the write. The rename and folder_sync
// hooks return an errno value to make that step fail, or 0 to let it go ahead. The writer receives
// a pointer, so the Faults object must outlive the call.
class TestFileWriterFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void report_agrees_with_the_disk_data();
    void report_agrees_with_the_disk();
    void a_read_back_cut_short_fails_data();
    void a_read_back_cut_short_fails();
    void key_pair_takes_its_place_whole_or_not_at_all_data();
    void key_pair_takes_its_place_whole_or_not_at_all();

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
    // Decides where the message is expected: in the thrown error when false, in Written::warning
    // when true.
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
    // Notes each call and fails each time, so a step that was tried again would show up in the
    // count below.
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
        // The empty first value leaves the choice for existing files at its default, which
        // replaces them.
        written = fw::write_file(target, "new content", {{}, false, &faults});
    });
    // Exactly one call shows that the faulty step was really reached, and that it was not
    // repeated.
    QCOMPARE(asked.size(), 1);
    if (replaced) {
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(read_file(target), QByteArray("new content"));
        QVERIFY2(written.warning.contains(words), qPrintable(written.warning));
        QVERIFY2(written.warning.contains(target), qPrintable(written.warning));
        // The length of "new content", so the result describes the new file even when a warning
        // comes with it.
        QCOMPARE(written.size, qint64(11));
    } else {
        QVERIFY2(failure.contains(words), qPrintable(failure));
        QCOMPARE(read_file(target), QByteArray("old content"));
    }
    QCOMPARE(names_in(dir->path()), QStringList{"v.tsp"}); // no copy left behind
}

void TestFileWriterFaults::a_read_back_cut_short_fails_data() {
    QTest::addColumn<bool>("whole"); // compared byte for byte, or by digest when appended
    QTest::addColumn<int>("size");
    // The offset at which the read-back is made to stop, always below the size of the content.
    QTest::addColumn<int>("end");
    QTest::newRow("whole, nothing read") << true << 5000 << 0;
    QTest::newRow("whole, one byte short") << true << 5000 << 4999;
    // The read stops after 1 MiB of 3000000 bytes, so the shortfall shows only after a good deal
    // of matching data.
    QTest::newRow("whole, past the first piece") << true << 3000000 << 1048576;
    QTest::newRow("appended, one byte short") << false << 5000 << 4999;
}

// The copy's read-back compares what it read: one that ends early has not seen the rest.
void TestFileWriterFaults::a_read_back_cut_short_fails() {
    QFETCH(bool, whole);
    QFETCH(int, size);
    QFETCH(int, end);
    const QString target = dir->filePath("v.tsp");
    fw::write_file(target, "old content");
    fw::Faults faults;
    faults.read_back_end = [&](const QString&) { return qint64(end); };
    // Every byte is the same and the part that is read back matches, so only a check of the length
    // read, or of the digest over all of it, can notice the missing end.
    const QByteArray content(size, 'n');
    const QString error = error_of([&] {
        if (whole) {
            fw::write_file(target, content, {{}, false, &faults});
        } else {
            // Two appends of 2500 bytes each: the writer does not get the content in one piece
            // here, and the check takes place by the time commit() returns.
            fw::PendingFile file(target, {{}, false, &faults});
            file.append(content.left(size / 2));
            file.append(content.mid(size / 2));
            file.commit();
        }
    });
    QVERIFY2(error.contains("the copy on disk differs from what was written"), qPrintable(error));
    // The comparison has to come before the rename, otherwise the old content would already be
    // gone when the difference is found.
    QCOMPARE(read_file(target), QByteArray("old content"));
    QCOMPARE(names_in(dir->path()), QStringList{"v.tsp"});
}

void TestFileWriterFaults::key_pair_takes_its_place_whole_or_not_at_all_data() {
    QTest::addColumn<bool>("old_pair");
    QTest::addColumn<bool>("force");
    // "fail" makes the rename return an error, "appears" puts another file in the way, and an
    // empty text lets it go ahead.
    QTest::addColumn<QString>("at_public"); // what happens when the public key's turn comes
    // Empty when the generation is expected to succeed; the test chooses its checks by this.
    QTest::addColumn<QString>("words");
    QTest::newRow("--force over a pair, the public key's rename fails") << true << true << "fail"
                                                                        << "Input/output error";
    QTest::newRow("--force, a new pair, the public key's rename fails") << false << true << "fail"
                                                                        << "Input/output error";
    QTest::newRow("a new pair, another program makes the public key first")
        << false << false << "appears"
        << "already exists";
    QTest::newRow("--force over a pair, both in place") << true << true << ""
                                                        << "";
    QTest::newRow("a new pair, both in place") << false << false << ""
                                               << "";
}

void TestFileWriterFaults::key_pair_takes_its_place_whole_or_not_at_all() {
    QFETCH(bool, old_pair);
    QFETCH(bool, force);
    QFETCH(QString, at_public);
    QFETCH(QString, words);
    const QString pri = dir->filePath("k.tskey"), pub = dir->filePath("k.tspem");
    if (old_pair) {
        fw::write_file(pri, "old private");
        fw::write_file(pub, "old public");
    }
    fw::Faults faults;
    faults.rename = [&](const QString& target) {
        // The hook is given the resolved path, so the public key's path is resolved too before
        // comparing. The private key's rename passes untouched, and the fault strikes when one
        // half is already in place.
        if (target != fw::real_target(pub))
            return 0;
        if (at_public == "appears")
            fw::write_file(pub, "someone else's", {fw::Existing::Refuse});
        return at_public == "fail" ? EIO : 0;
    };
    const QString error = error_of([&] {
        keyfiles::generate_key_files(1024, pri, pub, QString(), {1024, 1, 1},
                                     force ? fw::Existing::Replace : fw::Existing::Refuse, &faults);
    });
    QStringList names = names_in(dir->path());
    names.sort();
    if (words.isEmpty()) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A matching pair: the public key is the private key's own.
        const auto key = keyfiles::decode_private_key(read_file(pri),
                                                      keyfiles::protecting_passphrase(QString()));
        // Deriving the public key from the private one shows that the two belong together; names
        // alone would not reveal a new private key beside an old public one.
        QCOMPARE(read_file(pub), keyfiles::public_key_pem(*key));
        QCOMPARE(names, (QStringList{"k.tskey", "k.tspem"}));
        return;
    }
    QVERIFY2(error.contains(words), qPrintable(error));
    if (old_pair) {
        // The private key had already been replaced when the public key failed, so its old content
        // must have been restored.
        QCOMPARE(read_file(pri), QByteArray("old private"));
        QCOMPARE(read_file(pub), QByteArray("old public"));
        QVERIFY2(error.contains(pri + " was put back as it was"), qPrintable(error));
    } else {
        QVERIFY(!QFileInfo::exists(pri));
        // Undoing the failed pair may remove only what this call made, so the other program's
        // public key has to survive.
        if (at_public == "appears")
            QCOMPARE(read_file(pub), QByteArray("someone else's"));
    }
    // Nothing else: no copy left behind, no key alone.
    const QStringList left = old_pair                 ? QStringList{"k.tskey", "k.tspem"}
                             : at_public == "appears" ? QStringList{"k.tspem"}
                                                      : QStringList{};
    QCOMPARE(names, left);
}

QTEST_MAIN(TestFileWriterFaults)
#include "tst_file_writer_faults.moc"
