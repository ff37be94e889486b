/*
 * Finds one-time code addresses in an entry's texts, turns them into key parameters and computes
 * codes from these. of_entry drives the reading: find_address cuts the address out, parse checks
 * it, and base32_decode turns its secret into key bytes. The resulting Totp then goes to code and
 * seconds_left together with a moment in time; both count periods from the same clamped time, so a
 * code and its countdown change together. without_seeds and address_for_seed stand apart from that
 * path: one rewrites addresses for display, the other builds an address from a seed.
 */
#include "vault/exchange/OneTimeCode.h"

#include "vault/base/Secrets.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <botan/exceptn.h>
#include <botan/mac.h>

namespace otp {

Totp::~Totp() {
    secrets::wipe(secret);
}

namespace {

const QString scheme = QStringLiteral("otpauth://totp/");

std::string mac_name(Hash hash) {
    switch (hash) {
    case Hash::Sha256:
        return "HMAC(SHA-256)";
    case Hash::Sha512:
        return "HMAC(SHA-512)";
    case Hash::Sha1:
        break;
    }
    return "HMAC(SHA-1)";
}

// The fallback stands in only for a parameter that is absent. One that is present but empty, as in
// "digits=", fails toInt and throws, as does a value outside low to high; both ends are allowed.
int whole_parameter(const QUrlQuery& query, const QString& name, int fallback, int low, int high) {
    if (!query.hasQueryItem(name))
        return fallback;
    bool ok = false;
    const int value = query.queryItemValue(name).trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        throw TaskError(QStringLiteral("The one-time code address has a %1 that is not a whole "
                                       "number from %2 to %3")
                            .arg(name)
                            .arg(low)
                            .arg(high));
    return value;
}

} // namespace

QString find_address(const QString& text) {
    const int at = text.indexOf(scheme, 0, Qt::CaseInsensitive);
    if (at < 0)
        return QString();
    // The label may hold raw spaces ("My Site:user"): it runs to the '?' that begins the
    // parameters when one follows on the same line. The parameters end at the next blank.
    int end = at + scheme.size();
    int line_end = end;
    while (line_end < text.size() && text.at(line_end) != QLatin1Char('\n') &&
           text.at(line_end) != QLatin1Char('\r'))
        ++line_end;
    const int mark = text.indexOf(QLatin1Char('?'), end);
    if (mark >= 0 && mark < line_end)
        end = mark;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    return text.mid(at, end - at);
}

QString without_seeds(const QString& text) {
    static const QString any_scheme = QStringLiteral("otpauth://");
    int at = text.indexOf(any_scheme, 0, Qt::CaseInsensitive);
    if (at < 0)
        return text;
    QString shown;
    int from = 0;
    for (; at >= 0; at = text.indexOf(any_scheme, from, Qt::CaseInsensitive)) {
        int end = at;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        // otpauth://TYPE/LABEL?PARAMETERS
        const QString address = text.mid(at + any_scheme.size(), end - at - any_scheme.size());
        const int slash = address.indexOf(QLatin1Char('/'));
        // The label is cut at '?' before it is percent-decoded, so an encoded %3F inside it does
        // not end it early. "totp/Mail%3Abob?..." gives "Mail:bob"; an address with no slash after
        // its type has no label.
        const QString label =
            slash < 0 ? QString()
                      : QUrl::fromPercentEncoding(
                            address.mid(slash + 1).section(QLatin1Char('?'), 0, 0).toUtf8())
                            .trimmed();
        shown += text.mid(from, at - from);
        shown += label.isEmpty() ? QStringLiteral("[One-time code]")
                                 : QStringLiteral("[One-time code: %1]").arg(label);
        from = end;
    }
    return shown + text.mid(from);
}

std::optional<QByteArray> base32_decode(const QString& text) {
    QByteArray out;
    // Enough for the whole result, so appending does not move the bytes and leave pieces of the
    // seed in released memory.
    out.reserve(text.size() * 5 / 8 + 1);
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        const ushort u = c.toUpper().unicode();
        int value = -1;
        if (u >= 'A' && u <= 'Z')
            value = u - 'A';
        else if (u >= '2' && u <= '7')
            value = u - '2' + 26;
        else
            return std::nullopt;
        // Each character adds 5 bits at the low end, and a byte is taken as soon as 8 are waiting.
        // "MY" is 12 and 24: the buffer becomes 12 * 32 + 24 = 408 with 10 bits, and 408 >> 2 =
        // 102 is the byte 'f', with 2 bits left over. Old bits shifted out at the top do no harm,
        // since fewer than 8 are still unused before each step.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xff));
        }
    }
    buffer = 0;
    // 1, 3 or 6 characters after the last whole group of 8 leave bits no encoder writes: the
    // text was cut short.
    const int rest = text.size() % 8;
    if (rest == 1 || rest == 3 || rest == 6) {
        secrets::wipe(out);
        return std::nullopt;
    }
    return out;
}

