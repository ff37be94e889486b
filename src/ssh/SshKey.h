#pragma once

#include "ssh/SshWire.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

// SSH private keys kept as an entry's password: the OpenSSH format ("openssh-key-v1", with or
// without a passphrase of its own) and the PEM ones (PKCS#1 RSA, SEC1 EC, PKCS#8), for ed25519,
// ECDSA on the three NIST curves, and RSA. A key is read into what an SSH agent takes; its
// private half lives only in wiping buffers.
namespace ssh {

// Why a key text could not be used, in words (never a part of the key). wrong_passphrase: the
// key needs a passphrase and the one given (or none) did not open it.
class KeyError : public std::runtime_error {
public:
    explicit KeyError(const QString& why, bool needs_passphrase = false)
        : std::runtime_error(why.toStdString()), wrong_passphrase(needs_passphrase) {}
    QString why() const { return QString::fromStdString(what()); }
    bool wrong_passphrase;
};

struct Key {
    std::string type; // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
    QByteArray public_blob;
    int bits = 0;
    QString comment;
    // What follows the key type in an agent's add-identity request, up to the comment.
    wire::Bytes private_fields;

    // "SHA256:" and the unpadded Base64 of the public key's digest.
    QString fingerprint() const;
    // As `ssh-keygen -l` prints it: "256 SHA256:... comment (ED25519)".
    QString description() const;
};

// No SSH private key is anywhere near this long (an RSA key of 16384 bits is about 13 kB).
constexpr int max_key_text = 32 * 1024;

// The text is a private key in one of the formats read here (an "SSH key entry").
bool looks_like_key(const QString& text);
// The key is sealed with a passphrase of its own, as its own header says (the cipher an
// OpenSSH key names, a PEM key's label or Proc-Type line); false for a text that is no key.
bool has_passphrase(const QString& text);
// Reads the key; throws KeyError.
Key read_private_key(const QString& text, const QString& passphrase = {});
// The public half of an OpenSSH key, readable without its passphrase (the comment is sealed
// with the private half, so it is empty): what `ssh-keygen -l` prints for the key file alone.
// Nothing for a PEM key, whose public half is sealed too. Throws KeyError for a damaged key.
std::optional<Key> read_public_half(const QString& text);

// ---- shared by the formats ----
namespace detail {
Key ed25519_key(const wire::Bytes& seed, const QByteArray& expected_public, const QString& comment);
Key ecdsa_key(const std::string& curve, const Botan::BigInt& d, const QByteArray& expected_public,
              const QString& comment);
Key rsa_key(const Botan::BigInt& n, const Botan::BigInt& e, const Botan::BigInt& d,
            const Botan::BigInt& p, const Botan::BigInt& q, const QString& comment);
// The PEM formats (SshPem.cpp).
Key read_pem(const std::string& text, const QString& passphrase);
// The PEM key's own header says it is sealed: "ENCRYPTED PRIVATE KEY" (PKCS#8), or a
// "Proc-Type: 4,ENCRYPTED" line (PKCS#1, SEC1). Throws KeyError when it is no PEM text.
bool pem_sealed(const std::string& text);
} // namespace detail

} // namespace ssh
