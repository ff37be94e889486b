/*
 * Describes the commands of tessarin-cli in one table and turns a typed argument list into a
 * Parsed request. Help texts and parsing both read that table: find_command() looks a command up,
 * top_help() and command_help() print it, and parse() builds a QCommandLineParser from its option
 * and flag lists. Option names keep their leading dashes in the table and in the result, and lose
 * them only for the parser. Nothing here runs a command; the table just carries each handler, and
 * parse() returns what was asked for or throws UsageError.
 */
#include "cli/Commands.h"

#include "cli/Daily.h"
#include "cli/Entries.h"
#include "cli/Exchange.h"
#include "cli/History.h"
#include "cli/Keyring.h"
#include "cli/Keys.h"
#include "cli/Passwords.h"
#include "cli/Ssh.h"
#include "vault/base/Identity.h"
#include "vault/exchange/Csv.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace cli {

namespace {

// What command_help() prints for one option. The value name is display text only: whether an
// option takes a value when parsed depends on its being in the command's options or its flags
// list, so the two have to agree.
struct OptionText {
    QString value_name; // empty for a flag
    QString description;
};

// Help texts shared by all commands and looked up by name with the dashes. One text serves each
// command that lists the option, which is why --account and --search explain two meanings at once.
const QMap<QString, OptionText>& option_texts() {
    static const QMap<QString, OptionText> texts = {
        {"--vault", {"FILE", "The vault file (.tsp)."}},
        {"--private-key", {"FILE", "The private key file (.tskey)."}},
        {"--public-key", {"FILE", "The public key file (.tspem)."}},
        {"--bits", {"N", "Key length in bits, 1024 to 12288."}},
        {"--force", {"", "Replace an existing file."}},
        {"--stdin",
         {"", "Read secrets from standard input, one per line, instead of the terminal."}},
        {"--json", {"", "Print JSON instead of text."}},
        {"--status", {"all|enabled|disabled", "List only entries with this status (default all)."}},
        {"--search",
         {"TEXT", "Only entries whose account, purpose or remark contains TEXT (any letter "
                  "case); in place of N, the one entry that does."}},
        {"--show-password", {"", "Show the password in the clear."}},
        {"--account",
         {"NAME", "The account of the new entry; for show, enable, disable and rm, the account "
                  "entry N must have."}},
        {"--purpose", {"TEXT", "The purpose of the new entry (default ---)."}},
        {"--remark", {"TEXT", "The remark of the new entry (default ---)."}},
        {"--length", {"N", "Password length, 4 to 128 (default 16)."}},
        {"--type", {"special|alnum", "Characters of the quick generator (default special)."}},
        {"--advanced", {"", "Use the advanced generator."}},
        {"--generate", {"", "Make the new password with the quick generator and print it once."}},
        {"--count", {"N", "How many passwords the advanced generator makes, 1 to 10 (default 5)."}},
        {"--types",
         {"LIST", "Character classes of the advanced generator, comma-separated from digits, "
                  "lowercase, uppercase, special (default all)."}},
        {"--distribution",
         {"KIND", "Distribution of the advanced generator: uniform, weighted, frequency, "
                  "security or readability (default uniform)."}},
        {"--csv", {"FILE", "The comma-separated file."}},
        {"--allow-duplicates", {"", "Import rows that the vault already holds too."}},
        {"--from", {"FILE", "The other copy of the vault to merge from."}},
        {"--from-private-key",
         {"FILE", "The private key of the other copy, when another key pair sealed it (its "
                  "passphrase is asked for after the vault's)."}},
        {"--dry-run", {"", "Print what would be added and write nothing."}},
        {"--breached",
         {"FILE", "A breach list of \"HASH:COUNT\" lines (SHA-1 in hexadecimal, sorted), "
                  "searched offline."}},
        {"--old-days",
         {"N", "A password whose time stamp is older than N days is old (default 365)."}},
        {"--include-disabled", {"", "Check disabled entries too."}},
        {"--seconds", {"N", "Clear the clipboard after N seconds, 1 to 3600 (default 30)."}},
        {"--password-file",
         {"FILE", "Take the new password from FILE, its whole text (a multi-line SSH private "
                  "key, say; at most 64 kB). The file is read, never copied."}},
        {"--lifetime",
         {"SECONDS", "The agent forgets the key by itself after SECONDS, 1 to 31536000."}},
        {"--confirm", {"", "The agent asks before each use of the key."}},
        {"--label",
         {"TEXT", "The name other programs see (default: the purpose, or the account "
                  "when there is none)."}},
        {"--off", {"", "No longer available to other programs."}},
        {"--remember",
         {"", "Also mark the entry so that the window adds its key to the agent whenever it "
              "opens the vault (needs --public-key: the vault is written)."}},
        {"--keep-passphrase",
         {"", "With --remember: keep the key's own passphrase, as asked, in the entry, sealed "
              "like its password, so that the window can add the key when it opens the vault."}},
    };
    return texts;
}

// An entry found by what it holds instead of its number.
QString search_details() {
    // For the commands that need an entry number and also list --search, the same pair of
    // conditions parse() tests before it lets the number be left out. ls has --search too, but as
    // a filter, so it does not carry this text.
    return QStringLiteral("With --search TEXT in place of N, the one entry whose account, "
                          "purpose or remark contains TEXT (any letter case); when several "
                          "match, they are listed (number, account, purpose) and the command "
                          "fails.");
}

// Numbers move when another program deletes an entry; a script names the account it means.
QString account_guard_details() {
    // Opens the details of the commands whose N is an entry. restore also takes an N, but there it
    // numbers an earlier version, so it has versions_details() instead. The text ends without a
    // space; a command that appends more adds one.
    return QStringLiteral("With --account, entry N must have that account; otherwise nothing is "
                          "done and the command fails (another program may have changed the "
                          "numbering since N was read).");
}

// Shared by versions and restore, so both describe the folder in the same words. The limits are
// plain text here, not read from the code that prunes, so a change to the limits has to be made in
// this text too.
QString versions_details() {
    return QStringLiteral(
        "Every write of a vault keeps the file it replaces in the folder FILE.versions beside "
        "it (mode 0700): a complete vault file, still encrypted, named after the time it was "
        "replaced. The newest 20 are kept (versions_kept in config.json, 0 to 1000); older ones "
        "are removed oldest first, but never one younger than a day.");
}

QString merge_details() {
    return QStringLiteral(
        "An entry counts as present when its account, purpose, remark and password are all "
        "equal. An entry with the account and purpose of one present but another password or "
        "remark is added too, its remark marked \"(from OTHER, TIME)\" with the other file's "
        "name and the entry's time stamp, so both stay. A merge never removes, disables or "
        "changes an entry. Merging the same copy again, under any file name, adds nothing, and an "
        "entry the copy holds twice is added once. Lines of the report: "
        "\"+ account<tab>purpose\" to add, \"= account<tab>purpose\" present.");
}

// Built by code rather than written out, because the recognised column names come from
// csv::header_names(): a name added there appears in the help by itself. It runs once, while
// commands() fills its table.
QString import_details() {
    QString text = QStringLiteral(
        "The first line of the file names the columns, in any letter case; these names are "
        "recognised:\n");
    // The negative width pads on the right to 12 characters. A field name of seven letters makes
    // eight with its colon and gets four spaces; a longer one is never cut, it only pushes its
    // names to the right.
    for (const csv::HeaderNames& field : csv::header_names())
        text += QStringLiteral("  %1 %2\n").arg(field.field + ':', -12).arg(field.names.join(", "));
    text += QStringLiteral(
        "The purpose is the first title that is not empty, or else the web address. The account "
        "is the first login column that is not empty. The remark holds every note, then "
        "\"COLUMN: ...\" for each other login column that holds something else (a username and "
        "an email), then \"URL: ...\" when the address is not the purpose, then "
        "\"Group: ...\", then the one-time code seed as an otpauth://totp/ address (a bare "
        "Base32 seed is wrapped into one labelled with the purpose and account). Other columns "
        "are left out and named in the summary. A status of "
        "false, 0, no or disabled imports the entry disabled; an empty purpose or remark becomes "
        "\"---\". Rows without an account or a password are skipped and listed with their line "
        "numbers; a row whose account, purpose and password the vault (or an earlier row) "
        "already has is skipped unless --allow-duplicates. A file that is not UTF-8, has "
        "unbalanced quotes or no password column is refused with the line number, and nothing "
        "is written. All rows are added in one write, under the vault's lock.");
    return text;
}

// The option as typed that QCommandLineParser reports by its bare name.
QString as_typed(const QStringList& argv, const QString& name) {
    // The parser reports an unknown option without dashes or value, so the arguments are searched
    // again for the token it came from; the first token that fits wins.
    for (const QString& t : argv) {
        // Cuts at the first equals sign, so that "--colour=red" is compared, and shown, as
        // "--colour" and the value stays out of the message.
        const QString bare = t.section(QLatin1Char('='), 0, 0);
        if (bare == QLatin1String("--") + name || bare == QLatin1Char('-') + name)
            return bare;
        // A single dash introduces a run of one-letter options, so the unknown name can sit inside
        // a longer token: for "-xyz" the parser reports "x" first, and the user is told "-x".
        if (!t.startsWith(QLatin1String("--")) && t.startsWith(QLatin1Char('-')) &&
            t.contains(name))
            return QLatin1Char('-') + name;
    }
    // Without a matching token the long form is the fallback, so the message still names an
    // option.
    return QLatin1String("--") + name;
}

// QCommandLineParser's own error, told in this program's words.
[[noreturn]] void refuse(const QCommandLineParser& parser, const QStringList& argv,
                         const QString& command) {
    // Unknown options come before the parser's error text because they have a list of their own,
    // which needs no reading of a message. Only the first is named, even when there are several.
    if (!parser.unknownOptionNames().isEmpty())
        throw UsageError(("unknown option for " + command + ": " +
                          as_typed(argv, parser.unknownOptionNames().first()))
                             .toStdString());
    // From here the kind of error is known only from Qt's English wording. If a Qt translation
    // were installed, the prefixes below would not match and the parser's own text would be passed
    // on unchanged.
    const QString error = parser.errorText();
    // Takes what stands between the first pair of single quotes, dashes included: "Missing value
    // after '--bits'." gives "--bits", and the user reads "--bits needs a value".
    const QString option = QRegularExpression(QStringLiteral("'([^']*)'")).match(error).captured(1);
    if (error.startsWith(QLatin1String("Missing value")))
        throw UsageError((option + " needs a value").toStdString());
    if (error.startsWith(QLatin1String("Unexpected value")))
        throw UsageError((option + " takes no value").toStdString());
    // Any other error keeps the parser's words. Each path through this function throws, as its
    // noreturn mark promises, and parse() relies on that to go on only with valid arguments.
    throw UsageError(error.toStdString());
}

} // namespace

