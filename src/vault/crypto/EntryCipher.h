#pragma once

#include "vault/base/TaskError.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <utility>

namespace Botan {
class Cipher_Mode;
}

// The entry cipher: every stored password is AES-CBC encrypted once more under key and IV
// texts of its own (or the document's global pair), PKCS#7 padding over UTF-8 bytes.
namespace entry_cipher {

// The alphabet of key and IV texts.
extern const QString key_alphabet;
// n characters, each drawn independently and uniformly from the key alphabet.
QString random_key(int n);
QString pkcs7_pad(const QString& text);
// Drops as many characters from the end as the code of the last character.
QString pkcs7_unpad(const QString& text);

// Base64 ciphertext of the password under the key and IV texts.
QString encrypt(const QString& key, const QString& iv, const QString& password);
// Password text from its Base64 ciphertext. Throws TaskError on any failure.
QString decrypt(const QString& iv, const QString& key, const QString& ciphertext);

// decrypt() for many passwords in a row: the cipher objects are made once, for each key length,
// instead of once a password. Not for two threads at once.
class Decrypter {
public:
    Decrypter();
    ~Decrypter();
    Decrypter(const Decrypter&) = delete;
    Decrypter& operator=(const Decrypter&) = delete;
    QString decrypt(const QString& iv, const QString& key, const QString& ciphertext);

private:
    std::array<std::unique_ptr<Botan::Cipher_Mode>, 3> modes_; // AES-128, -192, -256
};

// Standard Base64 decoding that skips characters outside the alphabet and insists on
// correct "=" fill. Throws TaskError.
QByteArray lenient_base64_decode(const QString& text);

} // namespace entry_cipher
