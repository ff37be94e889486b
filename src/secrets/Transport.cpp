/*
 * Opens a session's transport by algorithm name and returns it with the bytes the client is to get
 * back. The plain transport passes secrets through unchanged; the other gets its AES key from a
 * Diffie-Hellman exchange in open_dh and holds it for every later seal and unseal. An unknown
 * algorithm, a refused input and a value that will not open all come back as nullopt.
 */
#include "secrets/Transport.h"

#include <botan/auto_rng.h>
#include <botan/cipher_mode.h>
#include <botan/dh.h>
#include <botan/dl_group.h>
#include <botan/kdf.h>
#include <botan/pubkey.h>

namespace keyring {
namespace {

const QString plain_name = QStringLiteral("plain");
const QString dh_name = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");
constexpr size_t key_size = 16;
constexpr size_t iv_size = 16;

class PlainTransport : public Transport {
public:
    Sealed seal(const QByteArray& secret) const override { return {QByteArray(), secret}; }
    std::optional<QByteArray> unseal(const QByteArray& parameters,
                                     const QByteArray& value) const override {
        // The plain seal never sets parameters, so a value that has them was not sealed this way
        // and is refused.
        if (!parameters.isEmpty())
            return std::nullopt;
        return value;
    }
};

class AesTransport : public Transport {
public:
    explicit AesTransport(Botan::secure_vector<uint8_t> key) : key_(std::move(key)) {}

    Sealed seal(const QByteArray& secret) const override {
        Botan::AutoSeeded_RNG rng;
        const auto iv = rng.random_vec(iv_size);
        auto cipher = Botan::Cipher_Mode::create_or_throw("AES-128/CBC/PKCS7", Botan::ENCRYPTION);
        cipher->set_key(key_);
        cipher->start(iv);
        Botan::secure_vector<uint8_t> buffer(secret.begin(), secret.end());
        // Pads and encrypts in place, so the buffer grows to the next whole block: 5 bytes become
        // 16, and 16 become 32.
        cipher->finish(buffer);
        return {QByteArray(reinterpret_cast<const char*>(iv.data()), int(iv.size())),
                QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()))};
    }

    std::optional<QByteArray> unseal(const QByteArray& parameters,
                                     const QByteArray& value) const override {
        // The padding adds at least one byte, so a sealed value is never empty and fills whole
        // 16-byte blocks. The IV's length has to be checked here because start() below reads
        // iv_size bytes from a bare pointer.
        if (parameters.size() != int(iv_size) || value.isEmpty() || value.size() % 16 != 0)
            return std::nullopt;
        try {
            auto cipher =
                Botan::Cipher_Mode::create_or_throw("AES-128/CBC/PKCS7", Botan::DECRYPTION);
            cipher->set_key(key_);
            cipher->start(reinterpret_cast<const uint8_t*>(parameters.constData()), iv_size);
            Botan::secure_vector<uint8_t> buffer(value.begin(), value.end());
            cipher->finish(buffer);
            QByteArray clear(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
            return clear;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

private:
    Botan::secure_vector<uint8_t> key_;
};

std::optional<Transport::Opened> open_dh(const QByteArray& input) {
    // 128 bytes are the 1024 bits of the group, so a longer value cannot belong to it; a shorter
    // one may have lost leading zeros.
    if (input.isEmpty() || input.size() > 128)
        return std::nullopt;
    try {
        Botan::AutoSeeded_RNG rng;
        const Botan::DL_Group group("modp/ietf/1024");
        // A new private key for each call, gone on return; of the exchange only the derived AES
        // key is kept.
        const Botan::DH_PrivateKey own(rng, group);
        const Botan::PK_Key_Agreement agreement(own, rng, "Raw");
        // The raw agreement comes padded to the group's size, as the exchange wants it.
        const Botan::SymmetricKey shared = agreement.derive_key(
            0, reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
        const auto kdf = Botan::KDF::create_or_throw("HKDF(SHA-256)");
        // Salt and label are both empty, and the client has to derive with the same or the two
        // keys differ.
        auto key = kdf->derive_key(key_size, shared.bits_of(), std::vector<uint8_t>(),
                                   std::vector<uint8_t>());
        const std::vector<uint8_t> own_public = own.public_value();
        Transport::Opened opened;
        opened.transport = std::make_unique<AesTransport>(std::move(key));
        opened.output =
            QByteArray(reinterpret_cast<const char*>(own_public.data()), int(own_public.size()));
        return opened;
    } catch (const std::exception&) {
        // A public value outside the group (0, 1, p-1 or beyond).
        return std::nullopt;
    }
}

} // namespace

bool Transport::is_supported(const QString& algorithm) {
    return algorithm == plain_name || algorithm == dh_name;
}

std::optional<Transport::Opened> Transport::open(const QString& algorithm,
                                                 const QByteArray& input) {
    if (algorithm == plain_name) {
        // The client's input is not looked at here, and output stays empty.
        Opened opened;
        opened.transport = std::make_unique<PlainTransport>();
        return opened;
    }
    if (algorithm == dh_name)
        return open_dh(input);
    return std::nullopt;
}

} // namespace keyring
