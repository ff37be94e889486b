/*
 * Supplies the vault's shared groundwork: random draws and generated passwords, two AES modes,
 * file replacement, and text forms of times, sizes and paths. Randomness flows from the system
 * source through secure_uniform into both the shuffles and the key texts. An entry password is
 * padded as text, encoded as UTF-8, run through CBC and written as Base64; decrypt undoes those
 * steps in reverse. The EAX functions work on raw bytes instead and carry a separate tag that must
 * verify. The functions keep no state between calls, and problems the code detects itself are
 * thrown as TaskError.
 */
#include "vault/Base.h"

#include "vault/Secrets.h"
#include "vault/Utf8.h"
#include "vault/VaultLock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVector>
#include <botan/aead.h>
#include <botan/cipher_mode.h>
#include <botan/exceptn.h>
#include <botan/system_rng.h>

Botan::RandomNumberGenerator& secure_rng() {
    return Botan::system_rng();
}

quint32 secure_uniform(quint32 bound) {
    // Bound 0 would divide by zero below, and bound 1 has only one possible result, so neither
    // draws any random bytes.
    if (bound <= 1)
        return 0;
    // Largest multiple of bound that fits in 32 bits: draws at or above it are rejected.
    const quint64 limit = (quint64(1) << 32) / bound * bound;
    // For bound 48 the limit is 4294967280, so only the top 16 of the 2^32 values are redrawn.
    // Each remainder then stands for equally many accepted values. At least half of all draws pass
    // for any bound, so the loop ends quickly.
    for (;;) {
        quint32 x = 0;
        secure_rng().randomize(reinterpret_cast<uint8_t*>(&x), sizeof x);
        if (x < limit)
            return x % bound;
    }
}

// ---- VornikClass -------------------------------------------------------------------------

