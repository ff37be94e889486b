// Runs the built tessarin-cli's export and import on real files: round trips, existing
// files, columns in any layout, duplicates, malformed files, and output for scripts.
#include "CliFixture.h"

// Drives export and import through the command line, then checks the outcome in the exit code, the
// two output streams, the files on disk and the vault as read back by the library. Each test
// builds its own vault at the fixture's path, because imports change it. Input sent to a command
// starts with a line end for the passphrase; a password to be added follows on the next line.
// Several tests also check that passwords stay out of the messages.
class TestCliExchange : public CliFixture {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test and again before each data row, so the rows of the
    // malformed-file test do not build on one another.
    void init() { set_up(); }
    void export_then_import_into_a_new_vault();
    void export_refuses_an_existing_file_without_force();
    void browser_layout_imports_with_a_summary();
    void import_appends_after_the_entries_already_there();
    void importing_twice_adds_nothing_twice();
    void ls_export_and_generated_passwords_for_scripts();
    void malformed_csv_is_refused_with_nothing_written_data();
    void malformed_csv_is_refused_with_nothing_written();
};

void TestCliExchange::export_then_import_into_a_new_vault() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    // The entry's password is the second line of input. alice's contains a comma and quotes, which
    // forces quoting in the CSV.
    const QStringList add = QStringList{"add", "--stdin"} + keys();
    QCOMPARE(
        cli(add + QStringList{"--account", "alice", "--purpose", "Mail"}, "\nalice, \"pw\"\n").code,
        0);
    // The name is split into two literals because a hex escape takes in as many hex digits as
    // follow: "\xB6b" would be read as one number, with the final b lost.
    QCOMPARE(cli(add + QStringList{"--account",
                                   QString::fromUtf8("b\xC3\xB6"
                                                     "b"),
                                   "--remark", "line one, \"two\""},
                 "\n  bob pw  \n")
                 .code,
             0);
    QCOMPARE(cli(add + QStringList{"--account", "carol"}, "\ncarol pw\n").code, 0);
    // One disabled entry gives the status column a value other than True to carry across.
    QCOMPARE(cli(QStringList{"disable", "2", "--stdin"} + keys(), "\n").code, 0);

    const QString exported = dir->filePath("out.csv");
    const Result ex = cli(QStringList{"export", "--csv", exported} + read_args(vault), "\n");
    QCOMPARE(ex.code, 0);
    QCOMPARE(ex.out.trimmed(), QStringLiteral("Exported 3 entries to %1").arg(exported));
    // The warning goes to standard error and leaves the summary alone on standard output.
    QVERIFY2(ex.err.contains("holds every password in the clear"), qPrintable(ex.err));
    for (const char* secret : {"bob pw", "carol pw"})
        QVERIFY(!ex.out.contains(secret) && !ex.err.contains(secret));
    // The file holds passwords in plain text, so its owner alone may read or write it.
    QCOMPARE(mode_of(exported), mode_t(0600));
    const QByteArray first = read_file(exported);
    QVERIFY(first.startsWith("account,password,purpose,remark,status,time\r\n"));
    // The CSV rule for quotes: the field is wrapped in quotes and each inner quote is doubled, so
    // alice, "pw" becomes "alice, ""pw""".
    QVERIFY(first.contains("\"alice, \"\"pw\"\"\""));

    const QString other = dir->filePath("other.tsp");
    QCOMPARE(cli({"create", "--vault", other, "--public-key", test_keys::default_public()}).code,
             0);
    // The keys are written out here because the target is the second vault, not the fixture's own.
    const Result im =
        cli(QStringList{"import", "--csv", exported, "--stdin", "--vault", other, "--private-key",
                        test_keys::default_private(), "--public-key", test_keys::default_public()},
            "\n");
    QCOMPARE(im.code, 0);
    // Every column is taken, the time stamps too.
    QCOMPARE(im.out, QStringLiteral("Rows added: 3\nRows skipped: 0\n"));

    const QString again = dir->filePath("again.csv");
    QCOMPARE(cli(QStringList{"export", "--csv", again} + read_args(other), "\n").code, 0);
    // Equal bytes prove more than equal counts: passwords, accents, quoted remarks, status and
    // order all survived both directions.
    QCOMPARE(read_file(again), first); // the times as they were
    // The header and three entries; no field here contains a line break, so lines and rows agree.
    QCOMPARE(without_time(first).size(), 4);
}

