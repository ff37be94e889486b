// tessarin-cli: the vault from a terminal and from scripts, over the same core as the window.
#include "cli/Terminal.h"
#include "tools/PasswordGenerator.h"
#include "tools/PasswordStrengthChecker.h"
#include "vault/Identity.h"
#include "vault/KeyFiles.h"
#include "vault/Secrets.h"
#include "vault/VaultFile.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace {

struct Command {
    QString name;
    QString usage;
    QString summary;
    QStringList options; // take a value
    QStringList flags;
    int positionals = 0;
};

const QList<Command> commands = {
    {"keygen",
     "keygen --bits N --private-key FILE --public-key FILE [--stdin]",
     "Generate an RSA key pair (1024 to 12288 bits). Asks for the key passphrase; empty means the "
     "default one.",
     {"--bits", "--private-key", "--public-key"},
     {"--stdin"},
     0},
    {"create",
     "create --vault FILE --public-key FILE",
     "Create a new, empty vault file.",
     {"--vault", "--public-key"},
     {},
     0},
    {"ls",
     "ls --vault FILE --private-key FILE [--status all|enabled|disabled] [--search TEXT] [--json] "
     "[--stdin]",
     "List the entries (never their passwords).",
     {"--vault", "--private-key", "--status", "--search"},
     {"--json", "--stdin"},
     0},
    {"show",
     "show N --vault FILE --private-key FILE [--show-password] [--json] [--stdin]",
     "Show entry N; its password only with --show-password.",
     {"--vault", "--private-key"},
     {"--show-password", "--json", "--stdin"},
     1},
    {"add",
     "add --vault FILE --private-key FILE --public-key FILE --account NAME [--purpose TEXT] "
     "[--remark TEXT] [--stdin]",
     "Add an entry. Asks for the key passphrase, then the new password.",
     {"--vault", "--private-key", "--public-key", "--account", "--purpose", "--remark"},
     {"--stdin"},
     0},
    {"enable",
     "enable N --vault FILE --private-key FILE --public-key FILE [--stdin]",
     "Enable entry N.",
     {"--vault", "--private-key", "--public-key"},
     {"--stdin"},
     1},
    {"disable",
     "disable N --vault FILE --private-key FILE --public-key FILE [--stdin]",
     "Disable entry N.",
     {"--vault", "--private-key", "--public-key"},
     {"--stdin"},
     1},
    {"rm",
     "rm N --vault FILE --private-key FILE --public-key FILE [--stdin]",
     "Delete entry N (it must be disabled).",
     {"--vault", "--private-key", "--public-key"},
     {"--stdin"},
     1},
    {"verify-keys",
     "verify-keys --private-key FILE --public-key FILE [--json] [--stdin]",
     "Report the length of both keys.",
     {"--private-key", "--public-key"},
     {"--json", "--stdin"},
     0},
    {"generate",
     "generate [--length N] [--type special|alnum] | generate --advanced [--count N] [--length N] "
     "[--types "
     "digits,lowercase,uppercase,special] [--distribution "
     "uniform|weighted|frequency|security|readability] [--json]",
     "Generate passwords with the quick or the advanced generator.",
     {"--length", "--type", "--count", "--types", "--distribution"},
     {"--advanced", "--json"},
     0},
    {"estimate",
     "estimate [--json] [--stdin]",
     "Rate a password read from the terminal (score, level, messages).",
     {},
     {"--json", "--stdin"},
     0},
};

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

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void out(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stdout);
}
void err(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stderr);
}

QString json_text(const Json& j) {
    return QString::fromStdString(j.dump(4, ' ', false, Json::error_handler_t::replace));
}
std::string s(const QString& q) {
    return q.toStdString();
}

const Command* find_command(const QString& name) {
    for (const Command& c : commands)
        if (c.name == name)
            return &c;
    return nullptr;
}

void print_help() {
    out(QStringLiteral("Usage: tessarin-cli COMMAND [OPTIONS]   (tessarin-cli COMMAND --help for "
                       "one command)\n\nCommands:"));
    for (const Command& c : commands)
        out(QStringLiteral("  %1  %2").arg(c.name, -12).arg(c.summary));
    out(QStringLiteral(
        "\nSecrets (key passphrase, new password, password to rate) are read from the terminal "
        "without "
        "echo, or with --stdin one per line from standard input; never from the command line."));
}

Args parse(const QStringList& argv) {
    Args a;
    if (argv.isEmpty())
        throw UsageError("no command given");
    a.command = argv.first();
    const Command* c = find_command(a.command);
    if (!c)
        throw UsageError(("unknown command: " + a.command).toStdString());
    for (int i = 1; i < argv.size(); ++i) {
        const QString& t = argv[i];
        if (t == "--help") {
            a.flags.insert(t);
        } else if (c->options.contains(t)) {
            if (i + 1 >= argv.size())
                throw UsageError((t + " needs a value").toStdString());
            a.options.insert(t, argv[++i]);
        } else if (c->flags.contains(t)) {
            a.flags.insert(t);
        } else if (t.startsWith("--")) {
            throw UsageError(("unknown option for " + a.command + ": " + t).toStdString());
        } else {
            a.positionals << t;
        }
    }
    if (!a.has("--help") && a.positionals.size() != c->positionals)
        throw UsageError(("wrong number of arguments for " + a.command).toStdString());
    return a;
}