QString VornikClass::gettime() {
    // Stamps are data, not display text: ASCII digits whatever the user's locale.
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    // The sign is printed separately, so the division works on the magnitude: an offset of -12600
    // seconds gives 210 minutes and the text "GMT-0330".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("GMT%1%2%3 %4")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'))
        .arg(QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

qint64 VornikClass::tims() {
    return QDateTime::currentSecsSinceEpoch();
}

// Splits by whole hours first, then takes seconds off the remainder so that the minutes divide
// exactly: 3725 gives 1 hours 2 minutes 5 seconds. Hours are not capped at 24.
QString VornikClass::get_runtime(qint64 t) {
    const qint64 hours = t / 3600;
    const qint64 r = t - 3600 * hours;
    const qint64 seconds = r % 60;
    const qint64 minutes = (r - seconds) / 60;
    return QStringLiteral("%1 hours %2 minutes %3 seconds (total %4 seconds)")
        .arg(hours)
        .arg(minutes)
        .arg(seconds)
        .arg(t);
}

std::pair<QString, QString> VornikClass::loadini(const Json& document) {
    if (!document.is_object() || !document.contains("cip"))
        return {QString(), QString()};
    // The index operator on a const JSON object requires the key to exist, which the check above
    // has ensured.
    const Json& cip = document["cip"];
    if (!cip.is_object())
        throw TaskError(QStringLiteral("Failed to read key: the global key pair is not an object"));
    // A missing key and a value that is not a string both yield an empty text, so one half of the
    // pair can be empty while the other is set.
    auto text = [&cip](const char* key) {
        const auto it = cip.find(key);
        if (it == cip.end() || !it->is_string())
            return QString();
        return QString::fromStdString(it->get<std::string>());
    };
    return {text("cky"), text("civ")};
}

// Splits on "/" only and never touches the disk: "/home/a/x.tar.gz" gives folder "/home/a", name
// "x.tar" and extension ".gz". Without a slash the folder stays empty.
FileParts VornikClass::file_get(const QString& path) {
    FileParts parts;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    QString base = slash < 0 ? path : path.mid(slash + 1);
    if (slash >= 0) {
        QString head = path.left(slash + 1);
        // Trailing separators go, except when the folder is the root itself.
        int end = head.size();
        while (end > 1 && head.at(end - 1) == QLatin1Char('/'))
            --end;
        // A head made of slashes alone is kept at full length, so "//x" keeps the folder "//"
        // instead of the shortened "/".
        const bool all_slashes = head.count(QLatin1Char('/')) == head.size();
        parts.folder = all_slashes ? head : head.left(end);
    }
    // A name that only begins with dots has no extension.
    int first = 0;
    while (first < base.size() && base.at(first) == QLatin1Char('.'))
        ++first;
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    // For ".profile" first is 1 and the last dot is at 0, so the whole text is the name. A text
    // without a dot gives -1 and takes the same path.
    if (dot >= first) {
        parts.name = base.left(dot);
        parts.extension = base.mid(dot);
    } else {
        parts.name = base;
    }
    return parts;
}

QString VornikClass::get_desktop() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString VornikClass::paixu(const QString& text) {
    QString out = text;
    // Non-const data() detaches the copy from the caller's string, so the swaps leave the argument
    // unchanged.
    QChar* data = out.data();
    for (int i = out.size() - 1; i > 0; --i) {
        // The range includes i itself, so a character may stay where it is; leaving it out would
        // make some orders impossible.
        const int j = int(secure_uniform(quint32(i + 1)));
        std::swap(data[i], data[j]);
    }
    return out;
}

QString VornikClass::get_key(int source_n, int typs) {
    static const QString pools[4] = {
        QStringLiteral("0123456789"), QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), QStringLiteral("!@^-_+[{}]:,./?")};
    const int n = std::max(source_n, 0);
    const int k = typs != 0 ? 4 : 3;
    // The first y pools each take one character more than the rest. For 14 characters from four
    // pools, x is 3 and y is 2, giving shares of 4, 4, 3 and 3.
    const int x = n / k;
    const int y = n - x * k;
    QString joined;
    for (int p = 1; p <= 4; ++p) {
        if (typs == 0 && p == 4)
            continue;
        const QString& pool = pools[p - 1];
        const int share = y >= p ? x + 1 : x;
        // Enough copies of the pool to cover the share: 12 digits need 12 / 10 + 1 = 2 copies, so
        // no digit can occur more than twice.
        QString working = pool.repeated(share / pool.size() + 1);
        for (int i = 0; i < 24; ++i)
            working = paixu(working);
        joined += working.left(share);
    }
    // Up to here the characters stand grouped by pool, digits first; this shuffle removes that
    // order.
    for (int i = 0; i < 49; ++i)
        joined = paixu(joined);
    return joined;
}

// ---- Entry cipher ------------------------------------------------------------------------

const QString Aes::key_alphabet =
    QStringLiteral("2345678ABCDEFGHJKMNPQRSTWXYZabcdefhijkmnprstwxyz");

// The alphabet is plain ASCII, so n characters are also n UTF-8 bytes. Lengths 16, 24 and 32
// therefore fit as AES keys, and 16 fits as an IV. A negative n gives an empty text.
QString Aes::get_key(int n) {
    QString out;
    out.reserve(std::max(n, 0));
    const auto size = static_cast<quint32>(key_alphabet.size());
    for (int i = 0; i < n; ++i)
        out.append(key_alphabet.at(static_cast<int>(secure_uniform(size))));
    return out;
}

QString Aes::pkcs7padding(const QString& text) {
    // Counts UTF-8 bytes, not characters, because the cipher sees bytes; each fill character has a
    // code from 1 to 16 and encodes as one byte. "héllo" is 6 bytes and gets 10 fill characters,
    // while a 16-byte text gets a full 16, so there is always a count to read back.
    const int k = 16 - (text.toUtf8().size() % 16);
    return text + QString(k, QChar(k));
}

namespace {

// The key's byte length picks the AES variant. The mode adds no padding of its own because
// pkcs7padding has already filled the last block.
std::string cbc_name(const QByteArray& key) {
    switch (key.size()) {
    case 16:
        return "AES-128/CBC/NoPadding";
    case 24:
        return "AES-192/CBC/NoPadding";
    case 32:
        return "AES-256/CBC/NoPadding";
    default:
        throw TaskError(QStringLiteral("Incorrect AES key length (%1 bytes)").arg(key.size()));
    }
}

QByteArray run_cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& data,
                   Botan::Cipher_Dir dir) {
    const std::string name = cbc_name(key);
    if (iv.size() != 16)
        throw TaskError(QStringLiteral("Incorrect IV length (it must be 16 bytes long)"));
    // The key and IV lengths are checked before this, so wrong ones are reported even for empty
    // data.
    if (data.isEmpty())
        return QByteArray();
    try {
        auto mode = Botan::Cipher_Mode::create_or_throw(name, dir);
        mode->set_key(reinterpret_cast<const uint8_t*>(key.constData()), size_t(key.size()));
        mode->start(reinterpret_cast<const uint8_t*>(iv.constData()), size_t(iv.size()));
        // finish works in place on this buffer, and secure_vector clears its memory when released.
        // The returned QByteArray does not, so a caller holding plaintext must wipe it.
        Botan::secure_vector<uint8_t> buf(data.begin(), data.end());
        mode->finish(buf);
        return QByteArray(reinterpret_cast<const char*>(buf.data()), int(buf.size()));
    } catch (const Botan::Exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
}

bool is_base64_char(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
           u == '/';
}

} // namespace

QString Aes::encrypt(const QString& key, const QString& iv, const QString& password) {
    QString padded_text = pkcs7padding(password);
    // Each guard is declared right after the value it covers, so it is destroyed first, while that
    // value still exists, including when run_cbc throws.
    const secrets::WipeOnExit<QString> wipe_padded_text(padded_text);
    QByteArray padded = padded_text.toUtf8();
    const secrets::WipeOnExit<QByteArray> wipe_padded(padded);
    QByteArray key_bytes = key.toUtf8();
    const secrets::WipeOnExit<QByteArray> wipe_key(key_bytes);
    const QByteArray ct = run_cbc(key_bytes, iv.toUtf8(), padded, Botan::ENCRYPTION);
    return QString::fromLatin1(ct.toBase64());
}

QByteArray lenient_base64_decode(const QString& text) {
    QByteArray data;
    int fill = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('=')) {
            ++fill;
        } else if (is_base64_char(c)) {
            // Ignored characters such as line breaks may appear anywhere, but an alphabet
            // character after "=" means the text was joined or damaged.
            if (fill > 0)
                throw TaskError(QStringLiteral("Invalid Base64 text: data after the \"=\" fill"));
            data.append(char(c.unicode()));
        }
    }
    const int rest = data.size() % 4;
    // One leftover character carries only 6 bits, too few for a byte.
    if (rest == 1)
        throw TaskError(QStringLiteral("Invalid Base64 text: wrong number of characters"));
    // "QUI=" has three data characters, so rest is 3 and exactly one "=" is required; two leftover
    // characters require two.
    const int needed = rest == 0 ? 0 : 4 - rest;
    if (fill != needed)
        throw TaskError(QStringLiteral("Invalid Base64 text: incorrect \"=\" fill"));
    return QByteArray::fromBase64(data);
}

