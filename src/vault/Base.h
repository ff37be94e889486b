#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace Botan {
class RandomNumberGenerator;
}

using Json = nlohmann::ordered_json;

// A failure with the text the user sees. Tasks raise it; the task runner turns it into
// one error text.
class TaskError : public std::runtime_error {
public:
    explicit TaskError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The process-wide secure random source. Safe to draw from on several threads at once.
Botan::RandomNumberGenerator& secure_rng();

// Uniform draw in [0, bound) from the secure random source, without modulo bias.
quint32 secure_uniform(quint32 bound);

struct FileParts {
    QString folder;    // the containing folder
    QString name;      // file name without its last extension
    QString extension; // the last extension with its dot, or empty
};

// Small stateless services used across the program.
class VornikClass {
public:
    // Entry time stamp: "GMT+0800 2024-03-05 14:07:09" in local time.
    static QString gettime();
    // Current wall-clock time in whole seconds.
    static qint64 tims();
    // "{h} hours {m} minutes {s} seconds (total {t} seconds)".
    static QString get_runtime(qint64 t);
    // The document's global key pair (cky, civ); empty texts when missing.
    // Throws "Failed to read key: ..." when `cip` is present but not an object.
    static std::pair<QString, QString> loadini(const Json& document);
    static FileParts file_get(const QString& path);
    // The current user's Desktop folder.
    static QString get_desktop();
    // Pool-balanced random password of exactly source_n characters: digits, lower case, upper
    // case and (typs != 0) specials, each pool's share drawn without replacement, then shuffled.
    static QString get_key(int source_n, int typs);
    // The characters of the text in a uniformly random order (Fisher-Yates).
    static QString paixu(const QString& text);
};

// The entry cipher: AES-CBC under random key and IV texts, PKCS#7 padding over UTF-8 bytes.
class Aes : public VornikClass {
public:
    static const QString key_alphabet;
    // n characters, each drawn independently and uniformly from the key alphabet.
    static QString get_key(int n);
    using VornikClass::get_key;
    static QString pkcs7padding(const QString& text);
    // Base64 ciphertext of the password under the key and IV texts.
    static QString encrypt(const QString& key, const QString& iv, const QString& password);
};

// Password text from its Base64 ciphertext. Throws TaskError on any failure.
QString decrypt(const QString& iv, const QString& key, const QString& ciphertext);
// Drops as many characters from the end as the code of the last character.
QString pkcs7unpadding(const QString& text);

// Writes a whole file through a temporary file beside it, flushed and then renamed over the
// target, so a failure leaves the previous file intact; the folder is flushed after the rename
// so a completed write survives a power cut. Throws TaskError with the system's text.
void atomic_write_file(const QString& path, const QByteArray& content, bool owner_only = false);

// "0.292969 Kib", "1.000000 Mib", ...
QString format_size(qint64 bytes);

// Standard Base64 decoding that skips characters outside the alphabet and insists on
// correct "=" fill. Throws TaskError.
QByteArray lenient_base64_decode(const QString& text);

// AES-EAX with a 16-byte tag (key length selects AES-128/192/256).
struct EaxSealed {
    QByteArray ciphertext;
    QByteArray tag;
};
EaxSealed eax_encrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& ad,
                      const QByteArray& plaintext);
// Throws TaskError with the crypto library's text when the tag does not verify.
QByteArray eax_decrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& ad,
                       const QByteArray& ciphertext, const QByteArray& tag);
