#pragma once

#include "vault/VaultDocument.h"

#include <QByteArray>
#include <QString>
#include <memory>

#include <botan/pk_keys.h>
#include <botan/rsa.h>

// The vault file: RSA-OAEP (SHA-1) wrapped 32-byte session key, 16-byte EAX nonce, 16-byte EAX
// tag, then the AES-256-EAX ciphertext of the document text. No header, no length field.
namespace vault_file {

// Imports the private key file, with the given passphrase or the default key passphrase when
// it is empty. Throws TaskError with the user-facing texts.
std::unique_ptr<Botan::Private_Key> import_private_key(const QString& path,
                                                       const QString& passphrase);
// Imports the public key file. Throws TaskError with the user-facing texts.
std::unique_ptr<Botan::Public_Key> import_public_key(const QString& path);

// The container bytes for a document text under a public key (fresh session key and nonce).
QByteArray seal(const Botan::Public_Key& key, const QByteArray& plaintext);
// The document text from container bytes. Throws TaskError: the mismatch text (with the two
// paths) when the session key does not unwrap, the crypto library's text on a bad tag.
QByteArray open(const Botan::Private_Key& key, const QByteArray& container,
                const QString& vault_path, const QString& private_key_path);

QString mismatch_text(const QString& vault_path, const QString& private_key_path);

// The tasks.
void read_password(TaskSink& sink, const QString& vault_path, const QString& private_key_path,
                   const QString& passphrase);
void write_password(TaskSink& sink, const VaultDocument& document, const QString& vault_path,
                    const QString& public_key_path);
void create_new_password_file(TaskSink& sink, const QString& vault_path,
                              const QString& public_key_path);
void verify_keys(TaskSink& sink, const QString& private_key_path, const QString& public_key_path,
                 const QString& passphrase);

} // namespace vault_file
