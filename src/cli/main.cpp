// tessarin-cli: the vault from a terminal and from scripts, over the same core as the window.
#include "cli/CliVault.h"
#include "cli/Daily.h"
#include "cli/Exchange.h"
#include "cli/History.h"
#include "cli/Terminal.h"
#include "tools/PasswordGenerator.h"
#include "tools/PasswordStrengthChecker.h"
#include "vault/base/Identity.h"
#include "vault/base/MemoryTuning.h"
#include "vault/base/Secrets.h"
#include "vault/base/SecureRandom.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/file/VaultFile.h"
#include "vault/session/VaultSession.h"
#include "vault/storage/VaultLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringBuilder>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <utility>

using namespace cli;

namespace {

QString json_text(const Json& j) {
    return QString::fromStdString(j.dump(4, ' ', false, Json::error_handler_t::replace));
}
std::string s(const QString& q) {
    return q.toStdString();
}

// One file for both keys would leave only the public key.
bool same_file(const QString& first, const QString& second) {
    const QFileInfo a(first), b(second);
    if (a.absoluteFilePath() == b.absoluteFilePath())
        return true;
    return a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath();
}

int whole_number(const Args& a, const QString& option, const QString& fallback, int low, int high) {
    bool ok = false;
    const int n = a.value(option, fallback).trimmed().toInt(&ok);
    if (!ok || n < low || n > high)
        throw UsageError(QStringLiteral("%1 must be a whole number from %2 to %3")
                             .arg(option)
                             .arg(low)
                             .arg(high)
                             .toStdString());
    return n;
}

// Every mistake of the command line is found here, before any secret is asked for.
void check_usage(const Args& a) {
    const QString& cmd = a.command;
    if (!a.positionals.isEmpty()) {
        static const QRegularExpression number(QStringLiteral("^\\s*[-+]?[0-9]+\\s*$"));
        if (!number.match(a.positionals.first()).hasMatch())
            throw UsageError(QStringLiteral("Invalid sequence number: '%1'")
                                 .arg(a.positionals.first())
                                 .toStdString());
    }
    if (cmd == "analyze")
        whole_number(a, "--old-days", "365", 1, 36500);
    if (cmd == "clip")
        whole_number(a, "--seconds", "30", 1, 3600);
    if (cmd == "ls") {
        const QString status = a.value("--status", "all");
        if (status != "all" && status != "enabled" && status != "disabled")
            throw UsageError("--status must be all, enabled or disabled");
    }
    if (cmd == "generate" || (cmd == "add" && a.has("--generate"))) {
        whole_number(a, "--length", "16", 4, 128);
        const bool advanced = cmd == "generate" && a.has("--advanced");
        if (advanced) {
            whole_number(a, "--count", "5", 1, 10);
            const QStringList distributions = {"uniform", "weighted", "frequency", "security",
                                               "readability"};
            if (!distributions.contains(a.value("--distribution", "uniform")))
                throw UsageError(
                    ("--distribution must be one of " + distributions.join(", ")).toStdString());
            for (const QString& type : a.value("--types", "digits").split(',', Qt::SkipEmptyParts))
                if (!PasswordGenerator::all_types().contains(type.trimmed()))
                    throw UsageError(("--types takes " + PasswordGenerator::all_types().join(", "))
                                         .toStdString());
        } else {
            for (const char* only_advanced : {"--count", "--types", "--distribution"})
                if (a.options.contains(only_advanced))
                    throw UsageError(QStringLiteral("%1 needs --advanced")
                                         .arg(QLatin1String(only_advanced))
                                         .toStdString());
            const QString type = a.value("--type", "special");
            if (type != "special" && type != "alnum")
                throw UsageError("--type must be special or alnum");
        }
    }
    if (cmd == "add" && !a.has("--generate"))
        for (const char* only_generated : {"--length", "--type"})
            if (a.options.contains(only_generated))
                throw UsageError(QStringLiteral("%1 needs --generate")
                                     .arg(QLatin1String(only_generated))
                                     .toStdString());
}

int run(const Args& a, VaultSlot& slot) {
    check_usage(a);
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
        if (const QString problem = keyfiles::passphrase_problem(passphrase); !problem.isEmpty())
            throw TaskError(problem);
        // On a terminal a typo is easy and would lock the owner out: the passphrase twice.
        if (!a.has("--stdin") &&
            read_secret(reader, QStringLiteral("Repeat the key passphrase: ")).trimmed() !=
                passphrase)
            throw TaskError(keyfiles::passphrase_mismatch_text());
        const QStringList warnings = keyfiles::generate_key_files(
            size_t(bits), a.value("--private-key"), a.value("--public-key"), passphrase, {},
            a.has("--force") ? file_writer::Existing::Replace : file_writer::Existing::Refuse);
        slot.changed << a.value("--private-key") << a.value("--public-key");
        for (const QString& warning : warnings)
            err(QStringLiteral("Warning: ") + warning);
        out(QStringLiteral(
                "RSA key generation successful!\nPrivate key path: %1\nPublic key path: %2")
                .arg(a.value("--private-key"), a.value("--public-key")));
        return 0;
    }
    if (cmd == "create") {
        need(a, "--vault");
        need(a, "--public-key");
        CliVault& v = slot.emplace(a, QString());
        v.session.set_write_policy({true, !a.has("--force")});
        refuse_existing(a, a.value("--vault"));
        v.session.create(a.value("--vault"), {});
        v.settle();
        v.changed(a.value("--vault"));
        out(QStringLiteral("New password file created: %1").arg(a.value("--vault")));
        return 0;
    }
    if (cmd == "ls") {
        need(a, "--vault");
        need(a, "--private-key");
        CliVault& v = slot.emplace(a, passphrase_of(reader));
        v.open();
        const QString status = a.value("--status", "all");
        const QString search = a.value("--search").toLower();
        Json rows = Json::array();
        // Text lines go out in blocks: one write per block, not per entry. The block keeps its
        // room from one write to the next: an append that outgrew it would move (and the heap
        // wipe) the whole block for every line.
        constexpr int block_chars = 1 << 16;
        QString block;
        block.reserve(2 * block_chars);
        const auto flush_block = [&block] {
            const QByteArray bytes = block.toUtf8();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            block.truncate(0);
        };
        // Read only: the list stays shared with the session instead of being copied.
        for (const PasswordListItem& item : std::as_const(v.list)) {
            if (!vault_ops::passes_status(item.enabled, status) ||
                !vault_ops::search_matches(item, search))
                continue;
            if (json) {
                rows.push_back({{"id", s(item.id)},
                                {"account", s(item.account)},
                                {"purpose", s(item.purpose)},
                                {"remark", s(item.remark)},
                                {"enabled", s(item.enabled)},
                                {"time", s(item.time)}});
                continue;
            }
            // Fields separated by tabs: every field escaped, so that none holds a tab.
            block += for_terminal(item.id) % QLatin1Char('\t') % for_terminal(item.account) %
                     QLatin1Char('\t') % for_terminal(item.purpose) % QLatin1Char('\t') %
                     for_terminal(item.remark) % QLatin1Char('\t') % for_terminal(item.enabled) %
                     QLatin1Char('\t') % for_terminal(item.time) % QLatin1Char('\n');
            if (block.size() >= block_chars)
                flush_block();
        }
        if (json)
            out(json_text(rows));
        else
            flush_block();
        return 0;
    }
    if (cmd == "show") {
        need(a, "--vault");
        need(a, "--private-key");
        CliVault& v = slot.emplace(a, passphrase_of(reader));
        v.open();
        v.session.decrypt(chosen_entry(a, v));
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
                out(QStringLiteral("%1: %2").arg(
                    QLatin1String(key),
                    for_terminal(r.value(QLatin1String(key)), Backslashes::only_among_escapes)));
        return 0;
    }
    if (cmd == "add") {
        const QString account = need(a, "--account");
        need(a, "--vault");
        need(a, "--private-key");
        need(a, "--public-key");
        CliVault& v = slot.emplace(a, passphrase_of(reader));
        QString password;
        const secrets::WipeOnExit<QString> wipe_password(password);
        if (a.has("--generate")) {
            password = random_password(whole_number(a, "--length", "16", 4, 128),
                                       a.value("--type", "special") == "special" ? 1 : 0);
        } else {
            password = read_secret(reader, QStringLiteral("New password: "));
            if (password.isEmpty())
                throw TaskError(QStringLiteral("Account and password cannot be empty"));
            if (!a.has("--stdin") &&
                read_secret(reader, QStringLiteral("Repeat the new password: ")) != password)
                throw TaskError(QStringLiteral("The password and its confirmation do not "
                                               "match! Nothing was written."));
        }
        const QString purpose =
            a.value("--purpose").isEmpty() ? QStringLiteral("---") : a.value("--purpose");
        const QString remark =
            a.value("--remark").isEmpty() ? QStringLiteral("---") : a.value("--remark");
        v.import_key();
        // Read, change and write under one lock: no other writer's entry is lost.
        v.session.hold_lock(VaultLock::default_wait_ms);
        v.open();
        v.log.clear();
        v.session.add(account, password, purpose, remark, {});
        v.settle();
        const QString done = v.log.value(0);
        v.write();
        out(QStringLiteral("%1 and written successfully").arg(done));
        if (a.has("--generate"))
            out(QStringLiteral("Generated password: %1").arg(password)); // shown this once
        return 0;
    }
    if (cmd == "enable" || cmd == "disable" || cmd == "rm") {
        need(a, "--vault");
        need(a, "--private-key");
        need(a, "--public-key");
        CliVault& v = slot.emplace(a, passphrase_of(reader));
        v.import_key();
        v.session.hold_lock(VaultLock::default_wait_ms);
        v.open();
        check_account(a, v, EntryId::parse(a.positionals.first()));
        v.log.clear();
        if (cmd == "rm")
            v.session.remove(EntryId::parse(a.positionals.first()));
        else
            v.session.set_enabled(EntryId::parse(a.positionals.first()), cmd == "enable");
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
        CliVault& v = slot.emplace(a, passphrase_of(reader));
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
        const int length = whole_number(a, "--length", "16", 4, 128);
        QStringList passwords;
        QString kind;
        if (a.has("--advanced")) {
            const int count = whole_number(a, "--count", "5", 1, 10);
            const QStringList types = a.value("--types", PasswordGenerator::all_types().join(','))
                                          .split(',', Qt::SkipEmptyParts);
            kind = a.value("--distribution", "uniform");
            PasswordGenerator generator;
            for (int i = 0; i < count; ++i)
                passwords << generator.generate_password(length, types, kind);
        } else {
            const QString type = a.value("--type", "special");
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
    if (cmd == "analyze")
        return run_analyze(a, reader, slot);
    if (cmd == "totp")
        return run_totp(a, reader, slot);
    if (cmd == "clip")
        return run_clip(a, reader, slot);
    if (cmd == "import")
        return run_import(a, reader, slot);
    if (cmd == "export")
        return run_export(a, reader, slot);
    if (cmd == "versions")
        return run_versions(a);
    if (cmd == "restore")
        return run_restore(a, reader, slot);
    if (cmd == "merge")
        return run_merge(a, reader, slot);
    throw UsageError("unknown command");
}

int command_line(int argc, char* argv[], VaultSlot& slot) {
    // Bytes that are not valid text would be decoded into another name, and a file of that
    // other name written or read: such an argument is refused, never replaced.
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QFile::encodeName(QFile::decodeName(raw)) != raw) {
            err(QStringLiteral("tessarin-cli: argument %1 ('%2') is not valid text in this "
                               "system's encoding; a file with such a name cannot be used, "
                               "please rename it (see tessarin-cli --help)")
                    .arg(i)
                    .arg(QFile::decodeName(raw)));
            return 2;
        }
    }
    const QStringList argv_list = QCoreApplication::arguments().mid(1);
    if (argv_list.isEmpty()) {
        err(cli::top_help());
        return 2;
    }
    try {
        const cli::Parsed parsed = cli::parse(argv_list);
        switch (parsed.request) {
        case cli::Request::TopHelp:
            out(cli::top_help());
            return 0;
        case cli::Request::Version:
            out(cli::version_text());
            return 0;
        case cli::Request::CommandHelp:
            out(cli::command_help(*cli::find_command(parsed.args.command)));
            return 0;
        case cli::Request::Run:
            break;
        }
        return run(parsed.args, slot);
    } catch (const UsageError& e) {
        err(QStringLiteral("tessarin-cli: %1 (see tessarin-cli --help)")
                .arg(QString::fromStdString(e.what())));
        return 2;
    } catch (const TaskError& e) {
        err(QStringLiteral("tessarin-cli: ") + e.text());
        return 1;
    } catch (const std::exception& e) {
        err(QStringLiteral("tessarin-cli: ") + QString::fromStdString(e.what()));
        return 1;
    }
}