void TestCliExchange::export_refuses_an_existing_file_without_force() {
    make_vault_with_alice();
    const QString target = dir->filePath("out.csv");
    write_text(target, "keep me\n");
    // Gives the old file read access for group and others, so that the later mode check shows
    // --force does not carry those rights over.
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QStringList args = QStringList{"export", "--csv", target} + read_args(vault);
    const Result refused = cli(args, "\n");
    QCOMPARE(refused.code, 1);
    QCOMPARE(
        refused.err.trimmed(),
        QStringLiteral("tessarin-cli: %1 already exists; use --force to replace it").arg(target));
    QCOMPARE(read_file(target), QByteArray("keep me\n"));

    // A link planted where the file is to go is not followed.
    const QString link = dir->filePath("link.csv");
    // The link points at a file that does not exist. A test for existence that follows links would
    // call the path free, and writing would then create elsewhere.csv.
    QVERIFY(QFile::link(dir->filePath("elsewhere.csv"), link));
    QCOMPARE(cli(QStringList{"export", "--csv", link} + read_args(vault), "\n").code, 1);
    QVERIFY(!QFile::exists(dir->filePath("elsewhere.csv")));

    QCOMPARE(cli(args + QStringList{"--force"}, "\n").code, 0);
    QVERIFY(read_file(target).contains("alice secret"));
    QCOMPARE(mode_of(target), mode_t(0600));
    // No temporary file may remain next to the target, as it would hold passwords too. Hidden
    // names are listed as well; the trailing dot in the filter keeps out.csv itself from matching.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).filter(".csv.").size(), 0);
}

void TestCliExchange::browser_layout_imports_with_a_summary() {
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    const QString rows = dir->filePath("browser.csv");
    // Four rows: one complete, one without a password, one without an account, and one without a
    // name whose password has a comma and whose note has a line break.
    write_text(rows, "name,url,username,password,note\r\n"
                     "example.com,https://example.com/,alice,alice pw,work mail\r\n"
                     "bank.example,https://bank.example/,bob,,\r\n"
                     "shop.example,https://shop.example/,,shop pw,\r\n"
                     ",https://news.example/,carol,\"pa,ss\",\"two\r\nlines\"\r\n");
    const Result r = cli(QStringList{"import", "--csv", rows} + keys(), "\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Rows added: 2\nRows skipped: 2\n  line 3: no password\n"
                                   "  line 4: no account\n"));
    // "shop pw" belongs to a skipped row; the report on that row must not quote it.
    for (const char* secret : {"alice pw", "shop pw"})
        QVERIFY(!r.out.contains(secret) && !r.err.contains(secret));

    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList stored;
    for (const StoredEntry& entry : *sink.document->entries())
        stored << QStringList{vault_ops::member_text(entry, "acc"),
                              vault_ops::member_text(entry, "pur"),
                              vault_ops::member_text(entry, "rem"),
                              vault_ops::member_text(entry, "ena")}
                      .join('|');
    // The name becomes the purpose and the address joins the remark after the note. carol's row
    // has no name, so the address becomes the purpose and is not repeated in the remark. With no
    // status column, entries come in enabled.
    QCOMPARE(stored, (QStringList{"alice|example.com|work mail\nURL: https://example.com/|True",
                                  "carol|https://news.example/|two\r\nlines|True"}));
    // The totals in the head are stored as text, hence "2" and not 2.
    QCOMPARE(sink.document->head()["num_total"]["all"], Json("2"));
    const Result shown =
        cli(QStringList{"show", "2", "--json", "--show-password"} + read_args(vault), "\n");
    // The comma inside the quoted field stayed part of the password and did not start a new
    // column.
    QCOMPARE(QJsonDocument::fromJson(shown.out.toUtf8()).object().value("password").toString(),
             QStringLiteral("pa,ss"));
}

