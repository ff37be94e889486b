#pragma once

#include "vault/crypto/KeyImport.h"
#include "vault/model/VaultDocument.h"

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <memory>

#include <botan/pk_keys.h>
#include <botan/rsa.h>

// The vault file: RSA-OAEP (SHA-1) wrapped 32-byte session key, 16-byte EAX nonce, 16-byte EAX
// tag, then the AES-256-EAX ciphertext of the document text. No header, no length field.
class KeyCache;
namespace file_writer {
struct Faults;
}

namespace vault_file {

// The file on disk no longer holds what was read: another program wrote it in between.
class VaultChangedError : public TaskError {
public:
    explicit VaultChangedError(const QString& vault_path);
};

// The private key does not open the file: it was sealed for another key pair.
class KeyMismatchError : public TaskError {
public:
    using TaskError::TaskError;
};

// What a write checks about the file it replaces.
struct WriteGuard {
    // Refuse (VaultChangedError) unless the file still holds this; nothing: no comparison.
    std::optional<FileIdentity> expected;
    // The caller already holds the vault's lock (across its own read, change and write).
    bool lock_held = false;
    // Refuse to replace a file that exists.
    bool refuse_existing = false;
    // A vault file (not a file of kept changes): the file it replaces becomes an earlier
    // version, and versions beyond the configured count are removed.
    bool keep_versions = false;
    // When set, the public key must belong to this private key (the one the vault was read
    // with), so a write never locks the owner out.
    std::shared_ptr<const Botan::Private_Key> reader_key;
    QString reader_key_path;
    // Failures a test makes happen in the write (none outside tests).
    const file_writer::Faults* faults = nullptr;
};

// Reading key files, as the vault's reads and writes do it.
using key_import::import_private_key;
using key_import::import_public_key;
using key_import::private_key_from;
using key_import::read_private_key_file;

// The key through the cache when one is given, else imported anew.
std::shared_ptr<const Botan::Private_Key> private_key_of(KeyCache* keys, const QString& path,
                                                         const QString& passphrase);
// The container bytes for a document text under a public key (fresh session key and nonce).
QByteArray seal(const Botan::Public_Key& key, const QByteArray& plaintext);
// The document text from container bytes. Throws TaskError: the mismatch text (with the two
// paths) when the session key does not unwrap, the crypto library's text on a bad tag.
QByteArray open(const Botan::Private_Key& key, const QByteArray& container,
                const QString& vault_path, const QString& private_key_path);
// The same, decrypting the container's bytes where they are; returns where the document text
// starts in it.
int open_in_place(const Botan::Private_Key& key, QByteArray& container, const QString& vault_path,
                  const QString& private_key_path, const std::function<void()>& first_beside = {});

QString mismatch_text(const QString& vault_path, const QString& private_key_path);

// The document of another vault file (a copy to merge), opened with `key`. Throws TaskError;
// KeyMismatchError when the key does not open it.
// The document of vault file bytes read elsewhere (`path` names them in the texts).
VaultDocument read_document_bytes(const QByteArray& container, const Botan::Private_Key& key,
                                  const QString& path, const QString& private_key_path);
VaultDocument read_document(const QString& path, const Botan::Private_Key& key,
                            const QString& private_key_path, FileIdentity* identity = nullptr);

// The tasks.
// Writes take the vault's lock (unless the guard says it is held) and report the identity
// of what they wrote; the read reports the identity of what it read.
// Given `list`, the read also gives the password list, made once the clear text is let go (left
// empty when the document's entry list is damaged: load_password_list then tells how).
void read_password(TaskSink& sink, const QString& vault_path, const QString& private_key_path,
                   const QString& passphrase, KeyCache* keys = nullptr,
                   std::optional<PasswordList>* list = nullptr);
void write_password(TaskSink& sink, const VaultDocument& document, const QString& vault_path,
                    const QString& public_key_path, const WriteGuard& guard = WriteGuard());
void create_new_password_file(TaskSink& sink, const QString& vault_path,
                              const QString& public_key_path,
                              const WriteGuard& guard = WriteGuard());
// Puts an earlier version (a file of the vault's versions folder) back in the vault's place,
// under the vault's lock; the state it replaces becomes a version itself, so the restore can
// be undone. The version is first opened with the vault's private key (outside the lock): one
// that does not open is refused. A replaced file that cannot be kept refuses the restore too.
// Nothing changes when it is refused. Reports the identity of what it wrote.
void restore_version(TaskSink& sink, const QString& vault_path, const QString& version_path,
                     const QString& private_key_path, const QString& passphrase,
                     KeyCache* keys = nullptr);
void verify_keys(TaskSink& sink, const QString& private_key_path, const QString& public_key_path,
                 const QString& passphrase, KeyCache* keys = nullptr);

} // namespace vault_file
