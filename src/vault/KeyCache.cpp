#include "vault/KeyCache.h"

#include "vault/VaultFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <botan/pk_keys.h>

namespace {

// Digest of the key file as it is now; empty when it cannot be read.
QByteArray digest_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Read to the end of the data (not to "nothing available yet"), for pipes as for files.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[16384];
    qint64 n = 0;
    while ((n = file.read(buffer, sizeof buffer)) > 0)
        hash.addData(buffer, int(n));
    if (n < 0)
        return {};
    return hash.result();
}

} // namespace

std::shared_ptr<const Botan::Private_Key> KeyCache::private_key(const QString& path,
                                                                const QString& passphrase) {
    const QByteArray digest = digest_of(path);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (key_ && !digest.isEmpty() && path == path_ && digest == file_digest_)
            return key_;
    }
    std::shared_ptr<const Botan::Private_Key> key =
        vault_file::import_private_key(path, passphrase);
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    file_digest_ = digest;
    key_ = key;
    ++imports_;
    return key;
}

std::shared_ptr<const Botan::Private_Key> KeyCache::kept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return key_;
}

void KeyCache::forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    key_.reset();
    path_.clear();
    file_digest_.clear();
}

int KeyCache::imports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return imports_;
}