// Takes the IV before the key, the opposite of Aes::encrypt. Both are QString, so the compiler
// will not notice a swap.
QString decrypt(const QString& iv, const QString& key, const QString& ciphertext) {
    QByteArray key_bytes = key.toUtf8();
    const secrets::WipeOnExit<QByteArray> wipe_key(key_bytes);
    const QByteArray iv_bytes = iv.toUtf8();
    const QByteArray raw = lenient_base64_decode(ciphertext);
    if (raw.size() % 16 != 0)
        throw TaskError(QStringLiteral("Ciphertext length is not a multiple of 16 bytes"));
    QByteArray plain = run_cbc(key_bytes, iv_bytes, raw, Botan::DECRYPTION);
    const secrets::WipeOnExit<QByteArray> wipe_plain(plain);
    auto text = utf8::decode(plain);
    if (!text)
        throw TaskError(QStringLiteral("Decrypted data is not valid UTF-8 text"));
    const secrets::WipeOnExit<QString> wipe_text(*text);
    return pkcs7unpadding(*text);
}

QString pkcs7unpadding(const QString& text) {
    if (text.isEmpty())
        throw TaskError(QStringLiteral("Cannot remove padding from an empty text"));
    // Works on code points, so a character outside the 16-bit range counts once and is never cut
    // in half. For "héllo" with its fill there are 15 code points, the last is 10, and 5 remain.
    QVector<uint> chars = text.toUcs4();
    const secrets::WipeOnExit<QVector<uint>> wipe_chars(chars);
    const uint k = chars.last();
    // A count beyond the text (wrong key or damaged data) leaves nothing.
    const int keep = k >= uint(chars.size()) ? 0 : chars.size() - int(k);
    return QString::fromUcs4(chars.constData(), keep);
}

