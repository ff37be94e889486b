/*
 * Encrypts and decrypts byte arrays with AES in EAX mode. eax_encrypt and eax_decrypt run Botan's
 * mode over a copy of the data, while eax_decrypt_in_place works in the caller's buffer and, from
 * 4 MiB on, splits the job into a MAC pass and a counter mode pass that run at the same time.
 * Those two passes share the one buffer, so each part must be read by the MAC before decryption
 * overwrites it. A tag that does not verify reaches the caller as TaskError.
 */
#include "vault/crypto/Eax.h"

#include "vault/base/TaskError.h"
#include "vault/crypto/AesCmac.h"

#include "vault/base/SideBySide.h"
#include <botan/aead.h>
#include <botan/exceptn.h>

#include <algorithm>
#include <array>
#include <botan/mem_ops.h>
#include <botan/stream_cipher.h>
#include <memory>
#include <string>

namespace {

// A key that is neither 16 nor 24 bytes long gets the AES-256 name, so a wrong length is refused
// by set_key, not here.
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
    // The associated data is MACed under the key and belongs to the message about to start, so it
    // goes between set_key and start.
    mode->set_associated_data(reinterpret_cast<const uint8_t*>(ad.constData()), size_t(ad.size()));
    mode->start(reinterpret_cast<const uint8_t*>(nonce.constData()), size_t(nonce.size()));
    Botan::secure_vector<uint8_t> buf(plaintext.begin(), plaintext.end());
    // finish encrypts in place and appends the tag: 5 bytes of plaintext leave 21 in the buffer,
    // split below into 5 of ciphertext and 16 of tag.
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
    // Botan takes the tag from the end of the last input, so it has to follow the ciphertext.
    buf.insert(buf.end(), tag.begin(), tag.end());
    try {
        mode->finish(buf);
    } catch (const Botan::Exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
    return QByteArray(reinterpret_cast<const char*>(buf.data()), int(buf.size()));
}

namespace {

// A large text's EAX, its two halves side by side: the MAC over the ciphertext (OMAC with
// tweak 2) here, the counter mode decryption beside it, part by part behind the MAC. The tag is
// the MACs of the nonce (tweak 0), of the empty header (tweak 1) and of the ciphertext, XORed.
void eax_decrypt_side_by_side(const QByteArray& key, const QByteArray& nonce, uint8_t* data,
                              size_t size, const QByteArray& tag,
                              const std::function<void()>& first_beside) {
    const std::string aes = "AES-" + std::to_string(key.size() * 8);
    const auto* key_bytes = reinterpret_cast<const uint8_t*>(key.constData());
    AesCmac mac(key);
    constexpr size_t block = 16;
    // Each of EAX's three MACs starts with a 16-byte block holding its tweak as a big-endian
    // number, which keeps them apart although they share one key.
    const auto start_tweak = [&mac](uint8_t tweak) {
        const std::array<uint8_t, block> prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, tweak};
        mac.update(prefix.data(), prefix.size());
    };
    start_tweak(0);
    mac.update(reinterpret_cast<const uint8_t*>(nonce.constData()), size_t(nonce.size()));
    const std::array<uint8_t, block> nonce_mac = mac.final();
    start_tweak(1);
    // An empty header still has a MAC, that of its tweak block alone; without it the tag would not
    // match the one Botan computes.
    std::array<uint8_t, block> expected = mac.final();
    auto counter = Botan::StreamCipher::create_or_throw("CTR-BE(" + aes + ")");
    counter->set_key(key_bytes, size_t(key.size()));
    // Counter mode starts from the MAC of the nonce, not from the nonce itself, so that MAC must
    // be finished first.
    counter->set_iv(nonce_mac.data(), nonce_mac.size());

    constexpr size_t part = size_t(1) << 20; // a whole number of blocks
    ReadProgress macced;
    std::array<uint8_t, block> text_mac{};
    side_by_side(
        [&] {
            struct Ends {
                ReadProgress& progress;
                // Runs however the MAC pass is left, by an exception too, so the decrypting side
                // is told that no more parts will come.
                ~Ends() { progress.ended(); }
            } ends{macced};
            start_tweak(2);
            for (size_t from = 0; from < size; from += part) {
                const size_t end = std::min(from + part, size);
                mac.update(data + from, end - from);
                macced.reached(end);
            }
            text_mac = mac.final();
        },
        [&] {
            // The MAC may already be reading the data at this point, so the callback must not
            // write to it.
            if (first_beside)
                first_beside();
            for (size_t from = 0; from < size; from += part) {
                const size_t end = std::min(from + part, size);
                // Decryption replaces the ciphertext in place; without this wait the MAC could
                // take in plaintext and the tag check would fail.
                macced.wait_for(end);
                counter->cipher1(data + from, end - from);
            }
        });
    for (size_t i = 0; i < block; ++i)
        expected[i] ^= uint8_t(nonce_mac[i] ^ text_mac[i]);
    // The length is tested first because the comparison reads 16 bytes of the tag. Botan's own
    // exception type lets the caller's catch treat this like a failure inside the library.
    if (size_t(tag.size()) != block ||
        !Botan::constant_time_compare(expected.data(),
                                      reinterpret_cast<const uint8_t*>(tag.constData()), block))
        throw Botan::Invalid_Authentication_Tag("EAX tag check failed");
}

} // namespace

void eax_decrypt_in_place(const QByteArray& key, const QByteArray& nonce, char* data, size_t size,
                          const QByteArray& tag, const std::function<void()>& first_beside) {
    // Below this, a thread of its own costs more than it saves.
    constexpr size_t large = size_t(4) << 20;
    try {
        if (size >= large) {
            eax_decrypt_side_by_side(key, nonce, reinterpret_cast<uint8_t*>(data), size, tag,
                                     first_beside);
            return;
        }
        if (first_beside)
            first_beside();
        auto mode = make_eax(key, Botan::DECRYPTION);
        mode->start(reinterpret_cast<const uint8_t*>(nonce.constData()), size_t(nonce.size()));
        mode->process(reinterpret_cast<uint8_t*>(data), size);
        Botan::secure_vector<uint8_t> rest(tag.begin(), tag.end()); // the tag alone
        // All the ciphertext went through process, so this call only checks the tag; by then the
        // buffer has already been overwritten.
        mode->finish(rest);
    } catch (const Botan::Exception& e) {
        throw TaskError(QString::fromStdString(e.what()));
    }
}
