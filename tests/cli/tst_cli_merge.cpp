// tessarin-cli merge as the built program: a copy merged again under another file name, an
// entry a copy holds twice, and files given as copies that are not vaults.
#include "cli/CliRun.h"
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"

#include <QtTest>
#include <botan/pk_keys.h>

namespace {

using cli_run::add;
using cli_run::cli;
using cli_run::keys;

// A vault of "account|purpose|remark|password" rows, written through the core.
void write_vault(const QString& path, const QStringList& rows) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, path, test_keys::default_public());
    for (const QString& row : rows) {
        // The parts are account, purpose, remark, password, while `add_password` takes the
        // password second, hence f[3] before f[1]. A row needs all three bars, or the indexes run
        // past the list.
        const QStringList f = row.split('|');
        vault_ops::add_password(sink, sink.document, f[0], f[3], f[1], f[2]);
    }
    vault_file::write_password(sink, sink.document, path, test_keys::default_public());
}

// The remarks of a vault's entries, in order.
QStringList remarks_in(const QString& vault) {
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList remarks;
    for (const StoredEntry& entry : *sink.document->entries())
        remarks << vault_ops::member_text(entry, "rem");
    return remarks;
}

} // namespace

// Both tests compare the vault's bytes before and after, which shows that a merge with nothing to
// add, or with a copy it refuses, leaves the file as it was.
class TestCliMerge : public QObject {
    Q_OBJECT
private slots:
    void init();
    void a_copy_merged_again_under_another_name_adds_nothing_data();
    void a_copy_merged_again_under_another_name_adds_nothing();
    void files_that_are_not_vault_copies_are_refused_data();
    void files_that_are_not_vault_copies_are_refused();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
};

// Only picks the path; the tests write the vault themselves, each with the entries it needs.
void TestCliMerge::init() {
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
}

void TestCliMerge::a_copy_merged_again_under_another_name_adds_nothing_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("again");
    QTest::newRow("copied") << "O.tsp"
                            << "O-copy.tsp";
    QTest::newRow("a sync tool's conflict copy") << "O.tsp"
                                                 << "O (conflicted copy 2026-01-02).tsp";
    // Here the first name already has parentheses with a `from` in them, so recognising an entry
    // must not rest on such a name.
    QTest::newRow("a name that looks like a mark") << "x (from y, z).tsp"
                                                   << "plain.tsp";
}

void TestCliMerge::a_copy_merged_again_under_another_name_adds_nothing() {
    QFETCH(QString, first);
    QFETCH(QString, again);
    write_vault(vault, {"alice|Mail|---|a1", "bob|Bank|---|old"});
    // bob's password changed there; carol is there twice, the same entry.
    const QString copy = dir->filePath(first);
    // The new password makes bob a different entry, so he is added beside the old one, while the
    // two equal carols go in once: 2 entries merged out of 3.
    write_vault(copy, {"bob|Bank|---|new", "carol|Shop|note|c1", "carol|Shop|note|c1"});
    const ProgramRun merged =
        cli(QStringList{"merge", "--stdin", "--from", copy} + keys(vault), "\n");
    QVERIFY2(merged.code == 0, qPrintable(merged.err));
    QVERIFY2(merged.out.contains("Merged 2 entries from " + copy), qPrintable(merged.out));
    QCOMPARE(accounts_in_vault(vault), (QStringList{"alice", "bob", "bob", "carol"}));
    const QByteArray once = read_file(vault);

    QVERIFY(QFile::copy(copy, dir->filePath(again)));
    const ProgramRun twice =
        cli(QStringList{"merge", "--stdin", "--from", dir->filePath(again)} + keys(vault), "\n");
    QVERIFY2(twice.code == 0, qPrintable(twice.err));
    QVERIFY2(twice.out.contains("To add from " + again + ": 0"), qPrintable(twice.out));
    // Counts the entries of the copy, not of the vault: bob and both carols.
    QVERIFY2(twice.out.contains("Already present: 3"), qPrintable(twice.out));
    QVERIFY2(twice.out.contains("Nothing to add"), qPrintable(twice.out));
    QCOMPARE(read_file(vault), once);
    // A merge that adds nothing must not note in a remark which file it read.
    QVERIFY(!remarks_in(vault).join('\n').contains(again));
}

// A row fills either `document`, which the test seals so that it opens with the right key and only
// its contents are wrong, or `raw`, which becomes the file itself. With both empty the file is
// empty.
void TestCliMerge::files_that_are_not_vault_copies_are_refused_data() {
    QTest::addColumn<QByteArray>("document"); // sealed for the vault's key; empty: `raw` as is
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("says");
    QTest::newRow("a list for a document")
        << QByteArray("[{\"acc\": \"x\"}]") << QByteArray()
        << "The copy to merge is damaged: it does not hold a vault's list of entries";
    QTest::newRow("an entry list that is an object")
        << QByteArray("{\"cip_list\": {\"acc\": \"x\"}, \"num_total\": {\"all\": \"1\"}}")
        << QByteArray()
        << "The copy to merge is damaged: it does not hold a vault's list of entries";
    QTest::newRow("an empty file")
        << QByteArray() << QByteArray() << "is empty; it is not a password file";
    QTest::newRow("a short file") << QByteArray() << QByteArray("not a vault")
                                  << "is too short (11 bytes) to be a password file";
    // 17 bytes repeated 40 times make 680, enough to get past the length check that stops the 11
    // bytes above, so that the text itself is what is refused.
    QTest::newRow("text") << QByteArray() << QByteArray("account,password\n").repeated(40)
                          << "holds text, not a password file";
}

void TestCliMerge::files_that_are_not_vault_copies_are_refused() {
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, raw);
    QFETCH(QString, says);
    write_vault(vault, {"alice|Mail|---|a1"});
    const QByteArray before = read_file(vault);
    const QString copy = dir->filePath("copy.tsp");
    write_file(copy,
               document.isEmpty()
                   ? raw
                   : vault_file::seal(*vault_file::import_public_key(test_keys::default_public()),
                                      document));
    const ProgramRun r = cli(QStringList{"merge", "--stdin", "--from", copy} + keys(vault), "\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // The sealed rows open with the vault's key and the raw ones were sealed for no key, so
    // blaming the key pair would mislead.
    QVERIFY2(!r.err.contains("another key pair"), qPrintable(r.err));
    QVERIFY2(!r.err.contains(".."), qPrintable(r.err));
    QVERIFY(!r.out.contains("Nothing to add"));
    QCOMPARE(read_file(vault), before);
}

// A QCoreApplication is enough, so the test needs no display. The moc output is included after the
// class because `Q_OBJECT` stands in a .cpp file.
QTEST_GUILESS_MAIN(TestCliMerge)
#include "tst_cli_merge.moc"
