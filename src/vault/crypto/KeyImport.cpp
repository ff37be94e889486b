/*
 * Reads key files by path and hands their contents to keyfiles for decoding, replacing some of its
 * errors by texts that name the file. Both kinds of key take the same way: existence check, read,
 * UTF-8 to Latin-1, decode. KeyCache calls the private key's reading and decoding steps
 * separately, so that it can compare the bytes in between.
 */
#include "vault/crypto/KeyImport.h"

#include "vault/base/Identity.h"
#include "vault/base/Secrets.h"
#include "vault/base/TaskError.h"
#include "vault/base/Utf8.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/storage/OutsideFile.h"

#include <QFileInfo>

namespace key_import {

namespace {

QString not_private_text(const QString& path) {
    return QStringLiteral("Loaded %1 file is not a private key file!").arg(path);
}

} // namespace

QByteArray read_key_file(const QString& path) {
    outside_file::Options options;
    options.key_file = true;
    return outside_file::read(path, options);
}

QByteArray read_private_key_file(const QString& path) {
    if (!QFileInfo::exists(path))
        throw TaskError(
            QStringLiteral("Configured private key file does not exist:\n\n%1").arg(path));
    return read_key_file(path);
}

std::unique_ptr<Botan::Private_Key> import_private_key(const QString& path,
                                                       const QString& passphrase) {
    QByteArray bytes = read_private_key_file(path);
    const secrets::WipeOnExit<QByteArray> wipe_bytes(bytes);
    return private_key_from(bytes, path, passphrase);
}

std::unique_ptr<Botan::Private_Key> private_key_from(const QByteArray& bytes, const QString& path,
                                                     const QString& passphrase) {
    // Undoes a UTF-8 encoding of the contents, giving the decoder one byte per character: U+00E9,
    // stored as C3 A9, becomes E9. Plain ASCII, such as PEM, comes out unchanged.
    const auto text = utf8::decode(bytes);
    if (!text)
        throw TaskError(QStringLiteral("The private key file is not valid UTF-8 text"));
    const auto key_text = utf8::to_latin1(*text);
    if (!key_text)
        throw TaskError(not_private_text(path));
    QByteArray pass = identity::default_key_passphrase();
    const secrets::WipeOnExit<QByteArray> wipe_pass(pass);
    if (!passphrase.isEmpty()) {
        auto custom = utf8::to_latin1(passphrase);
        if (!custom)
            throw TaskError(not_private_text(path));
        // Clears the default before the move replaces it; wipe_pass acts only at the end, when
        // `pass` holds the custom one.
        secrets::wipe(pass);
        pass = std::move(*custom);
    }
    // Only this one error is reworded; a wrong passphrase or a damaged file keeps its own text.
    try {
        return keyfiles::decode_private_key(*key_text, pass);
    } catch (const keyfiles::NotPrivateKeyError&) {
        throw TaskError(not_private_text(path));
    }
}

std::unique_ptr<Botan::Public_Key> import_public_key(const QString& path) {
    if (!QFileInfo::exists(path))
        throw TaskError(
            QStringLiteral("Configured public key file does not exist:\n\n%1").arg(path));
    const QByteArray bytes = read_key_file(path);
    const QString not_public = QStringLiteral("Loaded %1 file is not a public key file!").arg(path);
    const auto text = utf8::decode(bytes);
    const auto key_text = text ? utf8::to_latin1(*text) : std::nullopt;
    if (!key_text)
        throw TaskError(not_public);
    // Unlike the private key import, this gives one text for every decoding failure and drops the
    // cause.
    try {
        return keyfiles::decode_public_key(*key_text);
    } catch (const std::exception&) {
        throw TaskError(not_public);
    }
}

} // namespace key_import
