// tessarin-cli versions, restore and merge, run as the built program on real files.
#include "cli/CliRun.h"
#include "common/TestSupport.h"
#include "vault/file/VaultFile.h"
#include "vault/storage/Versions.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

using cli_run::add;
using cli_run::cli;
using cli_run::keys;

} // namespace

// The tests start from an empty vault made by `create`. A command that replaces the vault keeps
// the file it replaced as version 1 and pushes the older ones up by one. A restore does so too,
// which is why it can itself be undone.
class TestCliHistory : public QObject {
    Q_OBJECT
private slots:
    void init();
    void versions_are_listed_newest_first_and_restored();
    void restore_refuses_what_it_cannot_do_data();
    void restore_refuses_what_it_cannot_do();
    void merge_previews_adds_once_and_dry_run_writes_nothing();
    void merge_of_a_copy_sealed_for_another_key_pair();

private:
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> dir;
    QString vault;
};

void TestCliHistory::init() {
    home = std::make_unique<QTemporaryDir>();
    // Set before the first run, so that the program started below inherits a HOME made for this
    // test. If a check in `init` fails, Qt Test does not run the test.
    qputenv("HOME", home->path().toUtf8());
    dir = std::make_unique<QTemporaryDir>();
    vault = dir->filePath("v.tsp");
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
}

void TestCliHistory::versions_are_listed_newest_first_and_restored() {
    ProgramRun none = cli({"versions", "--vault", vault});
    QCOMPARE(none.code, 0);
    // With nothing to list, standard output stays empty and the notice goes to standard error, so
    // a script reading the lines sees none.
    QCOMPARE(none.out, QString());
    QVERIFY(none.err.contains("No earlier versions are kept for " + vault));

    QVERIFY(add(vault, "one"));
    QVERIFY(add(vault, "two"));
    QVERIFY(add(vault, "three"));
    const ProgramRun listed = cli({"versions", "--vault", vault});
    QCOMPARE(listed.code, 0);
    const QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QRegularExpression line(
        "^(\\d+)\\t(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\t(\\d+)$");
    QStringList times;
    for (int i = 0; i < lines.size(); ++i) {
        const auto m = line.match(lines[i]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
        QCOMPARE(m.captured(1).toInt(), i + 1);
        QCOMPARE(m.captured(3).toLongLong(), versions::list(vault)[size_t(i)].size);
        times << m.captured(2);
    }
    // The times are year first and of fixed width, so comparing the texts compares the times.
    // Equality is allowed because two adds can fall within one second.
    QVERIFY(times[0] >= times[1] && times[1] >= times[2]);
    // Version 1 is the vault before "three" was added.
    const QByteArray before_restore = read_file(vault);
    const QStringList key{"--stdin", "--private-key", test_keys::default_private()};
    const ProgramRun restored = cli(QStringList{"restore", "1", "--vault", vault} + key, "\n");
    QCOMPARE(restored.code, 0);
    QVERIFY(restored.out.contains("Version 1 of " + vault));
    QCOMPARE(accounts_in_vault(vault), (QStringList{"one", "two"}));
    // The three from before, plus the vault that the restore replaced, which is now version 1.
    QCOMPARE(int(versions::list(vault).size()), 4);
    // And undone.
    QCOMPARE(cli(QStringList{"restore", "1", "--vault", vault} + key, "\n").code, 0);
    // The same bytes, not merely the same entries: the restore was given no public key to seal
    // anew and puts the kept file back.
    QCOMPARE(read_file(vault), before_restore);
    QCOMPARE(accounts_in_vault(vault), (QStringList{"one", "two", "three"}));
    // The oldest version is the empty vault create made.
    QCOMPARE(cli(QStringList{"restore", "5", "--vault", vault} + key, "\n").code, 0);
    // The second restore made five versions. From 1 to 5 they hold: one and two; all three; one
    // and two; one; nothing.
    QCOMPARE(accounts_in_vault(vault), QStringList{});
}

// Exit code 1 is for a number that names no version, 2 for a command line that cannot be
// understood. The test makes two adds and so two versions, which makes 3 the first number beyond
// the last.
void TestCliHistory::restore_refuses_what_it_cannot_do_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("beyond the last")
        << QStringList{"restore", "3"} << 1 << "There is no earlier version 3 of";
    QTest::newRow("zero") << QStringList{"restore", "0"} << 1 << "There is no earlier version 0";
    QTest::newRow("not a number") << QStringList{"restore", "x"} << 2
                                  << "Invalid sequence number: 'x'";
    QTest::newRow("no number") << QStringList{"restore"} << 2 << "wrong number of arguments";
}

void TestCliHistory::restore_refuses_what_it_cannot_do() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    QVERIFY(add(vault, "one"));
    QVERIFY(add(vault, "two"));
    const QByteArray before = read_file(vault);
    const ProgramRun r = cli(args + QStringList{"--vault", vault, "--stdin", "--private-key",
                                                test_keys::default_private()},
                             "\n");
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    QCOMPARE(read_file(vault), before);
    // A refused restore must not keep a version either, which the vault's bytes alone would not
    // show.
    QCOMPARE(int(versions::list(vault).size()), 2);
}

