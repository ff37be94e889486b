#pragma once

#include "vault/base/TaskError.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Time-based one-time codes (RFC 6238) from `otpauth://totp/...` addresses kept in an entry's
// remark or purpose. Only the address is taken: a bare seed says nothing of its digits, period
// or hash and would give wrong codes without a word.
namespace otp {

enum class Hash { Sha1, Sha256, Sha512 };

// The parameters of one address. The seed is wiped when the object goes.
struct Totp {
    QByteArray secret; // the decoded seed
    int digits = 6;
    int period = 30; // seconds
    Hash hash = Hash::Sha1;
    Totp() = default;
    Totp(const Totp&) = default;
    Totp(Totp&&) = default;
    Totp& operator=(const Totp&) = default;
    Totp& operator=(Totp&&) = default;
    ~Totp();
};

// The first `otpauth://totp/` address in the text (the scheme in any letter case): its label
// up to the '?' on the same line (it may hold raw spaces), then its parameters up to the next
// blank or line break; empty when there is none.
QString find_address(const QString& text);

// The text as it may be shown at a glance: each `otpauth://` address (any type, up to the next
// blank or line break) becomes "[One-time code: LABEL]" (or "[One-time code]" without a label),
// so the seed and the rest of the address never show.
QString without_seeds(const QString& text);

// Reads an address: `secret` (Base32, any letter case, blanks and "=" fill allowed) is
// required; `digits` 6 to 10 (default 6), `period` 1 to 86,400 seconds (default 30) and
// `algorithm` SHA1, SHA256 or SHA512 (default SHA1). Throws TaskError saying what is wrong
// (never the seed).
Totp parse(const QString& address);

// The entry's code parameters: the address in the remark, or else in the purpose; nothing when
// neither holds one. Throws TaskError for an address that cannot be read.
std::optional<Totp> of_entry(const QString& purpose, const QString& remark);

// The code for a moment (seconds since 1970, UTC), with its leading zeros.
QString code(const Totp& totp, qint64 unix_seconds);
// Seconds until the code of that moment changes (1 to period).
int seconds_left(const Totp& totp, qint64 unix_seconds);

// RFC 4648 Base32 without fill; nothing when the text holds a character outside the alphabet
// or has a length no encoding has (cut short).
std::optional<QByteArray> base32_decode(const QString& text);

// A seed as an export file gives it: an address is kept as it is (trimmed); a bare Base32 seed
// is wrapped into one labelled "purpose:account", with the purpose as issuer. Empty for an
// empty value.
QString address_for_seed(const QString& seed, const QString& purpose, const QString& account);

} // namespace otp