Totp parse(const QString& address) {
    const QString trimmed = address.trimmed();
    if (!trimmed.startsWith(scheme, Qt::CaseInsensitive))
        throw TaskError(QStringLiteral("Not a one-time code address (otpauth://totp/...)"));
    const int mark = trimmed.indexOf(QLatin1Char('?'));
    if (mark < 0)
        throw TaskError(QStringLiteral("The one-time code address has no secret"));
    const QUrlQuery query(trimmed.mid(mark + 1));
    QString seed = query.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded);
    const secrets::WipeOnExit<QString> wipe_seed(seed);
    seed.remove(QLatin1Char(' '));
    // The '=' fill has to go before decoding: base32_decode takes it for a character outside the
    // alphabet, and it would also upset the length check there.
    while (seed.endsWith(QLatin1Char('=')))
        seed.chop(1);
    if (seed.isEmpty())
        throw TaskError(QStringLiteral("The one-time code address has no secret"));
    std::optional<QByteArray> decoded = base32_decode(seed);
    if (!decoded)
        throw TaskError(QStringLiteral("The secret of the one-time code address is not Base32 "
                                       "(a character outside A-Z and 2-7, or cut short)"));
    // An empty result is refused here, so code is not handed an empty key by way of parse.
    if (decoded->isEmpty())
        throw TaskError(QStringLiteral("The secret of the one-time code address is too short "
                                       "to make a key"));
    Totp totp;
    totp.secret = *decoded;
    secrets::wipe(*decoded);
    // The limits matter to code and seconds_left: both divide by the period, which must not be 0,
    // and 10 digits are as many as a 31-bit number can fill.
    totp.digits = whole_parameter(query, QStringLiteral("digits"), 6, 6, 10);
    totp.period = whole_parameter(query, QStringLiteral("period"), 30, 1, 86400);
    const QString algorithm = query.queryItemValue(QStringLiteral("algorithm")).trimmed().toUpper();
    if (algorithm.isEmpty() || algorithm == QLatin1String("SHA1"))
        totp.hash = Hash::Sha1;
    else if (algorithm == QLatin1String("SHA256"))
        totp.hash = Hash::Sha256;
    else if (algorithm == QLatin1String("SHA512"))
        totp.hash = Hash::Sha512;
    else
        throw TaskError(QStringLiteral("The one-time code address names an unknown algorithm "
                                       "(SHA1, SHA256 or SHA512 are known)"));
    return totp;
}

std::optional<Totp> of_entry(const QString& purpose, const QString& remark) {
    // The remark goes first, and the first address found decides. If parse throws for it, the
    // purpose is not tried.
    for (const QString* text : {&remark, &purpose}) {
        const QString address = find_address(*text);
        if (!address.isEmpty())
            return parse(address);
    }
    return std::nullopt;
}

QString code(const Totp& totp, qint64 unix_seconds) {
    // The number of whole periods since 1970: with a period of 30, second 59 gives 1 and second 60
    // gives 2. Times before 1970 count as 0. The loop below writes the counter as 8 bytes, highest
    // first, as the MAC must see it.
    const quint64 counter = quint64(std::max<qint64>(unix_seconds, 0) / totp.period);
    uint8_t message[8];
    for (int i = 0; i < 8; ++i)
        message[i] = uint8_t(counter >> (8 * (7 - i)));
    Botan::secure_vector<uint8_t> digest;
    try {
        auto mac = Botan::MessageAuthenticationCode::create_or_throw(mac_name(totp.hash));
        mac->set_key(reinterpret_cast<const uint8_t*>(totp.secret.constData()),
                     size_t(totp.secret.size()));
        mac->update(message, sizeof message);
        digest = mac->final();
    } catch (const Botan::Exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
    // Dynamic truncation (RFC 4226, 5.3): 31 bits from the offset the last nibble names.
    const size_t offset = digest.back() & 0x0f;
    const quint64 binary = (quint64(digest[offset] & 0x7f) << 24) |
                           (quint64(digest[offset + 1]) << 16) |
                           (quint64(digest[offset + 2]) << 8) | quint64(digest[offset + 3]);
    // Needs 64 bits, as 10 digits make it 10,000,000,000. For 6 digits, 1234567890 leaves 567890,
    // and a remainder of 5 is shown as "000005".
    quint64 modulus = 1;
    for (int i = 0; i < totp.digits; ++i)
        modulus *= 10;
    return QStringLiteral("%1").arg(binary % modulus, totp.digits, 10, QLatin1Char('0'));
}

int seconds_left(const Totp& totp, qint64 unix_seconds) {
    // With a period of 30, second 59 leaves 1 and second 60 leaves the full 30; the result is not
    // 0.
    return totp.period - int(std::max<qint64>(unix_seconds, 0) % totp.period);
}

QString address_for_seed(const QString& seed, const QString& purpose, const QString& account) {
    const QString value = seed.trimmed();
    if (value.isEmpty())
        return QString();
    if (value.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive))
        return value;
    QString bare = value.toUpper();
    bare.remove(QRegularExpression(QStringLiteral("[\\s=-]")));
    const auto encoded = [](const QString& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text.trimmed()));
    };
    // A purpose of "---" counts as none: the label is then the account alone, and no issuer is
    // added.
    const QString issuer = purpose.trimmed() == QLatin1String("---") ? QString() : purpose;
    // Both parts are percent-encoded, so a '?' or ':' inside them cannot be taken for the marks of
    // the address. "My Site" and "bob" give "My%20Site:bob".
    const QString label =
        issuer.isEmpty() ? encoded(account) : encoded(issuer) + QLatin1Char(':') + encoded(account);
    QString address = scheme + label + QStringLiteral("?secret=") + bare;
    if (!issuer.isEmpty())
        address += QStringLiteral("&issuer=") + encoded(issuer);
    secrets::wipe(bare);
    return address;
}

} // namespace otp
