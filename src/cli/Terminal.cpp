#include "cli/Terminal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal settings to put back when a signal ends the program at a hidden prompt. Written
// before the handlers are installed and only read by them.
termios saved_terminal{};
volatile sig_atomic_t terminal_saved = 0;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: puts the echo back, then lets the signal end the program as it would have.
extern "C" void restore_terminal_and_reraise(int signal_number) {
    if (terminal_saved)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
    ::raise(signal_number); // delivered when the handler returns: the signal is blocked in it
}

// Echo off for the lifetime of the object; on scope exit, or on SIGINT, SIGTERM or SIGHUP in
// between, the terminal gets its settings back.
class HiddenInput {
public:
    HiddenInput() {
        if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0)
            return;
        terminal_saved = 1;
        struct sigaction handler {};
        handler.sa_handler = restore_terminal_and_reraise;
        sigemptyset(&handler.sa_mask);
        for (size_t i = 0; i < std::size(ending_signals); ++i)
            ::sigaction(ending_signals[i], &handler, &previous[i]);
        termios quiet = saved_terminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~HiddenInput() {
        if (!terminal_saved)
            return;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
        for (size_t i = 0; i < std::size(ending_signals); ++i)
            ::sigaction(ending_signals[i], &previous[i], nullptr);
        terminal_saved = 0;
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    struct sigaction previous[std::size(ending_signals)]{};
};

// Characters that reorder the text around them or end its line without being controls.
bool reorders(char16_t u) {
    return u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
           (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029;
}

bool is_control(char16_t u) {
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
}

bool plain(QChar c) {
    const char16_t u = c.unicode();
    return u != u'\\' && !is_control(u) && !reorders(u);
}

} // namespace

QString for_terminal(const QString& text, Backslashes backslashes) {
    if (std::all_of(text.begin(), text.end(), plain))
        return text;
    // A password with a backslash but nothing that needs escaping is shown as it is typed.
    if (backslashes == Backslashes::only_among_escapes &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'\\' || plain(c); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (plain(c))
            shown += c;
        else if (u == u'\\')
            shown += QLatin1String("\\\\");
        else if (u == u'\t')
            shown += QLatin1String("\\t");
        else if (u == u'\n')
            shown += QLatin1String("\\n");
        else if (u == u'\r')
            shown += QLatin1String("\\r");
        else if (is_control(u))
            shown += QLatin1String("\\x") +
                     QString::number(uint(u), 16).toUpper().rightJustified(2, u'0');
        else
            shown += QLatin1String("\\u") +
                     QString::number(uint(u), 16).toUpper().rightJustified(4, u'0');
    }
    return shown;
}

std::optional<QString> SecretReader::read(const QString& prompt) {
    std::string line;
    if (from_stdin_ || !isatty(STDIN_FILENO)) {
        if (!std::getline(std::cin, line))
            return std::nullopt;
    } else {
        std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
        std::fflush(stderr);
        bool ok = false;
        {
            const HiddenInput hidden;
            ok = bool(std::getline(std::cin, line));
        }
        std::fprintf(stderr, "\n");
        if (!ok)
            return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}
