#include "vault/crypto/Eax.h"

#include "vault/base/TaskError.h"

#include <botan/aead.h>
#include <botan/exceptn.h>
#include <memory>

namespace {

std::unique_ptr<Botan::AEAD_Mode> make_eax(const QByteArray& key, Botan::Cipher_Dir dir) {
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
    mode->start(reinterpret_cast<const uint8_t*>(nonce.constData()), size_t(nonce.size()));
    Botan::secure_vector<uint8_t> buf(plaintext.begin(), plaintext.end());
    mode->finish(buf);
    const size_t tag_len = mode->tag_size();
    EaxSealed out;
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
    buf.insert(buf.end(), ciphertext.begin(), ciphertext.end());
    buf.insert(buf.end(), tag.begin(), tag.end());
    try {
        mode->finish(buf);
    } catch (const Botan::Exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
    return QByteArray(reinterpret_cast<const char*>(buf.data()), int(buf.size()));
}

void eax_decrypt_in_place(const QByteArray& key, const QByteArray& nonce, char* data, size_t size,
                          const QByteArray& tag) {
    try {
        auto mode = make_eax(key, Botan::DECRYPTION);
        mode->start(reinterpret_cast<const uint8_t*>(nonce.constData()), size_t(nonce.size()));
        mode->process(reinterpret_cast<uint8_t*>(data), size);
        Botan::secure_vector<uint8_t> rest(tag.begin(), tag.end()); // the tag alone
        mode->finish(rest);
    } catch (const Botan::Exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
}