void TestCliExchange::import_appends_after_the_entries_already_there() {
    make_vault_with_alice();
    const QString rows = dir->filePath("rows.csv");
    // Three columns and bare line feeds are enough; purpose, remark and time may be absent.
    write_text(rows, "account,password,status\nbob,pw b,False\ncarol,pw c,True\n");
    const Result r = cli(QStringList{"import", "--csv", rows, "--stdin"} + keys(), "\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("Rows added: 2\nRows skipped: 0\n"));
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList stored;
    for (const StoredEntry& entry : *sink.document->entries())
        stored << vault_ops::member_text(entry, "acc") + '|' + vault_ops::member_text(entry, "ena");
    QCOMPARE(stored, (QStringList{"alice|True", "bob|False", "carol|True"}));
    // The totals must follow the import: alice and carol are enabled and bob is not, so 3 splits
    // into 2 and 1.
    QCOMPARE(sink.document->head()["num_total"],
             Json({{"all", "3"}, {"true", "2"}, {"false", "1"}}));
}

void TestCliExchange::importing_twice_adds_nothing_twice() {
    make_vault_with_alice();
    const QString rows = dir->filePath("cloud.csv");
    // A cloud manager's export: a row alice already has, a row repeated, one-time codes.
    write_text(rows, "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
                     "login_password,login_totp\n"
                     ",0,login,,,,0,,alice,alice secret,\n"
                     "Work,0,login,Mail,,,0,https://mail.example,bob,pw b,JBSWY3DP\n"
                     "Work,0,login,Mail,,,0,https://mail.example,bob,pw b,JBSWY3DP\n");
    const QStringList import = QStringList{"import", "--csv", rows, "--stdin"} + keys();
    Result r = cli(import, "\n");
    QCOMPARE(r.code, 0);
    // Of three rows one is new. alice's matches an entry in the vault, and the second bob row
    // matches the one just taken from the same file. Columns with no place in an entry are named,
    // so the loss is visible.
    QCOMPARE(r.out, QStringLiteral("Rows added: 1\nRows skipped: 0\n"
                                   "Rows already in the vault, left out: 2 (--allow-duplicates "
                                   "imports them)\n"
                                   "Columns left out: favorite, type, fields, reprompt\n"));
    // Now the first bob row is in the vault too, so all three rows are left out.
    r = cli(import, "\n");
    QVERIFY(r.out.startsWith("Rows added: 0\nRows skipped: 0\nRows already in the vault, left "
                             "out: 3"));
    QCOMPARE(cli(import + QStringList{"--allow-duplicates"}, "\n").out.section('\n', 0, 0),
             QStringLiteral("Rows added: 3"));
    RecordingSink sink;
    vault_file::read_password(sink, vault, test_keys::default_private(), QString());
    QStringList stored;
    for (const StoredEntry& entry : *sink.document->entries())
        stored << vault_ops::member_text(entry, "acc");
    // The first two are alice and the single bob from the first import; the last three are the
    // whole file, repeats included, added by --allow-duplicates.
    QCOMPARE(stored, (QStringList{"alice", "bob", "alice", "bob", "bob"}));
    // Entry 2 gathers what has no field of its own: the address, the folder as a group, and the
    // bare one-time secret turned into an otpauth address with Mail as issuer and bob as account.
    // The empty notes column leaves no blank line.
    QCOMPARE(sink.document->entries()->at(1).text(StoredEntry::Remark),
             QStringLiteral("URL: https://mail.example\nGroup: Work\n"
                            "otpauth://totp/Mail:bob?secret=JBSWY3DP&issuer=Mail"));
}

void TestCliExchange::ls_export_and_generated_passwords_for_scripts() {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, test_keys::default_public());
    // Written through the library so that the awkward characters are sure to be in the stored
    // fields.
    vault_ops::add_password(sink, sink.document, "a\tb", "pw", "two\nlines", "back\\slash");
    vault_file::write_password(sink, sink.document, vault, test_keys::default_public());

    // One entry, one line: tabs, line breaks and backslashes inside fields are escaped.
    const Result ls = cli(
        {"ls", "--stdin", "--vault", vault, "--private-key", test_keys::default_private()}, "\n");
    const QStringList lines = ls.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // An unescaped tab would shift the columns and a line break would split the entry. The
    // backslash is doubled so that a stored backslash followed by n differs from an escaped line
    // break. Fields after the fifth are not compared.
    QCOMPARE(lines.first().split('\t').mid(0, 5),
             QStringList({"1", "a\\tb", "two\\nlines", "back\\\\slash", "True"}));

    // A generated password is stored and printed once.
    const Result added = cli(QStringList{"add", "--stdin", "--account", "gen", "--generate",
                                         "--length", "24", "--type", "alnum"} +
                                 keys(),
                             "\n");
    QCOMPARE(added.code, 0);
    const QString printed = added.out.section("Generated password: ", 1).trimmed();
    QVERIFY2(QRegularExpression("^[A-Za-z0-9]{24}$").match(printed).hasMatch(),
             qPrintable(added.out));
    // A second appearance, in an echo of the command for instance, would make the output harder
    // for a script to take apart.
    QCOMPARE(added.out.count(printed), 1);

    // export to standard output, no file named "-".
    const Result exported = cli({"export", "--csv", "-", "--stdin", "--vault", vault,
                                 "--private-key", test_keys::default_private()},
                                "\n");
    QCOMPARE(exported.code, 0);
    QVERIFY(exported.out.startsWith("account,password,purpose,remark,status,time\r\n"));
    // The row shows that the stored password is the printed one. Letters and digits need no
    // quoting, so it can be searched for as it is.
    QVERIFY(exported.out.contains("gen," + printed + ",---,---,True,"));
    QVERIFY(exported.err.contains("in the clear"));
    // Looks both in the working directory and in the test's own directory.
    QVERIFY(!QFileInfo::exists("-") && !QFileInfo::exists(dir->filePath("-")));
}

