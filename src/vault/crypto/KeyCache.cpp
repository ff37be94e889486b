/*
 * Serves a private key from memory when it can. With read_once_ set the path alone decides;
 * otherwise the file is read and its SHA-256 compared with the kept one. The mutex is released
 * while the file is read and the key derived, so other callers do not wait for that slow work. The
 * passphrase takes no part in the comparison, so forget() has to come before a call with a changed
 * one.
 */
#include "vault/crypto/KeyCache.h"

#include "vault/base/Secrets.h"
#include "vault/crypto/KeyImport.h"

#include <QCryptographicHash>
#include <QFile>
#include <botan/pk_keys.h>

std::shared_ptr<const Botan::Private_Key> KeyCache::private_key(const QString& path,
                                                                const QString& passphrase) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (key_ && read_once_ && path == path_)
            return key_;
    }
    // Read once (a key piped in cannot be read twice), then compared and imported from the
    // same bytes.
    QByteArray bytes = key_import::read_private_key_file(path);
    const secrets::WipeOnExit<QByteArray> wipe_bytes(bytes);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (key_ && path == path_ && digest == file_digest_)
            return key_;
    }
    std::shared_ptr<const Botan::Private_Key> key =
        key_import::private_key_from(bytes, path, passphrase);
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    file_digest_ = digest;
    key_ = key;
    ++imports_;
    return key;
}

void KeyCache::read_file_once() {
    std::lock_guard<std::mutex> lock(mutex_);
    read_once_ = true;
}

std::shared_ptr<const Botan::Private_Key> KeyCache::kept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return key_;
}

void KeyCache::forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    // read_once_ stays set, yet the next private_key call reads the file, as no key is left.
    key_.reset();
    path_.clear();
    file_digest_.clear();
}

int KeyCache::imports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return imports_;
}