// Each entry holds, in order: name, usage line, summary, options that take a value, flags that
// take none, number of positional arguments, details and handler. An option in the wrong list
// changes how the parser treats the argument after it. A new option also needs an entry in
// option_texts(), or its help line has no description. enable, disable and rm share one handler;
// parse() stores the command's name in the arguments.
const QList<Command>& commands() {
    // Filled on the first call and constant afterwards, so the pointers find_command() hands out
    // stay valid until the program ends. The order here is the order in which top_help() lists the
    // commands.
    static const QList<Command> list = {
        {"keygen",
         "keygen --bits N --private-key FILE --public-key FILE [--force] [--stdin]",
         "Generate an RSA key pair (1024 to 12288 bits). Asks for the key passphrase; empty "
         "means the default one. Existing key files are replaced only with --force.",
         {"--bits", "--private-key", "--public-key"},
         {"--stdin", "--force"},
         0,
         {},
         run_keygen},
        {"create",
         "create --vault FILE --public-key FILE [--force]",
         "Create a new, empty vault file. An existing file is replaced only with --force.",
         {"--vault", "--public-key"},
         {"--force"},
         0,
         {},
         run_create},
        {"ls",
         "ls --vault FILE --private-key FILE [--status all|enabled|disabled] [--search TEXT] "
         "[--json] [--stdin]",
         "List the entries (never their passwords).",
         {"--vault", "--private-key", "--status", "--search"},
         {"--json", "--stdin"},
         0,
         {},
         run_ls},
        {"show",
         "show N|--search TEXT --vault FILE --private-key FILE [--account NAME] "
         "[--show-password] [--json] [--stdin]",
         "Show entry N; its password only with --show-password.",
         {"--vault", "--private-key", "--account", "--search"},
         {"--show-password", "--json", "--stdin"},
         1,
         account_guard_details() + QLatin1Char(' ') + search_details() +
             QStringLiteral(" Every field, the password included, is written with its control "
                            "characters escaped (a backslash is doubled only in a field that "
                            "holds such a character); --json gives the texts exactly."),
         run_show},
        {"clip",
         "clip N|--search TEXT --vault FILE --private-key FILE [--account NAME] [--seconds N] "
         "[--stdin]",
         "Copy the password of entry N to the clipboard and clear it after 30 seconds (or "
         "--seconds), unless something else was copied meanwhile; the command waits until then.",
         {"--vault", "--private-key", "--account", "--search", "--seconds"},
         {"--stdin"},
         1,
         account_guard_details() + QLatin1Char(' ') + search_details() +
             QStringLiteral(" Where no clipboard is reachable (no display), it says so before "
                            "asking for anything and fails."),
         run_clip},
        {"totp",
         "totp N|--search TEXT --vault FILE --private-key FILE [--account NAME] [--json] "
         "[--stdin]",
         "Print the current one-time code of entry N.",
         {"--vault", "--private-key", "--account", "--search"},
         {"--json", "--stdin"},
         1,
         account_guard_details() + QLatin1Char(' ') + search_details() +
             QStringLiteral(" The entry's remark or purpose must hold an otpauth://totp/ address "
                            "(secret, and optionally digits, period and algorithm SHA1, SHA256 "
                            "or SHA512); a bare secret is not enough. With --json: the code, the "
                            "seconds it stays valid and the period."),
         run_totp},
        {"analyze",
         "analyze --vault FILE --private-key FILE [--breached FILE] [--old-days N] "
         "[--include-disabled] [--json] [--stdin]",
         "Report weak, reused and old passwords (and breached ones with --breached), worst "
         "first; never the passwords themselves. Exit status 0 whatever it finds.",
         {"--vault", "--private-key", "--breached", "--old-days"},
         {"--include-disabled", "--json", "--stdin"},
         0,
         "Weak: a strength score below 60, or in the weak-password list. Reused: the same "
         "password as other entries (grouped). Old: a time stamp older than --old-days. "
         "Breached: the password's SHA-1 is in the --breached list. Disabled entries are left "
         "out unless --include-disabled. Text: a line of counts, then one line an entry "
         "(number, account, purpose, reasons, separated by tabs). With --json: an array, one "
         "object a finding with number, account, purpose, kind (breached, weak, reused or old) "
         "and reason.",
         run_analyze},
        {"add",
         "add --vault FILE --private-key FILE --public-key FILE --account NAME [--purpose TEXT] "
         "[--remark TEXT] [--generate [--length N] [--type special|alnum] | --password-file "
         "FILE] [--stdin]",
         "Add an entry. Asks for the key passphrase, then the new password (twice on a "
         "terminal); with --generate, makes the password and prints it once; with "
         "--password-file, takes it from the file.",
         {"--vault", "--private-key", "--public-key", "--account", "--purpose", "--remark",
          "--length", "--type", "--password-file"},
         {"--generate", "--stdin"},
         0,
         "A password file is read whole, line ends included, through the checks every file "
         "named on the command line gets: a link, a named pipe, a file of another user or one "
         "in a folder others may write to is refused. It must be UTF-8 text of at most 64 kB.",
         run_add},
        {"ssh-add",
         "ssh-add N|--search TEXT --vault FILE --private-key FILE [--public-key FILE] "
         "[--account NAME] [--lifetime SECONDS] [--confirm] [--remember [--keep-passphrase]] "
         "[--stdin]",
         "Add the SSH private key kept as the password of entry N to the running SSH agent "
         "(SSH_AUTH_SOCK), then print the key as ssh-keygen -l describes it.",
         {"--vault", "--private-key", "--public-key", "--account", "--search", "--lifetime"},
         {"--confirm", "--remember", "--keep-passphrase", "--stdin"},
         1,
         account_guard_details() + QLatin1Char(' ') + search_details() +
             QStringLiteral(
                 " The entry's password must be an SSH private key: OpenSSH's own format, or "
                 "PEM (PKCS#1, SEC1 or PKCS#8); ed25519, ECDSA (P-256, P-384, P-521) or RSA. A "
                 "key sealed with a passphrase of its own asks for it after the vault's (with "
                 "--stdin, on the next line), unless the entry keeps it: --remember "
                 "--keep-passphrase keeps the one asked, sealed in the entry, and the window "
                 "then adds the key when it opens the vault. No agent, or an agent that refuses "
                 "the key, fails "
                 "with the agent's words (exit status 1). The key itself is never printed or "
                 "written anywhere."),
         run_ssh_add},
        {"expose",
         "expose N|--search TEXT --vault FILE --private-key FILE --public-key FILE "
         "[--account NAME] [--label TEXT] [--off] [--stdin]",
         "Make entry N available to other programs (or, with --off, no longer): while the "
         "window offers passwords to other programs (Tools menu), they may ask for its password "
         "under its label, with the user's consent.",
         {"--vault", "--private-key", "--public-key", "--account", "--search", "--label"},
         {"--off", "--stdin"},
         1,
         account_guard_details() + QLatin1Char(' ') + search_details() +
             QStringLiteral(" Other programs see the label only, never the account, purpose "
                            "or remark. The vault is written."),
         run_expose},
        {"enable",
         "enable N --vault FILE --private-key FILE --public-key FILE [--account NAME] [--stdin]",
         "Enable entry N.",
         {"--vault", "--private-key", "--public-key", "--account"},
         {"--stdin"},
         1,
         account_guard_details(),
         run_switch_or_remove},
        {"disable",
         "disable N --vault FILE --private-key FILE --public-key FILE [--account NAME] [--stdin]",
         "Disable entry N.",
         {"--vault", "--private-key", "--public-key", "--account"},
         {"--stdin"},
         1,
         account_guard_details(),
         run_switch_or_remove},
        {"rm",
         "rm N --vault FILE --private-key FILE --public-key FILE [--account NAME] [--stdin]",
         "Delete entry N (it must be disabled).",
         {"--vault", "--private-key", "--public-key", "--account"},
         {"--stdin"},
         1,
         account_guard_details(),
         run_switch_or_remove},
        {"verify-keys",
         "verify-keys --private-key FILE --public-key FILE [--json] [--stdin]",
         "Report the length of both keys.",
         {"--private-key", "--public-key"},
         {"--json", "--stdin"},
         0,
         {},
         run_verify_keys},
        {"generate",
         "generate [--length N] [--type special|alnum] | generate --advanced [--count N] "
         "[--length N] [--types digits,lowercase,uppercase,special] [--distribution "
         "uniform|weighted|frequency|security|readability] [--json]",
         "Generate passwords with the quick or the advanced generator.",
         {"--length", "--type", "--count", "--types", "--distribution"},
         {"--advanced", "--json"},
         0,
         {},
         run_generate},
        {"estimate",
         "estimate [--json] [--stdin]",
         "Rate a password read from the terminal (score, level, messages).",
         {},
         {"--json", "--stdin"},
         0,
         {},
         run_estimate},
        {"import",
         "import --csv FILE --vault FILE --private-key FILE --public-key FILE "
         "[--allow-duplicates] [--stdin]",
         "Add every row of a comma-, semicolon- or tab-separated file to the vault, then print "
         "how many rows were added, which were skipped and why, and the columns left out.",
         {"--csv", "--vault", "--private-key", "--public-key"},
         {"--allow-duplicates", "--stdin"},
         0,
         import_details(),
         run_import},
        {"export",
         "export --csv FILE --vault FILE --private-key FILE [--force] [--stdin]",
         "Write every entry with its password in the clear, its status and time stamp to a "
         "new comma-separated file that only you may read (mode 0600). An existing file is "
         "replaced only with --force.",
         {"--csv", "--vault", "--private-key"},
         {"--force", "--stdin"},
         0,
         "Columns: account,password,purpose,remark,status,time. The file holds every password "
         "in the clear: keep it safe and delete it when done.",
         run_export},
        {"versions",
         "versions --vault FILE",
         "List the earlier versions of the vault, newest first: number, the time it was "
         "replaced, size in bytes.",
         {"--vault"},
         {},
         0,
         versions_details(),
         run_versions},
        {"restore",
         "restore N --vault FILE --private-key FILE [--stdin]",
         "Put earlier version N back in the vault's place, once it is known to open with the "
         "private key. What it replaces becomes version 1, so the restore can be undone with "
         "restore 1; where that file cannot be kept, nothing is restored (exit status 1).",
         {"--vault", "--private-key"},
         {"--stdin"},
         1,
         versions_details(),
         run_restore},
        {"merge",
         "merge --from OTHER --vault FILE --private-key FILE --public-key FILE "
         "[--from-private-key FILE] [--dry-run] [--stdin]",
         "Add the entries of another copy of the vault that this one lacks, then print what "
         "was added and what was found present.",
         {"--from", "--vault", "--private-key", "--public-key", "--from-private-key"},
         {"--dry-run", "--stdin"},
         0,
         merge_details(),
         run_merge},
    };
    return list;
}