void TestCliExchange::malformed_csv_is_refused_with_nothing_written_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    const QByteArray header = "name,url,username,password,note\n";
    // The line named is where the open quote stands. The row before it is valid, so the test also
    // shows that good rows are not imported from a bad file.
    QTest::newRow("unbalanced quotes")
        << header + "a,u,bob,pw,\n\"b,u,carol,pw,\n"
        << "line 3: unbalanced quotes: a quoted field is never closed; nothing was written";
    // FC is a letter in Latin-1 but cannot start a character in UTF-8, so the text is refused
    // instead of being stored garbled.
    QTest::newRow("not UTF-8") << header + "a,u,bob,pw,\na,u,m\xFCller,pw,\n"
                               << "line 3: the text is not UTF-8; nothing was written";
    // "pass" is not taken for the password column, and the header is judged before any row.
    QTest::newRow("no password column")
        << QByteArray("name,url,username,pass\na,u,bob,pw\n") << "line 1: no password column";
    QTest::newRow("missing file") << QByteArray() << "Cannot read";
}

void TestCliExchange::malformed_csv_is_refused_with_nothing_written() {
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    make_vault_with_alice();
    const QByteArray before = read_file(vault);
    const QString rows = dir->filePath("rows.csv");
    // Empty content stands for a file that was never made, as the "missing file" row needs.
    if (!content.isEmpty())
        write_text(rows, content);
    const Result r = cli(QStringList{"import", "--csv", rows} + keys(), "\n");
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(text), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    // Comparing bytes, not entries, shows that the vault was not even saved again with the same
    // content.
    QCOMPARE(read_file(vault), before);
}

QTEST_GUILESS_MAIN(TestCliExchange)
#include "tst_cli_exchange.moc"
