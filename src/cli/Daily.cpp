#include "cli/Daily.h"

#include "cli/CliVault.h"
#include "tools/BreachList.h"
#include "tools/PasswordHealth.h"
#include "vault/OneTimeCode.h"
#include "vault/Secrets.h"
#include "vault/TimeText.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

std::string s(const QString& q) {
    return q.toStdString();
}

QString json_text(const Json& j) {
    return QString::fromStdString(j.dump(4, ' ', false, Json::error_handler_t::replace));
}

int option_number(const Args& a, const QString& option, int fallback) {
    return a.options.contains(option) ? a.value(option).trimmed().toInt() : fallback;
}

CliVault& opened(const Args& a, SecretReader& reader, VaultSlot& slot) {
    need(a, "--vault");
    need(a, "--private-key");
    CliVault& v = slot.emplace(a, passphrase_of(reader));
    v.open();
    return v;
}

// The clipboard of the display, or null when none is reachable (no display, or a platform
// without a shared clipboard).
QClipboard* reachable_clipboard() {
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

} // namespace

void check_account(const Args& a, const CliVault& v, EntryId id) {
    if (!a.options.contains("--account"))
        return;
    const int at = id.number - 1;
    if (at < 0 || at >= v.list.size() || v.list.at(at).account != a.value("--account"))
        throw TaskError(QStringLiteral("Entry %1 does not have the account \"%2\" (the numbers "
                                       "may have changed since they were read); nothing was "
                                       "done.")
                            .arg(id.text(), a.value("--account")));
}

EntryId chosen_entry(const Args& a, const CliVault& v) {
    if (!a.options.contains("--search")) {
        const EntryId id{vault_ops::position_of(a.positionals.first(), v.list.size()) + 1};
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
    if (matches.size() > 1) {
        for (const int i : matches) {
            const PasswordListItem& item = v.list.at(i);
            out(QStringLiteral("%1\t%2\t%3").arg(item.id, item.account, item.purpose));
        }
        throw TaskError(QStringLiteral("%1 entries match \"%2\"; name one by its number")
                            .arg(matches.size())
                            .arg(search));
    }
    const EntryId id{matches.first() + 1};
    check_account(a, v, id);
    return id;
}

int run_analyze(const Args& a, SecretReader& reader, VaultSlot& slot) {
    std::optional<BreachList> breaches;
    if (a.options.contains("--breached"))
        breaches.emplace(need(a, "--breached"));
    CliVault& v = opened(a, reader, slot);
    health::Options options;
    options.old_days = option_number(a, "--old-days", 365);
    options.include_disabled = a.has("--include-disabled");
    options.breaches = breaches ? &*breaches : nullptr;
    const health::Report report = health::analyze(*v.session.document(), options);
    if (a.has("--json")) {
        Json rows = Json::array();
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
                    .arg(f.account, f.purpose, f.reasons().join(QStringLiteral("; "))));
    }
    for (const QString& failure : report.failures)
        err(QStringLiteral("Not checked: ") + failure);
    return 0;
}

int run_totp(const Args& a, SecretReader& reader, VaultSlot& slot) {
    CliVault& v = opened(a, reader, slot);
    const EntryId id = chosen_entry(a, v);
    const PasswordListItem& item = v.list.at(id.number - 1);
    const std::optional<otp::Totp> totp = otp::of_entry(item.purpose, item.remark);
    if (!totp)
        throw TaskError(QStringLiteral("Entry %1 has no one-time code address "
                                       "(otpauth://totp/...) in its remark or purpose")
                            .arg(id.text()));
    const qint64 now = now_seconds();
    const QString code = otp::code(*totp, now);
    if (a.has("--json"))
        out(json_text({{"number", id.number},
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
    v.session.decrypt(id);
    v.settle();
    QString password = v.decrypted.value(QStringLiteral("password"));
    const secrets::WipeOnExit<QString> wipe_password(password);
    secrets::wipe(v.decrypted[QStringLiteral("password")]);
    clipboard->setText(password);
    const QByteArray copied = digest_of(password);
    out(QStringLiteral("Password of entry %1 (%2) copied to the clipboard; it is cleared in %3 "
                       "seconds.")
            .arg(id.text(), v.list.at(id.number - 1).account)
            .arg(seconds));
    std::fflush(stdout);
    // The copy lives as long as this process serves it: the clearing waits here, as the
    // window's does, and leaves a newer copy of someone else's alone.
    QEventLoop wait;
    QTimer::singleShot(seconds * 1000, &wait, &QEventLoop::quit);
    wait.exec();
    if (digest_of(clipboard->text()) == copied) {
        clipboard->clear();
        out(QStringLiteral("Clipboard cleared."));
    } else {
        out(QStringLiteral("The clipboard holds something else now; it was left as it is."));
    }
    return 0;
}

std::unique_ptr<QCoreApplication> make_application(int& argc, char* argv[]) {
    bool clip = argc > 1 && std::strcmp(argv[1], "clip") == 0;
    for (int i = 2; i < argc && clip; ++i)
        clip = std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0;
    const bool display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!clip || !display)
        return std::make_unique<QCoreApplication>(argc, argv);
    // A display that does not answer falls back to a platform without a clipboard, which
    // `clip` then reports, instead of ending the program.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland;offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace cli