void atomic_write_file(const QString& path, const QByteArray& content, bool owner_only) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TaskError(QStringLiteral("%1: '%2'").arg(file.errorString(), path));
    // Set before the content is written, so the temporary file gets its narrower permissions while
    // it is still empty.
    if (owner_only)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write skips the commit; QSaveFile then discards the temporary file and the target
    // keeps its old content.
    if (file.write(content) != content.size() || !file.commit())
        throw TaskError(QStringLiteral("%1: '%2'").arg(file.errorString(), path));
    // The rename is durable only once the folder that holds the file is flushed too.
    sync_folder(QFileInfo(path).absolutePath());
}

QString format_size(qint64 bytes) {
    const double kib = double(bytes) / 1024.0;
    if (kib < 1024.0)
        return QString::number(kib, 'f', 6) + QStringLiteral(" Kib");
    const double mib = kib / 1024.0;
    if (mib < 1024.0)
        return QString::number(mib, 'f', 6) + QStringLiteral(" Mib");
    // Gib is the largest unit, so 2048 GiB prints as "2048.000000 Gib".
    return QString::number(mib / 1024.0, 'f', 6) + QStringLiteral(" Gib");
}

// ---- AES-EAX -----------------------------------------------------------------------------

namespace {

std::unique_ptr<Botan::AEAD_Mode> make_eax(const QByteArray& key, Botan::Cipher_Dir dir) {
    // Any length other than 16 or 24 takes the AES-256 name, and set_key then throws unless the
    // key has 32 bytes.
    const char* name = key.size() == 16   ? "AES-128/EAX"
                       : key.size() == 24 ? "AES-192/EAX"
                                          : "AES-256/EAX";
    auto mode = Botan::AEAD_Mode::create_or_throw(name, dir);
    mode->set_key(reinterpret_cast<const uint8_t*>(key.constData()), size_t(key.size()));
    return mode;
}

} // namespace

EaxSealed eax_encrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& ad,
                      const QByteArray& plaintext) {
    auto mode = make_eax(key, Botan::ENCRYPTION);
    mode->set_associated_data(reinterpret_cast<const uint8_t*>(ad.constData()), size_t(ad.size()));
    // The associated data must be set before start. A nonce must not be used twice with the same
    // key, since EAX loses its confidentiality then.
    mode->start(reinterpret_cast<const uint8_t*>(nonce.constData()), size_t(nonce.size()));
    Botan::secure_vector<uint8_t> buf(plaintext.begin(), plaintext.end());
    mode->finish(buf);
    const size_t tag_len = mode->tag_size();
    EaxSealed out;
    // finish has appended the tag to the ciphertext, so 5 bytes of plaintext leave 21 bytes here:
    // the first 5 are ciphertext and the last 16 the tag.
    out.ciphertext =
        QByteArray(reinterpret_cast<const char*>(buf.data()), int(buf.size() - tag_len));
    out.tag =
        QByteArray(reinterpret_cast<const char*>(buf.data() + buf.size() - tag_len), int(tag_len));
    return out;
}

QByteArray eax_decrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& ad,
                       const QByteArray& ciphertext, const QByteArray& tag) {
    auto mode = make_eax(key, Botan::DECRYPTION);
    mode->set_associated_data(reinterpret_cast<const uint8_t*>(ad.constData()), size_t(ad.size()));
    mode->start(reinterpret_cast<const uint8_t*>(nonce.constData()), size_t(nonce.size()));
    Botan::secure_vector<uint8_t> buf;
    buf.reserve(size_t(ciphertext.size() + tag.size()));
    // The mode expects the tag directly behind the ciphertext, the same layout that encryption
    // produced before the split.
    buf.insert(buf.end(), ciphertext.begin(), ciphertext.end());
    buf.insert(buf.end(), tag.begin(), tag.end());
    try {
        // Checks the tag and throws on a mismatch, so no plaintext is returned from altered data,
        // a wrong key or different associated data. On success the buffer shrinks to the plaintext
        // alone.
        mode->finish(buf);
    } catch (const Botan::Exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
    return QByteArray(reinterpret_cast<const char*>(buf.data()), int(buf.size()));
}
