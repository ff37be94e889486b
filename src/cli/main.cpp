// tessarin-cli: the vault from a terminal and from scripts, over the same core as the window.
#include "cli/CliVault.h"
#include "cli/Daily.h"
#include "cli/Entries.h"
#include "cli/Exchange.h"
#include "cli/History.h"
#include "cli/Keys.h"
#include "cli/Passwords.h"
#include "cli/Terminal.h"
#include "tools/PasswordGenerator.h"
#include "vault/base/Identity.h"
#include "vault/base/MemoryTuning.h"
#include "vault/base/Secrets.h"
#include "vault/session/VaultSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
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
    const Command* command = find_command(a.command);
    if (!command || !command->run)
        throw UsageError("unknown command");
    return command->run(a, reader, slot);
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
