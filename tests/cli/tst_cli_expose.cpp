// `expose N`: the built tessarin-cli marks an entry available to other programs (and takes the
// mark off), writing the vault through the checked writer; the label programs see, the id the
// mark keeps, and the entry's own members left as they were.
#include "CliFixture.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"
#include "vault/storage/Versions.h"

// Runs expose on a vault of two entries and follows the mark through its life: set, set again,
// taken off. After each step entries() reads the vault file anew, so the checks see what was
// really saved and not a document in memory. The mark is the member "secret_service" of an entry,
// with a label, attributes and an id. A last test checks that the help, the manual and the shell
// completion mention the command.
class TestCliExpose : public CliFixture {
    Q_OBJECT
private slots:
    void init() { set_up(); }
    void marks_and_unmarks_an_entry_data();
    void marks_and_unmarks_an_entry();
    void help_manual_and_completion_know_it();

private:
    // A new sink on each call means a fresh read from disk. The result is the entries' JSON, which
    // can be compared whole.
    Json entries() const {
        RecordingSink sink;
        vault_file::read_password(sink, vault, test_keys::default_private(), QString());
        return sink.document->to_json()["cip_list"];
    }
};

void TestCliExpose::marks_and_unmarks_an_entry_data() {
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("label");
    // "---" counts as no purpose, so the label falls back to the account.
    QTest::newRow("no purpose: the account") << QStringList{} << 1 << "alice";
    QTest::newRow("the purpose") << QStringList{} << 2 << "Mail";
    QTest::newRow("a label of its own") << QStringList{"--label", "Work mail"} << 2 << "Work mail";
    // "mail" finds bob by his purpose. The entry column then just says which entry is expected.
    QTest::newRow("found by search") << QStringList{"--search", "mail"} << 2 << "Mail";
}

void TestCliExpose::marks_and_unmarks_an_entry() {
    QFETCH(QStringList, extra);
    QFETCH(int, entry);
    QFETCH(QString, label);
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    vault_ops::add_password(sink, sink.document, "alice", "alice secret", "---", "---");
    vault_ops::add_password(sink, sink.document, "bob", "bob secret", "Mail", "note");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    const Json before = entries();
    const QByteArray file_before = read_file(vault);
    // With --search the number is left out, so the search alone has to find the entry.
    const QStringList number =
        extra.contains("--search") ? QStringList{} : QStringList{QString::number(entry)};

    Result r = cli(QStringList{"expose"} + number + extra + keys() + QStringList{"--stdin"}, "\n");
    QVERIFY2(r.code == 0, qPrintable(r.err));
    Json now = entries();
    const Json member = now[size_t(entry - 1)]["secret_service"];
    QCOMPARE(QString::fromStdString(member.value("label", std::string())), label);
    QVERIFY(member["attributes"].empty());
    const std::string id = member.value("id", std::string());
    QVERIFY(!id.empty());
    // The entry itself is as it was; the other entry has no mark.
    now[size_t(entry - 1)].erase("secret_service");
    QCOMPARE(now, before);
    // Saving keeps the previous vault file as a version; the first one listed must hold the same
    // bytes as the file before the mark.
    QCOMPARE(read_file(versions::list(vault).front().path), file_before);

    // Marking again keeps the mark and its id; --off takes it away.
    r = cli(QStringList{"expose", QString::number(entry)} + keys() + QStringList{"--stdin"}, "\n");
    QVERIFY2(r.code == 0 && r.out.contains("nothing changed"), qPrintable(r.out + r.err));
    QCOMPARE(entries()[size_t(entry - 1)]["secret_service"]["id"].get<std::string>(), id);
    r = cli(QStringList{"expose", QString::number(entry), "--off"} + keys() +
                QStringList{"--stdin"},
            "\n");
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // --off removes the member entirely; an empty one left behind would make this comparison fail.
    QCOMPARE(entries(), before);
    QVERIFY(!(r.out + r.err).contains("secret"));
}

void TestCliExpose::help_manual_and_completion_know_it() {
    const Result r = cli({"expose", "--help"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith("Usage: tessarin-cli expose"));
    // The manual's source escapes hyphens, so they are turned back before options such as --label
    // are searched for.
    const QString page =
        QString::fromUtf8(read_file(QStringLiteral(TESSARIN_MANUAL))).replace("\\-", "-");
    const QString completion = QString::fromUtf8(read_file(QStringLiteral(TESSARIN_COMPLETION)));
    for (const char* word : {"expose", "--label", "--off"}) {
        QVERIFY2(page.contains(QLatin1String(word)), word);
        QVERIFY2(completion.contains(QLatin1String(word)), word);
    }
}

QTEST_GUILESS_MAIN(TestCliExpose)
#include "tst_cli_expose.moc"
