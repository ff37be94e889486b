/*
 * Turns bytes from Botan's system generator into unbiased bounded draws; these drive the shuffle,
 * which in turn picks and mixes the characters of a password.
 */
#include "vault/base/SecureRandom.h"

#include <algorithm>
#include <botan/system_rng.h>

Botan::RandomNumberGenerator& secure_rng() {
    return Botan::system_rng();
}

quint32 secure_uniform(quint32 bound) {
    // Also keeps a zero bound away from the division below.
    if (bound <= 1)
        return 0;
    // Largest multiple of bound that fits in 32 bits: draws at or above it are rejected.
    const quint64 limit = (quint64(1) << 32) / bound * bound;
    for (;;) {
        quint32 x = 0;
        secure_rng().randomize(reinterpret_cast<uint8_t*>(&x), sizeof x);
        // For bound 10 the limit is 4294967290, so the six highest values are drawn again.
        if (x < limit)
            return x % bound;
    }
}

QString shuffled(const QString& text) {
    QString out = text;
    QChar* data = out.data();
    for (int i = out.size() - 1; i > 0; --i) {
        // The range includes i itself: a character may stay where it is.
        const int j = int(secure_uniform(quint32(i + 1)));
        std::swap(data[i], data[j]);
    }
    return out;
}

QString random_password(int length, bool with_specials) {
    static const QString pools[4] = {
        QStringLiteral("0123456789"), QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), QStringLiteral("!@^-_+[{}]:,./?")};
    const int n = std::max(length, 0);
    const int k = with_specials ? 4 : 3;
    // Length 10 with specials gives x = 2 and y = 2: shares of 3, 3, 2 and 2.
    const int x = n / k;
    const int y = n - x * k;
    QString joined;
    for (int p = 1; p <= 4; ++p) {
        if (!with_specials && p == 4)
            continue;
        const QString& pool = pools[p - 1];
        const int share = y >= p ? x + 1 : x;
        // Twelve digits need two copies of the pool, so no digit occurs more than twice.
        QString working = pool.repeated(share / pool.size() + 1);
        for (int i = 0; i < 24; ++i)
            working = shuffled(working);
        joined += working.left(share);
    }
    for (int i = 0; i < 49; ++i)
        joined = shuffled(joined);
    return joined;
}