// The match is exact, letter case included, so "LS" is not found. The caller must check for null,
// which means there is no such command.
const Command* find_command(const QString& name) {
    for (const Command& c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

QString version_text() {
    return QStringLiteral("tessarin-cli %1").arg(identity::version);
}

// Lists the commands straight from the table, so a new entry shows up without a change here. The
// text ends without a line break, as that of command_help() does.
QString top_help() {
    QString text = QStringLiteral("Usage: tessarin-cli COMMAND [OPTIONS]   (tessarin-cli COMMAND "
                                  "--help for one command)\n\nCommands:\n");
    // Names are padded to 12 characters to line up the summaries. The longest, "verify-keys", has
    // 11; a name of more than 12 would push its own summary out of line.
    for (const Command& c : commands())
        text += QStringLiteral("  %1  %2\n").arg(c.name, -12).arg(c.summary);
    text += QStringLiteral(
        "\nOptions:\n  -h, --help     Show this help.\n  --version      Show the version.\n"
        "\nSecrets (key passphrase, new password, password to rate) are read from the terminal "
        "without echo, or with --stdin one per line from standard input; never from the command "
        "line.\nExit status: 0 done (also when a file was changed but the report could not be "
        "written; standard error says so), 1 the operation failed, 2 the command line is wrong.");
    return text;
}

// Lays out the usage, the summary, the options with a value, then the flags, then the details if
// there are any. It needs only the table entry, so it works without a vault or any other argument.
QString command_help(const Command& c) {
    QString text =
        QStringLiteral("Usage: tessarin-cli %1\n\n%2\n\nOptions:\n").arg(c.usage, c.summary);
    for (const QString& name : c.options + c.flags) {
        // A name that option_texts() lacks gives an empty OptionText instead of an error: the
        // option is still listed, but with no value name and no description.
        const OptionText o = option_texts().value(name);
        const QString left = o.value_name.isEmpty() ? name : name + ' ' + o.value_name;
        // Pads the left column to 24 characters: "--bits N" has 8 and gets 16 spaces. "--status
        // all|enabled|disabled" has 29, so its description simply starts further right.
        text += QStringLiteral("  %1  %2\n").arg(left, -24).arg(o.description);
    }
    // Added by hand because parse() accepts help for every command without its being in any
    // command's lists. This last line has no line break of its own.
    text +=
        QStringLiteral("  %1  %2").arg(QStringLiteral("-h, --help"), -24).arg("Show this help.");
    // The two line breaks end the help option's line and leave one blank line before the details.
    // Commands with empty details get neither.
    if (!c.details.isEmpty())
        text += QStringLiteral("\n\n") + c.details.trimmed();
    return text;
}

namespace {

// An entry number such as -1 is a (wrong) entry number, not an option: it goes behind "--" so
// that the command says the entry does not exist, as it always has.
QStringList negative_numbers_as_positionals(const Command& c, const QStringList& args) {
    // A command without positional arguments has no use for a number, so "ls -1" is left as it is
    // and the parser reports -1 as an unknown option.
    if (c.positionals == 0)
        return args;
    // A dash followed by digits alone: "-1" and "-12" match, while "-h", "-1a" and a lone "-" do
    // not. It is compiled once and kept for later calls.
    static const QRegularExpression number(QStringLiteral("^-[0-9]+$"));
    QStringList options;
    QStringList numbers;
    bool after_marker = false;
    // Sorts the arguments into two lists. For example, "-1 --vault a.tsp" becomes "--vault a.tsp
    // -- -1". An ordinary number such as 3 stays among the options, where the parser finds it as a
    // positional by itself.
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Keeps a negative number that is an option's value in its place: in "--account -5" the -5
        // is the account. In "--account=x -5" the previous argument is not a bare option name, so
        // -5 counts as the entry number.
        const bool value_of_previous = i > 0 && c.options.contains(args.at(i - 1));
        // The user's own "--" is dropped here because one is put back at the end. Whatever follows
        // it is taken as positional, whether it looks like a number or not.
        if (arg == QLatin1String("--"))
            after_marker = true;
        else if (after_marker || (!value_of_previous && number.match(arg).hasMatch()))
            numbers << arg;
        else
            options << arg;
    }
    // With nothing to move, the original list goes back untouched, including a "--" that had
    // nothing after it.
    if (numbers.isEmpty())
        return args;
    // The numbers have to come last: the parser takes everything after "--" as positional, so an
    // option placed behind it would no longer be seen as one.
    return options + QStringList{QStringLiteral("--")} + numbers;
}

} // namespace

// Expects the arguments without the program's name, so the first is the command. Requests for help
// or the version are answered before the command is looked up; after that the order is parse,
// copy, help, then count of arguments. Each error in the command line leaves as UsageError, never
// as a partly filled result.
Parsed parse(const QStringList& argv) {
    Parsed parsed;
    if (argv.isEmpty())
        throw UsageError("no command given");
    const QString first = argv.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        first == QLatin1String("help")) {
        // "help show" and "--help show" both ask for the help of show. An unknown name after help
        // is no error and leads to the general help; further arguments are ignored.
        if (argv.size() > 1 && find_command(argv.at(1))) {
            parsed.request = Request::CommandHelp;
            parsed.args.command = argv.at(1);
        } else {
            parsed.request = Request::TopHelp;
        }
        return parsed;
    }
    // Recognised only as the first argument. After a command it is an unknown option like any
    // other, since the parser below is not told about it.
    if (first == QLatin1String("--version")) {
        parsed.request = Request::Version;
        return parsed;
    }
    const Command* c = find_command(first);
    if (!c) {
        // Nothing but help and version may come before the command, so "--vault a.tsp ls" is
        // refused as an unknown option rather than as an unknown command.
        if (first.startsWith(QLatin1Char('-')))
            throw UsageError(("unknown option: " + first).toStdString());
        throw UsageError(("unknown command: " + first).toStdString());
    }

    QCommandLineParser parser;
    // One dash means one-letter options, and -h is the only one there is. So "-bits" is not
    // accepted for --bits; it is read as separate letters and refused.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    // The non-empty value name is what makes QCommandLineParser demand a value. For "--vault" the
    // option is "vault" and the value name "VAULT", a word the help never prints, as
    // command_help() takes its own from option_texts().
    for (const QString& name : c->options)
        parser.addOption(QCommandLineOption(name.mid(2), QString(), name.mid(2).toUpper()));
    // Without a value name an option is a plain switch, and "--force=1" ends in refuse() with
    // "--force takes no value".
    for (const QString& name : c->flags)
        parser.addOption(QCommandLineOption(name.mid(2)));
    const QStringList rest = negative_numbers_as_positionals(*c, argv.mid(1));
    // The parser skips the first element as the program's name, so one is put in front; otherwise
    // the first real argument would be lost. An invalid line fails here even when it also contains
    // --help.
    if (!parser.parse(QStringList{QStringLiteral("tessarin-cli")} + rest))
        refuse(parser, rest, c->name);

    Args& a = parsed.args;
    a.command = c->name;
    // Only options that were given are stored, which lets a handler tell an absent option from one
    // it should use and apply its own default. When an option is repeated, the last value counts:
    // "--vault a --vault b" gives b.
    for (const QString& name : c->options)
        if (parser.isSet(name.mid(2)))
            a.options.insert(name, parser.value(name.mid(2)));
    for (const QString& name : c->flags)
        if (parser.isSet(name.mid(2)))
            a.flags.insert(name);
    a.positionals = parser.positionalArguments();
    // Checked before the arguments are counted, so that "show --help" prints help instead of
    // complaining about the missing N.
    if (parser.isSet(help)) {
        parsed.request = Request::CommandHelp;
        return parsed;
    }
    // An entry named by --search takes the place of its number.
    const bool by_search = c->positionals == 1 && c->options.contains(QStringLiteral("--search"));
    // Both together could name two different entries, so "show 3 --search mail" is refused rather
    // than one of them being preferred. For ls this does not apply: it takes no number, and its
    // --search is a filter.
    if (by_search && a.options.contains(QStringLiteral("--search")) && !a.positionals.isEmpty())
        throw UsageError(("give " + c->name + " either N or --search, not both").toStdString());
    // Returns before the count below, which would reject the empty list of positionals. The
    // handler therefore gets no number and has to find the entry by the search text.
    if (by_search && a.options.contains(QStringLiteral("--search")))
        return parsed;
    // The count must match exactly: "show" with neither N nor --search has 0 instead of 1, and "ls
    // 3" has 1 instead of 0.
    if (a.positionals.size() != c->positionals)
        throw UsageError(("wrong number of arguments for " + c->name).toStdString());
    // N is still plain text here, and missing options have not been looked for. cli::need() throws
    // the same UsageError when a command asks for an option that is absent or empty.
    return parsed;
}

} // namespace cli
