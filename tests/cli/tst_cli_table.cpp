// The table of tessarin-cli's commands is the one place a command is declared: each has its
// handler there, and the program's help, built from the same table, shows its summary, its
// usage and a text for each of its options.
#include "cli/CliRun.h"
#include "cli/Commands.h"

#include <QtTest>

class TestCliTable : public QObject {
    Q_OBJECT
private slots:
    void every_command_is_run_and_told_data();
    void every_command_is_run_and_told();
    void names_are_unique();
};

void TestCliTable::every_command_is_run_and_told_data() {
    QTest::addColumn<QString>("name");
    for (const cli::Command& c : cli::commands())
        QTest::newRow(qPrintable(c.name)) << c.name;
}

void TestCliTable::every_command_is_run_and_told() {
    QFETCH(QString, name);
    const cli::Command* c = cli::find_command(name);
    QVERIFY(c);
    QVERIFY2(c->run, "the command has no handler");

    // The program's own help lists it with its summary.
    const ProgramRun top = cli_run::cli({"--help"});
    QCOMPARE(top.code, 0);
    QVERIFY2(top.out.contains(QStringLiteral("  %1  %2\n").arg(name, -12).arg(c->summary)),
             qPrintable(top.out));

    // Its own help starts with its usage and gives each option a description.
    const ProgramRun own = cli_run::cli({name, "--help"});
    QCOMPARE(own.code, 0);
    QVERIFY2(own.out.startsWith(QStringLiteral("Usage: tessarin-cli %1\n").arg(c->usage)),
             qPrintable(own.out));
    const QStringList lines = own.out.split('\n');
    for (const QString& option : c->options + c->flags) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.startsWith(QStringLiteral("  ") + option + QLatin1Char(' ')) ||
                   l.trimmed() == option;
        });
        QVERIFY2(line != lines.end(), qPrintable(option));
        QVERIFY2(line->size() > 28 && !line->mid(28).trimmed().isEmpty(),
                 qPrintable(option + ": no description"));
    }
}

void TestCliTable::names_are_unique() {
    QSet<QString> seen;
    for (const cli::Command& c : cli::commands()) {
        QVERIFY2(!seen.contains(c.name), qPrintable(c.name));
        seen.insert(c.name);
    }
}

QTEST_GUILESS_MAIN(TestCliTable)
#include "tst_cli_table.moc"
