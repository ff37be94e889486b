// tessarin-cli: the vault from a terminal and from scripts, over the same core as the window.
#include "cli/Terminal.h"
#include "tools/PasswordGenerator.h"
#include "tools/PasswordStrengthChecker.h"
#include "vault/Identity.h"
#include "vault/KeyFiles.h"
#include "vault/Secrets.h"
#include "vault/SecureRandom.h"
#include "vault/VaultFile.h"
#include "vault/VaultSession.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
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
     "keygen --bits N --private-key FILE --public-key FILE [--force] [--stdin]",
     "Generate an RSA key pair (1024 to 12288 bits). Asks for the key passphrase; empty means the "
     "default one. Existing key files are replaced only with --force.",
     {"--bits", "--private-key", "--public-key"},
     {"--stdin", "--force"},
     0},
    {"create",
     "create --vault FILE --public-key FILE [--force]",
     "Create a new, empty vault file. An existing file is replaced only with --force.",
     {"--vault", "--public-key"},
     {"--force"},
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

QString read_secret(SecretReader& reader, const QString& prompt) {
    const auto secret = reader.read(prompt);
    if (!secret)
        throw TaskError(QStringLiteral("No input for: %1").arg(prompt.trimmed()));
    return *secret;
}

// The vault through the same session as the window. The command line has no window to keep
// responsive, so it waits for each operation; the first task error becomes the failure.
class CliVault {
public:
    CliVault(const Args& a, const QString& passphrase) {
        session.set_paths(a.value("--vault"), a.value("--private-key"), a.value("--public-key"));
        session.set_passphrase(passphrase);
        // A write never re-encrypts the vault to a key pair other than the one it was read with.
        session.set_require_matching_public_key(true);
        QObject::connect(&session, &VaultSession::task_error,
                         [this](const QString& text) { errors << text; });
        QObject::connect(&session, &VaultSession::log_line,
                         [this](const QString& text) { log << text; });
        QObject::connect(&session, &VaultSession::list_ready,
                         [this](const PasswordList& l) { list = l; });
        QObject::connect(&session, &VaultSession::decrypted,
                         [this](const DecryptResult& r, int) { decrypted = r; });
        QObject::connect(&session, &VaultSession::key_info,
                         [this](const QString& text) { key_info = text; });
    }

    // Waits until the session is idle, then fails with the first task error.
    void settle() {
        if (session.busy()) {
            QEventLoop loop;
            QObject::connect(&session, &VaultSession::activity_changed, &loop, [this, &loop] {
                if (!session.busy())
                    loop.quit();
            });
            loop.exec();
        }
        if (!errors.isEmpty())
            throw TaskError(errors.first());
    }

    // Imports the key first (the slow part, outside the lock), then reads the vault.
    void open() {
        session.import_key();
        settle();
        session.read();
        settle();
    }

    // The lines a change reported, after writing it under the lock taken before the read.
    void write() {
        auto outcome = std::make_shared<VaultSession::WriteOutcome>();
        session.write([outcome](VaultSession::WriteOutcome o) { *outcome = o; });
        settle();
        if (*outcome == VaultSession::WriteOutcome::ChangedOnDisk)
            throw TaskError(QStringLiteral("The password file was changed by another program "
                                           "after it was read; nothing was written"));
    }

    VaultSession session;
    QStringList errors;
    QStringList log;
    PasswordList list;
    DecryptResult decrypted;
    QString key_info;
};

QString passphrase_of(SecretReader& reader) {
    return read_secret(reader, QStringLiteral("Key passphrase (empty for the default): "));
}

// Refuses to replace a file unless --force was given.
void refuse_existing(const Args& a, const QString& path) {
    if (!a.has("--force") && QFileInfo(path).exists())
        throw TaskError(QStringLiteral("%1 already exists; use --force to replace it").arg(path));
}

// One file for both keys would leave only the public key.
bool same_file(const QString& first, const QString& second) {
    const QFileInfo a(first), b(second);
    if (a.absoluteFilePath() == b.absoluteFilePath())
        return true;
    return a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath();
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
        if (same_file(need(a, "--private-key"), need(a, "--public-key")))
            throw UsageError("--private-key and --public-key must name two different files");
        refuse_existing(a, a.value("--private-key"));
        refuse_existing(a, a.value("--public-key"));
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
        keyfiles::generate_key_files(size_t(bits), a.value("--private-key"),
                                     a.value("--public-key"), passphrase);
        out(QStringLiteral(
                "RSA key generation successful!\nPrivate key path: %1\nPublic key path: %2")
                .arg(a.value("--private-key"), a.value("--public-key")));
        return 0;
    }
    if (cmd == "create") {
        need(a, "--vault");
        need(a, "--public-key");
        CliVault v(a, QString());
        v.session.set_refuse_existing(!a.has("--force"));
        if (!a.has("--force") && QFileInfo(a.value("--vault")).exists())
            throw TaskError(QStringLiteral("%1 already exists; use --force to replace it")
                                .arg(a.value("--vault")));
        v.session.create(a.value("--vault"), {});
        v.settle();
        out(QStringLiteral("New password file created: %1").arg(a.value("--vault")));
        return 0;
    }
    if (cmd == "ls") {
        need(a, "--vault");
        need(a, "--private-key");
        CliVault v(a, passphrase_of(reader));
        v.open();
        const QString status = a.value("--status", "all");
        if (status != "all" && status != "enabled" && status != "disabled")
            throw UsageError("--status must be all, enabled or disabled");
        const QString search = a.value("--search").toLower();
        Json rows = Json::array();
        QStringList lines;
        for (const PasswordListItem& item : v.list) {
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
        need(a, "--vault");
        need(a, "--private-key");
        CliVault v(a, passphrase_of(reader));
        v.open();
        v.session.decrypt(a.positionals.first());
        v.settle();
        DecryptResult r = v.decrypted;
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
        need(a, "--vault");
        need(a, "--private-key");
        need(a, "--public-key");
        CliVault v(a, passphrase_of(reader));
        const QString password = read_secret(reader, QStringLiteral("New password: "));
        if (password.isEmpty())
            throw TaskError(QStringLiteral("Account and password cannot be empty"));
        const QString purpose =
            a.value("--purpose").isEmpty() ? QStringLiteral("---") : a.value("--purpose");
        const QString remark =
            a.value("--remark").isEmpty() ? QStringLiteral("---") : a.value("--remark");
        v.session.import_key();
        v.settle();
        // Read, change and write under one lock: no other writer's entry is lost.
        v.session.hold_lock(VaultLock::default_wait_ms);
        v.open();
        v.log.clear();
        v.session.add(account, password, purpose, remark, {});
        v.settle();
        const QString done = v.log.value(0);
        v.write();
        out(done);
        return 0;
    }
    if (cmd == "enable" || cmd == "disable" || cmd == "rm") {
        need(a, "--vault");
        need(a, "--private-key");
        need(a, "--public-key");
        CliVault v(a, passphrase_of(reader));
        v.session.import_key();
        v.settle();
        v.session.hold_lock(VaultLock::default_wait_ms);
        v.open();
        v.log.clear();
        if (cmd == "rm")
            v.session.remove(a.positionals.first());
        else
            v.session.set_enabled(a.positionals.first(), cmd == "enable");
        v.settle();
        // The task's own line comes after the "Starting to ..." line.
        const QString done = v.log.value(1);
        v.write();
        out(done);
        return 0;
    }
    if (cmd == "verify-keys") {
        need(a, "--private-key");
        need(a, "--public-key");
        CliVault v(a, passphrase_of(reader));
        v.session.verify_keys();
        v.settle();
        const QString text = v.key_info;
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
            passwords << random_password(length, type == "special" ? 1 : 0);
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