QString need(const Args& a, const QString& option) {
    const QString v = a.value(option);
    if (v.isEmpty())
        throw UsageError((option + " is required").toStdString());
    return v;
}

// Runs a vault task and collects what it produces; its error text becomes the failure.
struct Collect : TaskSink {
    QStringList results;
    VaultDocument document;
    PasswordList list;
    DecryptResult decrypted;
    void result(const QString& t) override { results << t; }
    void memory_data(const VaultDocument& d) override { document = d; }
    void file_status(bool) override {}
    void password_list(const PasswordList& l) override { list = l; }
    void decrypt_result(const DecryptResult& r) override { decrypted = r; }
};

QString read_secret(SecretReader& reader, const QString& prompt) {
    const auto secret = reader.read(prompt);
    if (!secret)
        throw TaskError(QStringLiteral("No input for: %1").arg(prompt.trimmed()));
    return *secret;
}

VaultDocument open_vault(const Args& a, SecretReader& reader) {
    const QString passphrase =
        read_secret(reader, QStringLiteral("Key passphrase (empty for the default): "));
    Collect c;
    vault_file::read_password(c, need(a, "--vault"), need(a, "--private-key"), passphrase);
    return c.document;
}

void save_vault(const Args& a, const VaultDocument& doc) {
    Collect c;
    vault_file::write_password(c, doc, need(a, "--vault"), need(a, "--public-key"));
}

