/*
 * Runs the analyze, totp and clip commands, settles which entry a command line means, and creates
 * the application object they run under. For clip with a display, make_application() builds a
 * QGuiApplication, after probing the X server through display_answers() and x_socket() when it
 * chooses the platform itself; clip later finds its clipboard through that object. Each command
 * opens the vault with opened(), and totp and clip then pick their entry with chosen_entry(),
 * which needs the loaded list. A task that cannot be done is thrown as TaskError, so a handler
 * that returns gives 0.
 */
#include "cli/Daily.h"

#include "cli/CliVault.h"
#include "tools/BreachList.h"
#include "tools/PasswordHealth.h"
#include "vault/base/Secrets.h"
#include "vault/base/TimeText.h"
#include "vault/exchange/OneTimeCode.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QTimer>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace cli {

namespace {

int option_number(const Args& a, const QString& option, int fallback) {
    // The fallback stands in only for an absent option; given text that is not a number becomes 0.
    return a.options.contains(option) ? a.value(option).trimmed().toInt() : fallback;
}

CliVault& opened(const Args& a, SecretReader& reader, VaultSlot& slot) {
    // Both options are asked for before the passphrase is read. The vault is placed in the slot,
    // not in a local, so the returned reference stays usable after this call.
    need(a, "--vault");
    need(a, "--private-key");
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    v.open();
    return v;
}

// The clipboard of the display, or null when none is reachable (no display, or a platform
// without a shared clipboard).
QClipboard* reachable_clipboard() {
    // A plain QCoreApplication has no clipboard. The platform name is checked too, because
    // make_application() lets Qt fall back to offscreen, where a copy would reach no other
    // program.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return nullptr;
    return QGuiApplication::clipboard();
}

QByteArray digest_of(const QString& text) {
    QByteArray bytes = text.toUtf8();
    const secrets::WipeOnExit<QByteArray> wipe_bytes(bytes);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A socket to the X server that DISPLAY names ("[host]:number[.screen]"), connected within
// the time left; -1 when none. Local displays are tried on the abstract socket first, then on
// the file, as the X library does.
int x_socket(const QByteArray& display, int timeout_ms) {
    // Splitting at the last colon keeps colons inside a host name. "localhost:10.0" gives the host
    // localhost and number 10, hence port 6010 below; ":0" and "unix/:0" leave the host empty and
    // take the local path.
    const int colon = display.lastIndexOf(':');
    if (colon < 0)
        return -1;
    QByteArray host = display.left(colon);
    bool ok = false;
    const int number = display.mid(colon + 1).split('.').first().toInt(&ok);
    // The upper bound keeps the port at 15999 or less and the socket path at 20 characters, well
    // within sun_path.
    if (!ok || number < 0 || number > 9999)
        return -1;
    if (host.startsWith("unix/"))
        host = host.mid(5);
    if (host.isEmpty() || host == "unix") {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        for (const bool abstract : {true, false}) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return -1;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // An abstract name starts after a zero byte and is measured by length alone, so a
            // counted terminator would make it a different name; a file path has no leading zero
            // but counts its terminator. For X0 the path has 17 characters, so both forms add 18
            // to the offset of sun_path.
            const size_t offset = abstract ? 1 : 0;
            std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset +
                                          size_t(path.size()) + (abstract ? 0 : 1));
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
                return fd;
            ::close(fd);
        }
        return -1;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(6000 + number).constData(), &hints,
                      &found) != 0)
        return -1;
    int fd = -1;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        // Non-blocking, so that connect() returns at once and the wait for a silent host is
        // bounded by poll() instead of the system's own, much longer limit.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            pollfd wait{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // errno is looked at first, before poll() can change it. A socket also becomes
            // writable when its connection has failed, so SO_ERROR has to tell success from
            // refusal.
            if (errno != EINPROGRESS || ::poll(&wait, 1, timeout_ms) != 1 ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// Whether the X server that DISPLAY names answers a connection request within the time: one
// that takes the connection and never answers would keep the X library waiting for good.
// Any answer counts, a refusal included (the platform plugin then fails at once by itself).
bool display_answers(const QByteArray& display, int timeout_ms) {
    const int fd = x_socket(display, timeout_ms);
    if (fd < 0)
        return true; // nothing to wait for: the plugin fails at once
    // Byte order 'l', protocol 11.0, no authorisation.
    const char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool answered = false;
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request)) {
        // poll() also returns 1 when the server hangs up, so a closed connection counts as an
        // answer.
        pollfd wait{fd, POLLIN, 0};
        answered = ::poll(&wait, 1, timeout_ms) == 1;
    }
    ::close(fd);
    return answered;
}

} // namespace

