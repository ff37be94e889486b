#pragma once

#include <QByteArray>
#include <cstddef>
#include <functional>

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
// Decrypts `data` in place (no associated data) and verifies the tag. Throws TaskError with the
// crypto library's text when the tag does not verify; the data is then garbage.
// `first_beside` (when given) runs before any byte is decrypted; it may read `data` then. A large
// `data` is decrypted on a thread of its own while the MAC is taken over it here, each part only
// once the MAC has taken it in; `first_beside` then runs on that thread first.
void eax_decrypt_in_place(const QByteArray& key, const QByteArray& nonce, char* data, size_t size,
                          const QByteArray& tag, const std::function<void()>& first_beside = {});
