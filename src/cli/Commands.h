#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <stdexcept>

// The commands of tessarin-cli, their options and help texts, and the parsing of a command
// line into them.
class SecretReader;

namespace cli {

struct Args;
class VaultSlot;

// What a command does once its command line is known to be right; its exit status.
using Handler = int (*)(const Args& a, SecretReader& reader, VaultSlot& slot);

struct Command {
    QString name;
    QString usage;
    QString summary;
    QStringList options; // take a value
    QStringList flags;
    int positionals = 0;
    QString details; // more help text after the options, or empty
    Handler run = nullptr;
};

const QList<Command>& commands();
const Command* find_command(const QString& name);

// A command line taken apart. Options and flags are kept under their long names ("--vault").
struct Args {
    QString command;
    QMap<QString, QString> options;
    QSet<QString> flags;
    QStringList positionals;
    bool has(const QString& f) const { return flags.contains(f); }
    QString value(const QString& o, const QString& fallback = QString()) const {
        return options.value(o, fallback);
    }
};

// A command line the program cannot run; exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the first word asks for.
enum class Request { Run, TopHelp, CommandHelp, Version };

struct Parsed {
    Request request = Request::Run;
    Args args; // the command for Run and CommandHelp
};

// Takes the arguments after the program name. `--opt value` and `--opt=value`; `-h` and
// `--help` for the whole program and for each command; `--version`. Throws UsageError naming
// the bad command or option.
Parsed parse(const QStringList& argv);

QString top_help();
QString command_help(const Command& command);
QString version_text();

} // namespace cli
