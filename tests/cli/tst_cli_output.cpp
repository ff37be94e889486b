// What tessarin-cli writes to a terminal when the vault holds hostile texts: entries that came
// in by an import or a merge, holding escape sequences, controls, reordering characters, tabs
// and line breaks, never reach standard output raw and never break a line's fields.
#include "common/TestSupport.h"
#include "vault/exchange/Csv.h"
#include "vault/file/VaultFile.h"

#include <QtTest>

namespace {

ProgramRun cli(const QStringList& args, const QByteArray& input = "\n") {
    return run_program(QStringLiteral(TESSARIN_CLI), args, input);
}

QStringList keys(const QString& vault) {
    return {"--stdin",
            "--vault",
            vault,
            "--private-key",
            test_keys::default_private(),
            "--public-key",
            test_keys::default_public()};
}

QStringList read_keys(const QString& vault) {
    return {"--stdin", "--vault", vault, "--private-key", test_keys::default_private()};
}

// The first character a terminal would act on rather than show, as "U+XXXX"; empty when none.
// Line feeds end the lines and tabs separate fields: those two are the program's own.
QString acted_on(const QString& out) {
    for (const QChar c : out) {
        const ushort u = c.unicode();
        const bool control =
            (u < 0x20 && u != '\n' && u != '\t') || u == 0x7f || (u >= 0x80 && u < 0xa0);
        const bool reorders = u == 0x061c || u == 0x200e || u == 0x200f ||
                              (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) ||
                              u == 0x2028 || u == 0x2029;
        if (control || reorders)
            return QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return QString();
}

QStringList lines_of(const QString& out) {
    return out.split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestCliOutput : public QObject {
    Q_OBJECT
private slots:
    void hostile_texts_reach_no_terminal_raw_data();
    void hostile_texts_reach_no_terminal_raw();
    void a_password_is_shown_as_typed();
};

void TestCliOutput::hostile_texts_reach_no_terminal_raw_data() {
    QTest::addColumn<QString>("hostile");
    QTest::newRow("clear the screen") << QStringLiteral("\x1b[2J\x1b[H");
    QTest::newRow("retitle the terminal") << QStringLiteral("\x1b]0;owned\x07");
    QTest::newRow("bell") << QStringLiteral("\x07\x07");
    QTest::newRow("C1 control sequence introducer") << QStringLiteral("\u009b2J");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202eevil\u202c");
    QTest::newRow("tab") << QStringLiteral("a\tb");
    QTest::newRow("line break") << QStringLiteral("a\nb\r\nc");
}

void TestCliOutput::hostile_texts_reach_no_terminal_raw() {
    QFETCH(QString, hostile);
    QTemporaryDir dir;
    const QString vault = dir.filePath("v.tsp");
    QCOMPARE(cli({"create", "--vault", vault, "--public-key", test_keys::default_public()}).code,
             0);
    // Two entries by an import; a weak password, so that analyze lists them.
    QByteArray rows = csv::line({"account", "password", "title", "notes"});
    rows += csv::line({"a" + hostile, "123456", "Mail" + hostile, hostile});
    rows += csv::line({"b" + hostile, "123456", "Mail two" + hostile, "note " + hostile});
    const QString file = dir.filePath("rows.csv");
    write_file(file, rows);
    const ProgramRun imported = cli(QStringList{"import", "--csv", file} + keys(vault));
    QVERIFY2(imported.code == 0, qPrintable(imported.err));
    QCOMPARE(accounts_in_vault(vault).size(), 2);

    // A third by a merge: the preview lists it, one line an entry.
    const QString copy = dir.filePath("copy.tsp");
    {
        RecordingSink sink;
        vault_file::create_new_password_file(sink, copy, test_keys::default_public());
        vault_ops::add_password(sink, sink.document, "c" + hostile, "123456",
                                "Mail three" + hostile, hostile);
        vault_ops::add_password(sink, sink.document, "a" + hostile, "other", "Mail" + hostile,
                                hostile);
        vault_file::write_password(sink, sink.document, copy, test_keys::default_public());
    }
    const ProgramRun preview =
        cli(QStringList{"merge", "--dry-run", "--from", copy} + read_keys(vault));
    const ProgramRun merged = cli(QStringList{"merge", "--from", copy} + keys(vault));
    QVERIFY2(merged.code == 0, qPrintable(merged.err));
    QCOMPARE(accounts_in_vault(vault).size(), 4);

    const struct {
        const char* name;
        ProgramRun run;
        int lines;  // lines of entries
        int fields; // tab-separated fields of such a line
    } runs[] = {
        {"merge --dry-run", preview, 2, 0},
        {"merge", merged, 2, 0},
        {"ls", cli(QStringList{"ls"} + read_keys(vault)), 4, 6},
        {"show 1", cli(QStringList{"show", "1"} + read_keys(vault)), 7, 1},
        {"show 4", cli(QStringList{"show", "4"} + read_keys(vault)), 7, 1},
        {"show --search", cli(QStringList{"show", "--search", "mail"} + read_keys(vault)), 4, 3},
        {"analyze", cli(QStringList{"analyze"} + read_keys(vault)), 4, 4},
    };
    for (const auto& r : runs) {
        const QString what = QString::fromLatin1(r.name);
        QVERIFY2(!r.run.out.isEmpty(), qPrintable(what + ": " + r.run.err));
        QVERIFY2(acted_on(r.run.out).isEmpty(),
                 qPrintable(what + " wrote " + acted_on(r.run.out) + " raw"));
        QVERIFY2(acted_on(r.run.err).isEmpty(),
                 qPrintable(what + " wrote " + acted_on(r.run.err) + " raw to standard error"));
        QStringList entry_lines = lines_of(r.run.out);
        if (what == "analyze")
            entry_lines.removeFirst(); // the counts
        if (what.startsWith("merge"))
            entry_lines = entry_lines.filter(QRegularExpression("^[+=] "));
        QVERIFY2(entry_lines.size() == r.lines, qPrintable(what + ":\n" + r.run.out));
        for (const QString& line : entry_lines) {
            if (r.fields > 1)
                QVERIFY2(line.split('\t').size() == r.fields, qPrintable(what + ": " + line));
            if (what.startsWith("show ") && r.fields == 1)
                QVERIFY2(QRegularExpression("^[a-z_]+: ").match(line).hasMatch(),
                         qPrintable(what + ": " + line));
            if (what.startsWith("merge"))
                QVERIFY2(line.split('\t').size() <= 3, qPrintable(what + ": " + line));
        }
    }
}

// A backslash is an ordinary password character: show prints such a password exactly, so it
// can be typed elsewhere; only a field that needs escaping has its backslashes doubled.
void TestCliOutput::a_password_is_shown_as_typed() {
    QTemporaryDir dir;
    const QString vault = dir.filePath("v.tsp");
    {
        RecordingSink sink;
        vault_file::create_new_password_file(sink, vault, test_keys::default_public());
        vault_ops::add_password(sink, sink.document, "plain", "a\\b\\\\c", "p", "r");
        vault_ops::add_password(sink, sink.document, "escaped", "a\\b\tc", "p", "r");
        vault_file::write_password(sink, sink.document, vault, test_keys::default_public());
    }
    const struct {
        const char* entry;
        const char* line;
    } cases[] = {{"1", "password: a\\b\\\\c"}, {"2", "password: a\\\\b\\tc"}};
    for (const auto& c : cases) {
        const ProgramRun shown =
            cli(QStringList{"show", c.entry, "--show-password"} + read_keys(vault));
        QVERIFY2(shown.code == 0, qPrintable(shown.err));
        QVERIFY2(lines_of(shown.out).contains(QString::fromLatin1(c.line)),
                 qPrintable(QStringLiteral("entry %1: the password line differs").arg(c.entry)));
    }
}

QTEST_GUILESS_MAIN(TestCliOutput)
#include "tst_cli_output.moc"
