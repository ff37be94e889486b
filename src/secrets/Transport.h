#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace keyring {

// How one client session seals secrets on the bus: "plain" (as they are) or
// "dh-ietf1024-sha256-aes128-cbc-pkcs7" (a Diffie-Hellman exchange in the IETF 1024-bit group,
// HKDF-SHA-256 of the zero-padded shared value to a 128-bit key, AES-128-CBC with PKCS#7
// padding and a fresh IV for every secret).
class Transport {
public:
    virtual ~Transport() = default;

    struct Opened {
        std::unique_ptr<Transport> transport;
        // What OpenSession returns: the provider's public value (empty for plain).
        QByteArray output;
    };
    // The transport for `algorithm` given the client's input (its public value); nothing for
    // an algorithm this program does not speak or an input it refuses.
    static std::optional<Opened> open(const QString& algorithm, const QByteArray& input);
    static bool is_supported(const QString& algorithm);

    struct Sealed {
        QByteArray parameters;
        QByteArray value;
    };
    virtual Sealed seal(const QByteArray& secret) const = 0;
    // Nothing when the sealed value does not open (wrong key, bad padding).
    virtual std::optional<QByteArray> unseal(const QByteArray& parameters,
                                             const QByteArray& value) const = 0;
};

} // namespace keyring