void check_account(const Args& a, const CliVault& v, EntryId id) {
    if (!a.options.contains("--account"))
        return;
    // Entry numbers start at 1 and list positions at 0, so entry 3 is looked up at 2. A number
    // outside the list fails like a wrong account, and the account must match exactly, letter case
    // included. Without --account even the range goes unchecked here.
    const int at = id.number() - 1;
    if (at < 0 || at >= v.list.size() || v.list.at(at).account != a.value("--account"))
        throw TaskError(QStringLiteral("Entry %1 does not have the account \"%2\" (the numbers "
                                       "may have changed since they were read); nothing was "
                                       "done.")
                            .arg(id.text(), a.value("--account")));
}

EntryId chosen_entry(const Args& a, const CliVault& v) {
    if (!a.options.contains("--search")) {
        const EntryId id =
            v.session.id_at(vault_ops::position_of(a.positionals.first(), v.list.size()) + 1);
        check_account(a, v, id);
        return id;
    }
    const QString search = a.value("--search");
    const QString lowered = search.toLower();
    QList<int> matches;
    for (int i = 0; i < v.list.size(); ++i)
        if (vault_ops::search_matches(v.list.at(i), lowered))
            matches << i;
    if (matches.isEmpty())
        throw TaskError(QStringLiteral("No entry matches \"%1\"").arg(search));
    // The matches are printed before the throw so that the user can pick a number. --account does
    // not narrow them down: it is checked only once a single match is left.
    if (matches.size() > 1) {
        for (const int i : matches) {
            const PasswordListItem& item = v.list.at(i);
            out(QStringLiteral("%1\t%2\t%3")
                    .arg(QString::number(item.number), for_terminal(item.account),
                         for_terminal(item.purpose)));
        }
        throw TaskError(QStringLiteral("%1 entries match \"%2\"; name one by its number")
                            .arg(matches.size())
                            .arg(search));
    }
    const EntryId id = v.list.at(matches.first()).id;
    check_account(a, v, id);
    return id;
}

int run_analyze(const Args& a, SecretReader& reader, VaultSlot& slot) {
    // Declared at this level because options.breaches points into it during the analysis. It is
    // loaded before the vault is opened, so the passphrase is not asked for until the list has
    // been read.
    std::optional<BreachList> breaches;
    if (a.options.contains("--breached"))
        breaches.emplace(need(a, "--breached"));
    CliVault& v = opened(a, reader, slot);
    health::Options options;
    options.old_days = option_number(a, "--old-days", 365);
    options.include_disabled = a.has("--include-disabled");
    options.breaches = breaches ? &*breaches : nullptr;
    const health::Report report = health::analyze(*v.session.idle_document(), options);
    if (a.has("--json")) {
        Json rows = Json::array();
        // One row per entry and kind: an entry that is both weak and reused gives two rows here,
        // but a single line with joined reasons in the text form.
        for (const health::Finding& f : report.findings)
            for (const health::Kind kind : health::all_kinds())
                if (f.has(kind))
                    rows.push_back({{"number", f.number},
                                    {"account", s(f.account)},
                                    {"purpose", s(f.purpose)},
                                    {"kind", s(health::kind_name(kind))},
                                    {"reason", s(f.reason(kind))}});
        out(json_text(rows));
    } else {
        out(report.summary());
        for (const health::Finding& f : report.findings)
            out(QStringLiteral("%1\t%2\t%3\t%4")
                    .arg(f.number)
                    .arg(for_terminal(f.account), for_terminal(f.purpose),
                         for_terminal(f.reasons().join(QStringLiteral("; ")))));
    }
    // Sent through err() so that JSON on standard output stays parseable; such failures do not
    // change the exit status.
    for (const QString& failure : report.failures)
        err(QStringLiteral("Not checked: ") + failure);
    return 0;
}

