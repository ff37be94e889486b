#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "vault/base/TaskError.h"
#include "vault/storage/FileWriter.h"

#include <botan/pk_keys.h>
#include <botan/rsa.h>

// The two key file formats: the public key as PEM SubjectPublicKeyInfo, the private key as
// PEM PKCS#8 EncryptedPrivateKeyInfo (PBES2: scrypt + AES-256-GCM).
namespace keyfiles {

struct ScryptParams {
    size_t N = 262144;
    size_t r = 16;
    size_t p = 2;
};

// Limits a key file may ask of scrypt; a hostile file must not make the reader allocate
// gigabytes or work for minutes.
inline constexpr size_t max_scrypt_memory = size_t(1) << 30; // 128 * r * N bytes
inline constexpr size_t max_scrypt_work = size_t(1) << 24;   // N * r * p

// The private key file holds a public key only.
class NotPrivateKeyError : public TaskError {
public:
    NotPrivateKeyError() : TaskError(QStringLiteral("The key file holds no private key")) {}
};

// Generates an RSA key whose modulus has `bits` bits (1024 to 12288).
std::unique_ptr<Botan::RSA_PrivateKey> generate_rsa_key(size_t bits);

QByteArray public_key_pem(const Botan::Public_Key& key);
QByteArray encrypted_private_key_pem(const Botan::Private_Key& key, const QByteArray& passphrase,
                                     const ScryptParams& params = ScryptParams());

// The passphrase bytes that protect a new private key: the given one, or the default key
// passphrase when the given one is empty.
QByteArray protecting_passphrase(const QString& given);

// Why a custom key passphrase cannot protect a new key (more than 8 characters, ASCII only),
// or empty when it can; an empty passphrase stands for the default one.
QString passphrase_problem(const QString& passphrase);
// The text when the passphrase and its confirmation differ.
QString passphrase_mismatch_text();

// Writes a key file through the file writer: a new one is 0600, a replaced one keeps its
// owner, group and mode. Throws TaskError naming the cause.
void write_key_file(const QString& path, const QByteArray& content,
                    file_writer::Existing existing = file_writer::Existing::Replace);

// Generates a key pair and writes both key files: both take their places or neither does
// (a failure of the second puts the first back as it was). Returns the writes' warnings (files
// in place but not known to be on disk).
QStringList generate_key_files(size_t bits, const QString& private_key_path,
                               const QString& public_key_path, const QString& passphrase,
                               const ScryptParams& params = ScryptParams(),
                               file_writer::Existing existing = file_writer::Existing::Replace,
                               const file_writer::Faults* faults = nullptr);

// Reads a private key from PEM or DER: protected (PBES2 with scrypt and AES-GCM or AES-CBC)
// or not. Throws NotPrivateKeyError for a public key, TaskError for anything else it refuses.
std::unique_ptr<Botan::Private_Key> decode_private_key(const QByteArray& data,
                                                       const QByteArray& passphrase);
// Reads an RSA public key from PEM or DER SubjectPublicKeyInfo, or from an unprotected
// private key. Throws TaskError.
std::unique_ptr<Botan::Public_Key> decode_public_key(const QByteArray& data);

// Modulus size in bits of an RSA key.
size_t key_bits(const Botan::Public_Key& key);

} // namespace keyfiles