int run(const Args& a) {
    SecretReader reader(a.has("--stdin"));
    const bool json = a.has("--json");
    const QString& cmd = a.command;

    if (cmd == "keygen") {
        bool ok = false;
        const int bits = need(a, "--bits").toInt(&ok);
        if (!ok || bits < 1024 || bits > 12288)
            throw UsageError("--bits must be a whole number from 1024 to 12288");
        const QString passphrase =
            read_secret(reader, QStringLiteral("New key passphrase (empty for the default): "))
                .trimmed();
        if (!passphrase.isEmpty() && passphrase.toUcs4().size() <= 8)
            throw TaskError(
                QStringLiteral("Custom key passphrase must be longer than 8 characters!"));
        for (const QChar ch : passphrase)
            if (ch.unicode() >= 128)
                throw TaskError(
                    QStringLiteral("Custom key passphrase can only contain ASCII characters!"));
        keyfiles::generate_key_files(size_t(bits), need(a, "--private-key"),
                                     need(a, "--public-key"), passphrase);
        out(QStringLiteral(
                "RSA key generation successful!\nPrivate key path: %1\nPublic key path: %2")
                .arg(a.value("--private-key"), a.value("--public-key")));
        return 0;
    }
    if (cmd == "create") {
        Collect c;
        vault_file::create_new_password_file(c, need(a, "--vault"), need(a, "--public-key"));
        out(QStringLiteral("New password file created: %1").arg(a.value("--vault")));
        return 0;
    }
    if (cmd == "ls") {
        const VaultDocument doc = open_vault(a, reader);
        Collect c;
        vault_ops::load_password_list(c, doc);
        const QString status = a.value("--status", "all");
        if (status != "all" && status != "enabled" && status != "disabled")
            throw UsageError("--status must be all, enabled or disabled");
        const QString search = a.value("--search").toLower();
        Json rows = Json::array();
        QStringList lines;
        for (const PasswordListItem& item : c.list) {
            if (!vault_ops::passes_status(item.enabled, status) ||
                !vault_ops::search_matches(item, search))
                continue;
            rows.push_back({{"id", s(item.id)},
                            {"account", s(item.account)},
                            {"purpose", s(item.purpose)},
                            {"remark", s(item.remark)},
                            {"enabled", s(item.enabled)},
                            {"time", s(item.time)}});
            lines << QStringList{item.id,     item.account, item.purpose,
                                 item.remark, item.enabled, item.time}
                         .join('\t');
        }
        if (json)
            out(json_text(rows));
        else
            for (const QString& l : lines)
                out(l);
        return 0;
    }
    if (cmd == "show") {
        const VaultDocument doc = open_vault(a, reader);
        Collect c;
        vault_ops::decrypt_text(c, doc, a.positionals.first());
        DecryptResult r = c.decrypted;
        if (!a.has("--show-password"))
            r.insert("password", QStringLiteral("(hidden; use --show-password)"));
        Json j = Json::object();
        for (const char* key :
             {"account", "password", "purpose", "remark", "enabled", "time", "aes_type"})
            j[key] = s(r.value(QLatin1String(key)));
        if (json)
            out(json_text(j));
        else
            for (const char* key :
                 {"account", "password", "purpose", "remark", "enabled", "time", "aes_type"})
                out(QStringLiteral("%1: %2").arg(QLatin1String(key), r.value(QLatin1String(key))));
        return 0;
    }
    if (cmd == "add") {
        const QString account = need(a, "--account");
        const VaultDocument doc = open_vault(a, reader);
        const QString password = read_secret(reader, QStringLiteral("New password: "));
        if (password.isEmpty())
            throw TaskError(QStringLiteral("Account and password cannot be empty"));
        const QString purpose =
            a.value("--purpose").isEmpty() ? QStringLiteral("---") : a.value("--purpose");
        const QString remark =
            a.value("--remark").isEmpty() ? QStringLiteral("---") : a.value("--remark");
        Collect c;
        vault_ops::add_password(c, doc, account, password, purpose, remark);
        save_vault(a, doc);
        out(c.results.value(0));
        return 0;
    }
    if (cmd == "enable" || cmd == "disable" || cmd == "rm") {
        const VaultDocument doc = open_vault(a, reader);
        Collect c;
        if (cmd == "rm")
            vault_ops::delete_password(c, doc, a.positionals.first());
        else
            vault_ops::enable_password(c, doc, a.positionals.first(), cmd == "enable" ? "1" : "0");
        save_vault(a, doc);
        out(c.results.value(0));
        return 0;
    }
    if (cmd == "verify-keys") {
        const QString passphrase =
            read_secret(reader, QStringLiteral("Key passphrase (empty for the default): "));
        Collect c;
        vault_file::verify_keys(c, need(a, "--private-key"), need(a, "--public-key"), passphrase);
        const QString text = c.results.value(0);
        if (json) {
            const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
            auto bits = [](const QString& line) {
                return s(line.section("(Length: ", 1).section(" bits)", 0, 0));
            };
            out(json_text({{"private_key", s(a.value("--private-key"))},
                           {"private_bits", bits(lines.value(0))},
                           {"public_key", s(a.value("--public-key"))},
                           {"public_bits", bits(lines.value(1))}}));
        } else {
            std::fputs(text.toUtf8().constData(), stdout);
        }
        return 0;
    }
    if (cmd == "generate") {
        bool ok = true;
        const int length = a.value("--length", "16").toInt(&ok);
        if (!ok || length < 4 || length > 128)
            throw TaskError(QStringLiteral("Password length should be between 4-128"));
        QStringList passwords;
        QString kind;
        if (a.has("--advanced")) {
            const int count = a.value("--count", "5").toInt(&ok);
            if (!ok || count < 1 || count > 10)
                throw UsageError("--count must be a whole number from 1 to 10");
            const QStringList types = a.value("--types", PasswordGenerator::all_types().join(','))
                                          .split(',', Qt::SkipEmptyParts);
            kind = a.value("--distribution", "uniform");
            PasswordGenerator generator;
            for (int i = 0; i < count; ++i)
                passwords << generator.generate_password(length, types, kind);
        } else {
            const QString type = a.value("--type", "special");
            if (type != "special" && type != "alnum")
                throw UsageError("--type must be special or alnum");
            passwords << VornikClass::get_key(length, type == "special" ? 1 : 0);
            kind = type == "special" ? QStringLiteral("Special Characters")
                                     : QStringLiteral("Numbers and letters (upper and lower case)");
        }
        if (json) {
            Json list = Json::array();
            for (const QString& p : passwords)
                list.push_back(s(p));
            out(json_text({{"type", s(kind)}, {"passwords", list}}));
        } else {
            for (const QString& p : passwords)
                out(p);
        }
        return 0;
    }
    if (cmd == "estimate") {
        const QString password = read_secret(reader, QStringLiteral("Password to rate: "));
        const PasswordStrengthChecker checker(6, 128);
        const PasswordValidationResult r = checker.validate(password);
        if (json) {
            Json messages = Json::array();
            for (const QString& m : r.feedback)
                messages.push_back(s(m));
            out(json_text({{"score", r.score},
                           {"level", s(display_text(r.strength_level))},
                           {"valid", r.is_valid},
                           {"messages", messages}}));
        } else {
            out(QStringLiteral("Score: %1/100\nLevel: %2")
                    .arg(r.score)
                    .arg(display_text(r.strength_level)));
            for (const QString& m : r.feedback)
                out(QStringLiteral("- %1").arg(m));
        }
        return 0;
    }
    throw UsageError("unknown command");
}

} // namespace

int main(int argc, char* argv[]) {
    secrets::disable_core_dumps();
    QCoreApplication app(argc, argv);
    QStringList argv_list = app.arguments().mid(1);
    if (argv_list.isEmpty() || argv_list.first() == "--help" || argv_list.first() == "help") {
        print_help();
        return argv_list.isEmpty() ? 2 : 0;
    }
    try {
        const Args a = parse(argv_list);
        if (a.has("--help")) {
            const Command* c = find_command(a.command);
            out(QStringLiteral("Usage: tessarin-cli %1\n\n%2").arg(c->usage, c->summary));
            return 0;
        }
        return run(a);
    } catch (const UsageError& e) {
        err(QStringLiteral("tessarin-cli: %1 (see tessarin-cli --help)")
                .arg(QString::fromStdString(e.what())));
        return 2;
    } catch (const TaskError& e) {
        err(e.text());
        return 1;
    } catch (const std::exception& e) {
        err(QString::fromStdString(e.what()));
        return 1;
    }
}