int run_totp(const Args& a, SecretReader& reader, VaultSlot& slot) {
    CliVault& v = opened(a, reader, slot);
    const EntryId id = chosen_entry(a, v);
    const PasswordListItem& item = v.list.at(id.number() - 1);
    const std::optional<otp::Totp> totp = otp::of_entry(item.purpose, item.remark);
    if (!totp)
        throw TaskError(QStringLiteral("Entry %1 has no one-time code address "
                                       "(otpauth://totp/...) in its remark or purpose")
                            .arg(id.text()));
    // Read once for both the code and its remaining time. With a period of 30, seconds 59 and 60
    // fall in different steps, so two readings could pair an expiring code with the time left of
    // the next one.
    const qint64 now = now_seconds();
    const QString code = otp::code(*totp, now);
    if (a.has("--json"))
        out(json_text({{"number", id.number()},
                       {"code", s(code)},
                       {"seconds_left", otp::seconds_left(*totp, now)},
                       {"period", totp->period}}));
    else
        out(code);
    return 0;
}

int run_clip(const Args& a, SecretReader& reader, VaultSlot& slot) {
    // Said before any secret is asked for.
    QClipboard* clipboard = reachable_clipboard();
    if (!clipboard)
        throw TaskError(QStringLiteral("No clipboard is reachable (no display); nothing was "
                                       "copied"));
    const int seconds = option_number(a, "--seconds", 30);
    CliVault& v = opened(a, reader, slot);
    const EntryId id = chosen_entry(a, v);
    QString password = v.decrypted_password(id);
    const secrets::WipeOnExit<QString> wipe_password(password);
    clipboard->setText(password);
    const QByteArray copied = digest_of(password);
    out(QStringLiteral("Password of entry %1 (%2) copied to the clipboard; it is cleared in %3 "
                       "seconds.")
            .arg(id.text(), for_terminal(v.list.at(id.number() - 1).account))
            .arg(seconds));
    // Standard output to a pipe is buffered in blocks; without the flush the message would appear
    // only after the wait it announces.
    std::fflush(stdout);
    // The copy lives as long as this process serves it: the clearing waits here, as the
    // window's does, and leaves a newer copy of someone else's alone.
    QEventLoop wait;
    QTimer::singleShot(seconds * 1000, &wait, &QEventLoop::quit);
    wait.exec();
    // Compares contents, not ownership: the same password copied again from elsewhere is cleared
    // as well.
    if (digest_of(clipboard->text()) == copied) {
        clipboard->clear();
        out(QStringLiteral("Clipboard cleared."));
    } else {
        out(QStringLiteral("The clipboard holds something else now; it was left as it is."));
    }
    return 0;
}

std::unique_ptr<QCoreApplication> make_application(int& argc, char* argv[]) {
    // Only the first argument is taken as the command. Asking for help on clip needs no clipboard,
    // so it must not touch the display.
    bool clip = argc > 1 && std::strcmp(argv[1], "clip") == 0;
    for (int i = 2; i < argc && clip; ++i)
        clip = std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0;
    const bool display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!clip || !display)
        return std::make_unique<QCoreApplication>(argc, argv);
    // A display that is not there falls back to a platform without a clipboard, which `clip`
    // then reports, instead of ending the program; one that takes the connection and never
    // answers is not tried at all.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const QByteArray x_display = qgetenv("DISPLAY");
        const bool x_answers = x_display.isEmpty() || display_answers(x_display, 5000);
        qputenv("QT_QPA_PLATFORM", x_answers ? "xcb;wayland;offscreen" : "wayland;offscreen");
    }
    // Qt keeps a reference to argc, so the caller's argc and argv must outlive the returned
    // object.
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace cli