// Standard output flushed and closed: what went wrong on the way, or nothing. Output that never
// arrived (a full disk, a closed pipe's reader gone, /dev/full) fails a command that changed
// nothing, so that a script does not go on with less than was printed.
QString lost_output(bool closed_at_start) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flush_error = errno;
    const bool earlier_error = std::ferror(stdout) != 0;
    if ((!flushed || earlier_error) && closed_at_start)
        return QStringLiteral("it is closed");
    if (!flushed || earlier_error)
        return flush_error != 0 ? QString::fromLocal8Bit(std::strerror(flush_error))
                                : QStringLiteral("an earlier write failed");
    // A closed standard output with nothing written to it is not an error.
    if (std::fclose(stdout) != 0 && errno != EBADF && errno != EPIPE)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

// A standard stream the program was started without gets a stand-in before anything is opened:
// otherwise the first file the command opens (a vault, a lock) would take its number, and
// output meant for the terminal would land in it. Standard output becomes a pipe that nobody
// reads, so that what is written to it fails as it would have, and is reported. Returns whether
// standard output was closed.
bool stand_in_for_closed_streams() {
    const auto closed = [](int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; };
    if (closed(STDIN_FILENO))
        ::open("/dev/null", O_RDONLY); // takes the lowest free number: 0
    bool output_closed = false;
    if (closed(STDOUT_FILENO)) {
        output_closed = true;
        int ends[2];
        if (::pipe(ends) == 0) {
            // The read end may have taken number 1 itself: the write end replaces it there.
            if (ends[1] != STDOUT_FILENO) {
                ::dup2(ends[1], STDOUT_FILENO);
                ::close(ends[1]);
            }
            if (ends[0] != STDOUT_FILENO)
                ::close(ends[0]);
        }
    }
    if (closed(STDERR_FILENO))
        ::open("/dev/null", O_WRONLY);
    return output_closed;
}

} // namespace

