#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include <botan/pk_keys.h>

// Reading the key files a vault is opened and sealed with, with the texts the user sees.
namespace key_import {

// A key file's bytes (a named pipe too). Throws TaskError with the reader's words.
QByteArray read_key_file(const QString& path);
// Imports the private key file, with the given passphrase or the default key passphrase when
// it is empty. Throws TaskError with the user-facing texts.
std::unique_ptr<Botan::Private_Key> import_private_key(const QString& path,
                                                       const QString& passphrase);
// The bytes of a private key file (a named pipe too), read once. Throws TaskError.
QByteArray read_private_key_file(const QString& path);
// The key from the bytes of its file (`path` names it in the texts).
std::unique_ptr<Botan::Private_Key> private_key_from(const QByteArray& bytes, const QString& path,
                                                     const QString& passphrase);
// Imports the public key file. Throws TaskError with the user-facing texts.
std::unique_ptr<Botan::Public_Key> import_public_key(const QString& path);

} // namespace key_import
