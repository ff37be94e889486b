#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

namespace Botan {
class Private_Key;
}

// The private key imported once and kept for the rest of a session, so every later read or
// key check skips the slow key derivation. The key is reused only while its file holds the
// same bytes; the owner forgets it when the key path or the passphrase changes.
class KeyCache {
public:
    // The key of the file at `path`: the kept one when the file is unchanged, otherwise
    // imported anew (and kept). Throws TaskError like the key import.
    std::shared_ptr<const Botan::Private_Key> private_key(const QString& path,
                                                          const QString& passphrase);
    // The kept key, if any (for the check that a public key belongs to it).
    std::shared_ptr<const Botan::Private_Key> kept() const;
    void forget();
    // From now on a kept key is used without reading its file again: for a process that reads
    // a key once and must not read it again under a vault's lock (the command line).
    void read_file_once();
    // How often a key was really imported (derivation paid).
    int imports() const;

private:
    mutable std::mutex mutex_;
    QString path_;
    QByteArray file_digest_;
    std::shared_ptr<const Botan::Private_Key> key_;
    int imports_ = 0;
    bool read_once_ = false;
};