int main(int argc, char* argv[]) {
    // The heap as the window has it: one arena and huge pages, so that a read of a large vault
    // grows the heap in few page faults (before anything is read, standard input included).
    memory_tuning::restart_with_heap_settings(argv);
    secrets::disable_core_dumps();
    // A file size limit (ulimit -f) would end the program by a signal without a word; ignored,
    // it makes the write fail with "File too large", which the writer reports.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool output_closed = stand_in_for_closed_streams();
    // Output that cannot be written fails where it is written, with the reason, instead of
    // ending the program by a signal (a write already made would then look like a failure).
    std::signal(SIGPIPE, SIG_IGN);
    const std::unique_ptr<QCoreApplication> app = make_application(argc, argv);
    VaultSlot slot;
    int code = command_line(argc, argv, slot);
    // The exit status says what happened to the files: a change that was made succeeded, even
    // when its report was lost on the way.
    if (const QString lost = lost_output(output_closed); !lost.isEmpty()) {
        if (code == 0 && !slot.changed.isEmpty()) {
            err(QStringLiteral("tessarin-cli: %1 changed as asked, but the report could not be "
                               "written to standard output (%2); the command succeeded, do not "
                               "run it again")
                    .arg(slot.changed.join(QStringLiteral(" and ")), lost));
        } else {
            err(QStringLiteral("tessarin-cli: could not write to standard output: ") + lost);
            code = code == 0 ? 1 : code;
        }
    }
    // Every task has ended and every file is written: the process ends here, and the kernel
    // takes back the command's vault whole (a read of 100,000 entries leaves millions of small
    // blocks that free() would wipe one by one). Nothing else is left to do at exit.
    std::fflush(stderr);
    std::_Exit(code);
}
