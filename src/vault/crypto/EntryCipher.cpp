/*
 * Encrypts single passwords with AES-CBC into Base64 text and back, and draws random texts from
 * the key alphabet. Encryption pads the text, converts it to UTF-8 and runs the cipher; decryption
 * decodes the Base64, runs the cipher, reads the result as UTF-8 and drops the padding. The free
 * decrypt and Decrypter share one path and differ only in whether cipher objects are kept between
 * calls. Key and IV are the UTF-8 bytes of their texts, so it is the byte count that must fit AES.
 */
#include "vault/crypto/EntryCipher.h"

#include "vault/base/Secrets.h"
#include "vault/base/SecureRandom.h"
#include "vault/base/Utf8.h"

#include <QVector>
#include <algorithm>
#include <botan/cipher_mode.h>
#include <botan/exceptn.h>
#include <botan/rng.h>
#include <vector>

namespace entry_cipher {

const QString key_alphabet = QStringLiteral("2345678ABCDEFGHJKMNPQRSTWXYZabcdefhijkmnprstwxyz");

QString random_key(int n) {
    QString out;
    out.reserve(std::max(n, 0));
    // With 48 characters the limit comes to 4294967280, so only the top 16 of the 2^32 possible
    // draws are rejected.
    const auto size = static_cast<quint32>(key_alphabet.size());
    // Uniform without modulo bias: draws at or above the largest multiple of the alphabet's
    // size are rejected. The draws come in one call per batch, not one system call per
    // character (a vault of 100,000 entries makes 4.8 million of them when merged or imported).
    const quint64 limit = (quint64(1) << 32) / size * size;
    std::vector<quint32> draws;
    while (out.size() < n) {
        // The 4 spare draws make up for rejected ones, so a second round is rarely needed; spares
        // left over are ignored once the text is full.
        draws.resize(size_t(n - out.size()) + 4);
        secure_rng().randomize(reinterpret_cast<uint8_t*>(draws.data()),
                               draws.size() * sizeof(quint32));
        for (const quint32 x : draws)
            if (x < limit && out.size() < n)
                out.append(key_alphabet.at(static_cast<int>(x % size)));
    }
    return out;
}

// The count comes from the UTF-8 bytes but is appended as characters. That works because codes 1
// to 16 take one byte each: "é" is 2 bytes, gets 14 characters and makes 16 bytes. A text that
// already fills its blocks, or an empty one, gets 16 more.
QString pkcs7_pad(const QString& text) {
    const int k = 16 - (text.toUtf8().size() % 16);
    return text + QString(k, QChar(k));
}

namespace {

// NoPadding, because the padding is added and removed on the text, outside the cipher.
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

// `kept`, when given, holds the decryption modes made so far, one for each key length.
QByteArray run_cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& data,
                   Botan::Cipher_Dir dir,
                   std::array<std::unique_ptr<Botan::Cipher_Mode>, 3>* kept = nullptr) {
    // This comes first because it throws for key lengths other than 16, 24 and 32, which keeps the
    // slot index below at 0, 1 or 2.
    const std::string name = cbc_name(key);
    if (iv.size() != 16)
        throw TaskError(QStringLiteral("Incorrect IV length (it must be 16 bytes long)"));
    if (data.isEmpty())
        return QByteArray();
    try {
        std::unique_ptr<Botan::Cipher_Mode> made;
        // Refers to the caller's slot or to the local pointer, so a mode made in a slot outlives
        // this call. The direction counts only when the mode is made, so one set of slots must
        // serve one direction.
        std::unique_ptr<Botan::Cipher_Mode>& mode =
            kept ? (*kept)[size_t(key.size() - 16) / 8] : made;
        if (!mode)
            mode = Botan::Cipher_Mode::create_or_throw(name, dir);
        // Key and IV are set on every call, since a kept mode still holds those of the previous
        // password.
        mode->set_key(reinterpret_cast<const uint8_t*>(key.constData()), size_t(key.size()));
        mode->start(reinterpret_cast<const uint8_t*>(iv.constData()), size_t(iv.size()));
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

// The key comes before the IV here but after it in decrypt; both are QString, so the compiler
// won't notice a swap. Each wipe guard stands right after its buffer, so it is in place before
// run_cbc can throw.
QString encrypt(const QString& key, const QString& iv, const QString& password) {
    QString padded_text = pkcs7_pad(password);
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
    data.reserve(text.size());
    int fill = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('=')) {
            ++fill;
        } else if (is_base64_char(c)) {
            if (fill > 0)
                throw TaskError(QStringLiteral("Invalid Base64 text: data after the \"=\" fill"));
            data.append(char(c.unicode()));
        }
    }
    // Four characters carry three bytes. One left over holds only 6 bits, less than a byte, so it
    // is an error; "QUI=" has 3 left over and needs one "=".
    const int rest = data.size() % 4;
    if (rest == 1)
        throw TaskError(QStringLiteral("Invalid Base64 text: wrong number of characters"));
    const int needed = rest == 0 ? 0 : 4 - rest;
    if (fill != needed)
        throw TaskError(QStringLiteral("Invalid Base64 text: incorrect \"=\" fill"));
    return QByteArray::fromBase64(data);
}

namespace {

QString decrypt_with(const QString& iv, const QString& key, const QString& ciphertext,
                     std::array<std::unique_ptr<Botan::Cipher_Mode>, 3>* kept) {
    QByteArray key_bytes = key.toUtf8();
    const secrets::WipeOnExit<QByteArray> wipe_key(key_bytes);
    const QByteArray iv_bytes = iv.toUtf8();
    const QByteArray raw = entry_cipher::lenient_base64_decode(ciphertext);
    // Checked here to give a message of its own; the cipher runs without padding and takes whole
    // blocks only.
    if (raw.size() % 16 != 0)
        throw TaskError(QStringLiteral("Ciphertext length is not a multiple of 16 bytes"));
    QByteArray plain = run_cbc(key_bytes, iv_bytes, raw, Botan::DECRYPTION, kept);
    const secrets::WipeOnExit<QByteArray> wipe_plain(plain);
    auto text = utf8::decode(plain);
    if (!text)
        throw TaskError(QStringLiteral("Decrypted data is not valid UTF-8 text"));
    const secrets::WipeOnExit<QString> wipe_text(*text);
    return pkcs7_unpad(*text);
}

} // namespace

QString decrypt(const QString& iv, const QString& key, const QString& ciphertext) {
    return decrypt_with(iv, key, ciphertext, nullptr);
}

// Defined here and not in the header, where Cipher_Mode is only declared and unique_ptr could not
// destroy it.
Decrypter::Decrypter() = default;
Decrypter::~Decrypter() = default;

QString Decrypter::decrypt(const QString& iv, const QString& key, const QString& ciphertext) {
    return decrypt_with(iv, key, ciphertext, &modes_);
}

// Counts whole code points, so a character that takes two UTF-16 units counts once. "abc" padded
// with 13 characters of code 13 has 16 code points, of which 3 are kept. Only the last character
// is looked at, and a code of 0 drops nothing.
QString pkcs7_unpad(const QString& text) {
    if (text.isEmpty())
        throw TaskError(QStringLiteral("Cannot remove padding from an empty text"));
    QVector<uint> chars = text.toUcs4();
    const secrets::WipeOnExit<QVector<uint>> wipe_chars(chars);
    const uint k = chars.last();
    // A count beyond the text (wrong key or damaged data) leaves nothing.
    const int keep = k >= uint(chars.size()) ? 0 : chars.size() - int(k);
    return QString::fromUcs4(chars.constData(), keep);
}

} // namespace entry_cipher