void TestCliHistory::merge_previews_adds_once_and_dry_run_writes_nothing() {
    QVERIFY(add(vault, "shared", "same"));
    QVERIFY(add(vault, "changed", "old"));
    const QString copy = dir->filePath("copy.tsp");
    QVERIFY(QFile::copy(vault, copy));
    QVERIFY(add(copy, "new", "n"));
    // The removal is refused because the entry is enabled, so the old `changed` stays in the copy
    // and the next add puts a second one beside it. The copy then holds shared, changed, new,
    // changed.
    QCOMPARE(cli(QStringList{"rm", "2", "--stdin"} + keys(copy), "\n").code, 1); // enabled
    QVERIFY(add(copy, "changed", "new password"));

    const QStringList merge = QStringList{"merge", "--from", copy, "--stdin"} + keys(vault);
    const QByteArray before = read_file(vault);
    const int versions_before = int(versions::list(vault).size());
    const ProgramRun dry = cli(merge + QStringList{"--dry-run"}, "\n");
    QCOMPARE(dry.code, 0);
    // Of the copy's four entries two match the vault's in password too; the `changed` with another
    // password counts as new and is kept beside the old one, not written over it.
    QCOMPARE(dry.out, QString("To add from copy.tsp: 2\n"
                              "+ new\t---\n"
                              "+ changed\t---\t(kept beside the entry with the same account and "
                              "purpose)\n"
                              "Already present: 2\n"
                              "= shared\t---\n"
                              "= changed\t---\n"
                              "Dry run: nothing was written.\n"));
    QVERIFY(!dry.out.contains("new password"));
    QCOMPARE(read_file(vault), before);
    QCOMPARE(int(versions::list(vault).size()), versions_before);

    const ProgramRun done = cli(merge, "\n");
    QCOMPARE(done.code, 0);
    QVERIFY(done.out.endsWith("Merged 2 entries from " + copy + " into " + vault + ".\n"));
    QCOMPARE(accounts_in_vault(vault), (QStringList{"shared", "changed", "new", "changed"}));
    // Both entries go in with one write, so one version is kept, not two.
    QCOMPARE(int(versions::list(vault).size()), versions_before + 1);

    const QByteArray merged = read_file(vault);
    const ProgramRun twice = cli(merge, "\n");
    QCOMPARE(twice.code, 0);
    QVERIFY(twice.out.contains("To add from copy.tsp: 0"));
    QVERIFY(twice.out.contains("Nothing to add; " + vault + " was left as it is."));
    QCOMPARE(read_file(vault), merged);
}

void TestCliHistory::merge_of_a_copy_sealed_for_another_key_pair() {
    QVERIFY(add(vault, "mine"));
    const QString other = dir->filePath("other.tsp");
    QCOMPARE(cli({"create", "--vault", other, "--public-key", test_keys::custom_public()}).code, 0);
    QCOMPARE(cli({"add", "--stdin", "--account", "theirs", "--vault", other, "--private-key",
                  test_keys::custom_private(), "--public-key", test_keys::custom_public()},
                 (test_keys::custom_passphrase + "\npw\n").toUtf8())
                 .code,
             0);
    const QStringList merge = QStringList{"merge", "--from", other, "--stdin"} + keys(vault);
    const QByteArray before = read_file(vault);
    // Without a key for the copy the merge fails, and the message must name the option that
    // supplies one.
    const ProgramRun refused = cli(merge, "\n");
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains("--from-private-key"), qPrintable(refused.err));
    // Two lines of input: the first is for the vault's key, the second for the copy's, here a
    // wrong passphrase that the error must not repeat.
    const ProgramRun wrong =
        cli(merge + QStringList{"--from-private-key", test_keys::custom_private()}, "\nzebra-42\n");
    QCOMPARE(wrong.code, 1);
    QVERIFY(!wrong.err.contains("zebra-42"));
    QCOMPARE(read_file(vault), before);
    const ProgramRun done =
        cli(merge + QStringList{"--from-private-key", test_keys::custom_private()},
            ("\n" + test_keys::custom_passphrase + "\n").toUtf8());
    QCOMPARE(done.code, 0);
    // Read with the vault's own key, so the merged entry was sealed for it and not for the copy's
    // key pair.
    QCOMPARE(accounts_in_vault(vault), (QStringList{"mine", "theirs"}));
    // Still the vault's own key pair: it reads with its own key.
    QCOMPARE(accounts_in_vault(other, test_keys::custom_private(), test_keys::custom_passphrase),
             QStringList{"theirs"});
}

QTEST_GUILESS_MAIN(TestCliHistory)
#include "tst_cli_history.moc"
