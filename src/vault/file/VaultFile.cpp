/*
 * Seals vault documents into encrypted containers and opens them again, and runs the tasks built
 * on that: reading, writing, creating, restoring an earlier version and reporting key lengths. A
 * container holds a session key wrapped for the RSA key, then the nonce, the tag and the
 * ciphertext; seal writes that layout and open_in_place takes it apart. Writing and creating share
 * seal_and_write, which checks the target under the vault's lock before it encrypts, while a
 * restore puts sealed bytes back unchanged. Progress and results go to the sink, and failures
 * leave as TaskError or a type derived from it.
 */
#include "vault/file/VaultFile.h"

#include "vault/base/FileHelpers.h"
#include "vault/base/Identity.h"
#include "vault/base/Secrets.h"
#include "vault/base/SecureRandom.h"
#include "vault/base/TaskError.h"
#include "vault/base/TimeText.h"
#include "vault/base/Utf8.h"
#include "vault/crypto/Eax.h"
#include "vault/crypto/KeyCache.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/settings/SettingsFile.h"
#include "vault/storage/FileWriter.h"
#include "vault/storage/OutsideFile.h"
#include "vault/storage/VaultLock.h"
#include "vault/storage/Versions.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <botan/pk_keys.h>
#include <botan/pubkey.h>
#include <botan/rng.h>

namespace vault_file {

namespace {

// Lengths in bytes. They are part of the file layout: seal writes by them and open_in_place
// computes its offsets from them, so a change would make existing vaults unreadable.
constexpr int session_key_length = 32;
constexpr int nonce_length = 16;
constexpr int tag_length = 16;
// The padding of the wrapped session key. Sealing and opening must name the same one, or no
// session key can be unwrapped.
const char* const oaep = "EME1(SHA-160)";

QString runtime_since(qint64 start) {
    return run_time_text(now_seconds() - start);
}

// What a vault write left, told to the sink: its warning, the earlier version it kept, and
// (prune_to) the versions beyond that many removed; then the identity of the written file.
void report_written(TaskSink& sink, const QString& vault_path, const file_writer::Written& written,
                    std::optional<int> prune_to) {
    // By now the new file is in place, so a warning is only told and does not turn the write into
    // a failure.
    if (!written.warning.isEmpty())
        sink.result(QStringLiteral("Warning: ") + written.warning);
    if (!written.version.isEmpty())
        sink.result(QStringLiteral("The replaced file is kept as an earlier version: %1")
                        .arg(written.version));
    // Without a value no version is removed. A value of 0 is still a value, and prune is then
    // called with it.
    if (prune_to)
        if (const QString left =
                versions::prune(vault_path, *prune_to, QDateTime::currentDateTimeUtc());
            !left.isEmpty())
            sink.result(QStringLiteral("Warning: ") + left);
    // Filled from what the writer reported, not by reading the file again: a change another
    // program makes just after the write then still shows as a difference from this identity.
    FileIdentity identity;
    identity.exists = true;
    identity.size = written.size;
    identity.modified_ns = written.modified_ns;
    identity.sha256 = written.sha256;
    sink.file_identity(identity);
}

// Serializes, reports the size, imports the public key and writes the container under the
// vault's lock; the shared middle of writing and creating a vault.
qint64 seal_and_write(TaskSink& sink, const Vault& document, const QString& vault_path,
                      const QString& public_key_path, const WriteGuard& guard) {
    // Held until the function returns, so the checks below and the write are covered by one lock,
    // and another writer that takes it cannot come between them. A caller that already holds it
    // says so by lock_held; the name is then still checked.
    std::optional<VaultLock> lock;
    if (!guard.lock_held && !vault_path.isEmpty())
        lock.emplace(vault_path);
    else
        VaultLock::check_name(vault_path);
    if (guard.refuse_existing && QFileInfo(vault_path).exists())
        throw TaskError(QStringLiteral("The password file already exists and was left as it is: %1")
                            .arg(vault_path));
    // Compares the file as it is now with the one the caller expects, before anything is
    // encrypted. VaultChangedError is a type of its own, so a caller can tell this case from other
    // failures. Without an expected identity the file is replaced unchecked.
    if (guard.expected && !FileIdentity::of_file(vault_path).same_content(*guard.expected))
        throw VaultChangedError(vault_path);
    QByteArray text;
    // Set up while the text is still empty, so it covers every way out from here on, including a
    // throw from the key import or the write.
    const secrets::WipeOnExit<QByteArray> wipe_text(text); // the clear document
    try {
        text = vault_ops::serialize(document);
    } catch (const std::exception& e) {
        throw TaskError(
            QStringLiteral("Failed to serialize data: %1").arg(QString::fromStdString(e.what())));
    }
    sink.result(
        QStringLiteral("Processing data (%1) starting encryption...").arg(size_text(text.size())));
    // Taken after serializing, so the time the callers report covers the key import, the
    // encryption and the write.
    const qint64 start = now_seconds();
    const auto key = import_public_key(public_key_path);
    // A vault sealed for another pair could not be opened again with the private key in use, so
    // the public halves are compared before the write. Without a reader_key, as when no vault was
    // read, there is nothing to compare.
    if (guard.reader_key && guard.reader_key->public_key_bits() != key->public_key_bits())
        throw TaskError(
            QStringLiteral("The public key file %1 does not belong to the private key the "
                           "password file was read with (%2). Nothing was written.")
                .arg(public_key_path, guard.reader_key_path));
    // The container is complete in memory before the writer is called, so a failed encryption
    // leaves the vault as it was.
    const QByteArray container = seal(*key, text);
    const int versions_kept = guard.keep_versions ? settings::versions_kept() : 0;
    file_writer::Options options;
    // Told to the writer as well, since a file may appear between the check above and the write.
    options.existing =
        guard.refuse_existing ? file_writer::Existing::Refuse : file_writer::Existing::Replace;
    // With a setting of 0 the replaced file is not kept. The call below still prunes to 0 in that
    // case; only a guard without keep_versions leaves the earlier versions alone.
    options.keep_version = versions_kept > 0 ? &versions::keeper() : nullptr;
    options.faults = guard.faults;
    report_written(sink, vault_path, file_writer::write_file(vault_path, container, options),
                   guard.keep_versions ? std::optional<int>(versions_kept) : std::nullopt);
    return start;
}

const QString keep_safe_text =
    QStringLiteral("Please keep the encrypted file and the private key used for encryption safe!");

} // namespace

VaultChangedError::VaultChangedError(const QString& vault_path)
    : TaskError(QStringLiteral("The password file was changed by another program after it was "
                               "read: %1")
                    .arg(vault_path)) {}

// The cache is optional: with null the key file is imported anew on each call. The shared pointer
// keeps the key alive for the caller as long as it is used.
std::shared_ptr<const Botan::Private_Key> private_key_of(KeyCache* keys, const QString& path,
                                                         const QString& passphrase) {
    if (keys)
        return keys->private_key(path, passphrase);
    return import_private_key(path, passphrase);
}

// Both paths go in by one call of arg, so a "%2" that happens to be in the first path is not
// replaced by the second.
QString mismatch_text(const QString& vault_path, const QString& private_key_path) {
    return QString::fromUtf8(
               u8"Password file:\n%1\n\ndoes not match the loaded private key file:\n%2\n\nUnable "
               u8"to "
               u8"decrypt!\n\nPlease confirm you have selected the correct private key file, "
               u8"otherwise "
               u8"the password file cannot be read, data is meaningless!\n\nFriendly reminder "
               u8"\U0001F605:\n\U0001F510 This software uses multiple composite encryption "
               u8"algorithms "
               u8"based on high-strength RSA and AES parameters.Under current technological "
               u8"conditions, without the private key file, brute force cracking is impossible, "
               u8"and "
               u8"there are no known vulnerabilities that can be exploited.")
        .arg(vault_path, private_key_path);
}

// Each call draws a new session key and nonce, so sealing the same text twice gives different
// containers, and no nonce is used again under the same session key. RSA wraps just the 32 bytes
// of the session key; the text itself, of whatever length, goes through EAX.
QByteArray seal(const Botan::Public_Key& key, const QByteArray& plaintext) {
    auto& rng = secure_rng();
    const auto session = rng.random_vec(session_key_length);
    const auto nonce = rng.random_vec(nonce_length);
    Botan::PK_Encryptor_EME encryptor(key, rng, oaep);
    const std::vector<uint8_t> wrapped = encryptor.encrypt(session, rng);
    // Botan clears its own vector when it is released, but this copy is an ordinary byte array and
    // needs a wipe of its own.
    QByteArray session_key(reinterpret_cast<const char*>(session.data()), int(session.size()));
    const secrets::WipeOnExit<QByteArray> wipe_session_key(session_key);
    const EaxSealed sealed = eax_encrypt(
        session_key, QByteArray(reinterpret_cast<const char*>(nonce.data()), int(nonce.size())),
        QByteArray(), plaintext);
    QByteArray out;
    out.reserve(int(wrapped.size()) + nonce_length + tag_length + sealed.ciphertext.size());
    // The order is the file format. With a 2048-bit key the wrapped key takes bytes 0 to 255, the
    // nonce 256 to 271, the tag 272 to 287, and the ciphertext starts at 288; a text of 1000 bytes
    // makes a file of 1288.
    out.append(reinterpret_cast<const char*>(wrapped.data()), int(wrapped.size()));
    out.append(reinterpret_cast<const char*>(nonce.data()), int(nonce.size()));
    out.append(sealed.tag);
    out.append(sealed.ciphertext);
    return out;
}

// Turns the container into clear text from the returned offset on; the bytes before it stay as
// they were. The caller owns the buffer and has to wipe it, also after a throw. KeyMismatchError
// is kept for a session key that does not unwrap properly, while an empty, short or plain text
// file gets a TaskError of its own.
int open_in_place(const Botan::Private_Key& key, QByteArray& container, const QString& vault_path,
                  const QString& private_key_path, const std::function<void()>& first_beside) {
    // The wrapped key is as long as the modulus, rounded up to whole bytes: 2048 bits give 256,
    // and the ciphertext then begins at 256 + 16 + 16 = 288. The file does not store this length,
    // so it has to come from the private key.
    const int k = int((key.key_length() + 7) / 8);
    const int body = k + nonce_length + tag_length;
    // What no key would open is said as such, never taken for a file of another key pair.
    if (container.isEmpty())
        throw TaskError(QStringLiteral("%1 is empty; it is not a password file").arg(vault_path));
    // A container of just this length passes: it holds an empty text.
    if (container.size() < body)
        throw TaskError(QStringLiteral("%1 is too short (%2 bytes) to be a password file for "
                                       "this key; it is damaged or not a password file")
                            .arg(vault_path)
                            .arg(container.size()));
    Botan::secure_vector<uint8_t> session;
    try {
        Botan::PK_Decryptor_EME decryptor(key, secure_rng(), oaep);
        session =
            decryptor.decrypt(reinterpret_cast<const uint8_t*>(container.constData()), size_t(k));
    } catch (const std::exception&) {
        // A sealed file begins with random bytes; text there (a list, a document) never is one.
        if (utf8::is_valid(container.constData(), size_t(k)) &&
            std::none_of(container.constData(), container.constData() + k, [](char c) {
                // Where char is signed, the bytes of a multi-byte character are negative; the test
                // for c >= 0 keeps them from counting as control characters.
                return c >= 0 && c < 0x20 && c != '\n' && c != '\r' && c != '\t';
            }))
            throw TaskError(
                QStringLiteral("%1 holds text, not a password file; it is damaged or not a "
                               "password file")
                    .arg(vault_path));
        throw KeyMismatchError(mismatch_text(vault_path, private_key_path));
    }
    // A block that unwraps to another length was not made by seal, and must not go on to EAX as a
    // key.
    if (session.size() != size_t(session_key_length))
        throw KeyMismatchError(mismatch_text(vault_path, private_key_path));
    if (container.size() < body)
        throw TaskError(QStringLiteral("EAX tag check failed"));
    QByteArray session_key(reinterpret_cast<const char*>(session.data()), int(session.size()));
    const secrets::WipeOnExit<QByteArray> wipe_session_key(session_key);
    // The nonce and the tag are copied out of the header, and only the part from body on is
    // overwritten. The tag covers the ciphertext, so a changed or damaged body is refused here
    // even though the session key did unwrap.
    eax_decrypt_in_place(session_key, container.mid(k, nonce_length), container.data() + body,
                         size_t(container.size() - body),
                         container.mid(k + nonce_length, tag_length), first_beside);
    return body;
}

QByteArray open(const Botan::Private_Key& key, const QByteArray& container,
                const QString& vault_path, const QString& private_key_path) {
    // Built from pointer and length because a plain copy would share its data with the caller's
    // container.
    QByteArray bytes(container.constData(), container.size()); // decrypted in place: a copy
    const secrets::WipeOnExit<QByteArray> wipe_bytes(bytes);
    const int start = open_in_place(key, bytes, vault_path, private_key_path);
    // A copy of its own, since the offset is above 0, so wiping the working buffer does not reach
    // it. The returned clear text is the caller's to wipe.
    return bytes.mid(start);
}

VaultDocument read_document_bytes(const QByteArray& container, const Botan::Private_Key& key,
                                  const QString& path, const QString& private_key_path) {
    QByteArray bytes(container.constData(), container.size()); // decrypted in place: a copy
    const secrets::WipeOnExit<QByteArray> wipe_plaintext(bytes);
    // Stands outside the try below, so a KeyMismatchError keeps its type and is not reported as a
    // JSON failure; restore_version tells the two apart by that type.
    const int text_start = open_in_place(key, bytes, path, private_key_path);
    try {
        return vault_ops::parse(bytes.constData() + text_start, bytes.constData() + bytes.size());
    } catch (const std::exception& e) {
        throw TaskError(
            QStringLiteral("Failed to parse JSON data: %1").arg(QString::fromStdString(e.what())));
    }
}

VaultDocument read_document(const QString& path, const Botan::Private_Key& key,
                            const QString& private_key_path, FileIdentity* identity) {
    const QByteArray container = outside_file::read(path);
    // Taken from the bytes just read, so it describes what was decrypted even if the file changes
    // meanwhile. It is set before the opening, and so is filled even when that throws. Null is
    // allowed.
    if (identity)
        *identity = FileIdentity::of_bytes(path, container);
    return read_document_bytes(container, key, path, private_key_path);
}

// The identity, the document and the status reach the sink only at the end, so a file that cannot
// be opened or parsed leaves it with progress messages alone. The list is optional and is made
// from the parsed document.
void read_password(TaskSink& sink, const QString& vault_path, const QString& private_key_path,
                   const QString& passphrase, KeyCache* keys, std::optional<PasswordList>* list) {
    sink.result(QStringLiteral("Currently using private key: %1").arg(private_key_path));
    sink.result(QStringLiteral("File to read: %1").arg(vault_path));
    sink.result(QStringLiteral("Starting to read file for decryption..."));
    const qint64 start = now_seconds();

    // The vault's own links are followed, as its writer follows them.
    outside_file::Options vault_file;
    vault_file.vault = true;
    std::optional<QByteArray> container = outside_file::read(vault_path, vault_file);
    VaultDocument document;
    FileIdentity identity;
    {
        // Decrypted where it was read and parsed from there: the clear text is never copied,
        // and it is wiped and let go before the list is made, so the two never take room
        // together. The file's digest is taken beside the MAC, before anything is decrypted.
        const secrets::WipeOnExit<QByteArray> wipe_plaintext(*container);
        // Gives the container a buffer of its own now, so that decrypting and wiping in it cannot
        // reach another holder of the same bytes.
        container->detach();
        const QByteArray& read_bytes = *container;
        const auto key = private_key_of(keys, private_key_path, passphrase);
        // Taken before any byte is decrypted (open_in_place runs it whenever it returns).
        const int text_start = open_in_place(*key, *container, vault_path, private_key_path, [&] {
            // A digest taken after decryption would be that of the clear text and would match no
            // file on disk.
            identity = FileIdentity::of_bytes(vault_path, read_bytes);
        });
        try {
            // The parser reads straight from the decrypted buffer, so it has to finish inside this
            // block, before the wipe at its end.
            document = vault_ops::parse(container->constData() + text_start,
                                        container->constData() + container->size());
        } catch (const std::exception& e) {
            throw TaskError(QStringLiteral("Failed to parse JSON data: %1")
                                .arg(QString::fromStdString(e.what())));
        }
    }
    // The wipe above clears the bytes; this gives the memory back as well.
    container.reset();
    if (list)
        *list = vault_ops::readable_list(*document);
    // What a write cut short may have left beside the vault.
    try {
        // Done only once the vault has been opened and parsed, so nothing beside it is touched
        // while its state is in doubt. The real target is used because leftovers lie beside the
        // file a link points to. A TaskError here is dropped, since the read itself has succeeded.
        if (const QString left = file_writer::settle_vault_leftovers(
                file_writer::real_target(vault_path), &versions::keeper());
            !left.isEmpty())
            sink.result(QStringLiteral("Warning: ") + left);
    } catch (const TaskError&) {
    }
    // The identity goes out before the document, so a receiver already knows which file content
    // the document came from when it arrives.
    sink.file_identity(identity);
    sink.memory_data(document);
    sink.result(QStringLiteral("Read successful! Read time: %1").arg(runtime_since(start)));
    sink.file_status(true);
}

void write_password(TaskSink& sink, const VaultDocument& document, const QString& vault_path,
                    const QString& public_key_path, const WriteGuard& guard) {
    sink.result(QStringLiteral("Starting to write content!"));
    sink.result(QStringLiteral("Encryption public key: %1").arg(public_key_path));
    sink.result(QStringLiteral("Write file: %1").arg(vault_path));
    // Refused before seal_and_write, so no lock is taken and the file on disk is left alone.
    if (!document)
        throw TaskError(QStringLiteral("Failed to serialize data: no vault is open"));
    const qint64 start = seal_and_write(sink, *document, vault_path, public_key_path, guard);
    sink.result(QStringLiteral("Write successful! Write time: %1").arg(runtime_since(start)));
    sink.result(keep_safe_text);
    sink.file_status(false);
}

// Whether an existing file is refused depends on guard.refuse_existing; without it, this replaces
// the file as write_password does.
void create_new_password_file(TaskSink& sink, const QString& vault_path,
                              const QString& public_key_path, const WriteGuard& guard) {
    const VaultDocument document = vault_ops::new_document();
    sink.result(QStringLiteral("Starting to create new password file..."));
    sink.result(QStringLiteral("Encryption public key: %1").arg(public_key_path));
    sink.result(QStringLiteral("Write file: %1").arg(vault_path));
    const qint64 start = seal_and_write(sink, *document, vault_path, public_key_path, guard);
    sink.result(QStringLiteral("New password file created successfully! Creation time: %1")
                    .arg(runtime_since(start)));
    sink.result(keep_safe_text);
    sink.file_status(false);
    // Handed over only after the write, so a failed creation does not leave the receiver with a
    // document that has no file.
    sink.memory_data(document);
}

// Puts the stored bytes back as they are, without sealing them anew: the restored file is the
// earlier one byte for byte. All checks come before the lock and the write, so a version that
// fails them leaves the vault untouched.
void restore_version(TaskSink& sink, const QString& vault_path, const QString& version_path,
                     const QString& private_key_path, const QString& passphrase, KeyCache* keys) {
    sink.result(QStringLiteral("Restoring the earlier version %1...").arg(version_path));
    // Builds the exception and leaves the throwing to the caller.
    const auto refused = [&](const QString& why) {
        return TaskError(then_sentence(why, QStringLiteral("Nothing was changed.")));
    };
    QByteArray bytes;
    try {
        bytes = versions::read(vault_path, version_path);
    } catch (const TaskError& e) {
        throw refused(e.text());
    }
    if (bytes.isEmpty())
        throw TaskError(QStringLiteral("The earlier version %1 is empty; nothing was changed.")
                            .arg(version_path));
    // A version goes back only once it is known to open with the vault's key.
    const auto key = private_key_of(keys, private_key_path, passphrase);
    try {
        // Only success counts here, and the parsed document is dropped. The function decrypts a
        // copy, so bytes is still sealed when it is written below.
        read_document_bytes(bytes, *key, version_path, private_key_path);
    } catch (const TaskError& e) {
        // The full text of a key mismatch is long and meant for opening a vault, so a short reason
        // takes its place; other failures keep their own text.
        throw refused(QStringLiteral("The earlier version %1 does not open with the private key "
                                     "%2, so it was not restored (%3)")
                          .arg(version_path, private_key_path,
                               dynamic_cast<const KeyMismatchError*>(&e)
                                   ? QStringLiteral("it was sealed for another key pair")
                                   : e.text()));
    }
    // Covers the replacement alone; reading the version and trying it with the key are already
    // done.
    const VaultLock lock(vault_path);
    // Even where no versions are kept otherwise: a restore can always be undone, and one whose
    // replaced file cannot be kept does not happen.
    const int kept = std::max(1, settings::versions_kept());
    file_writer::Options options;
    options.keep_version = &versions::keeper();
    options.version_required = true;
    report_written(sink, vault_path, file_writer::write_file(vault_path, bytes, options), kept);
    sink.result(QStringLiteral("Earlier version restored: %1").arg(vault_path));
}

// Reports the length of each key by itself; whether the two belong together is not tested. A key
// that cannot be read does not end the task, so the other one is still reported.
void verify_keys(TaskSink& sink, const QString& private_key_path, const QString& public_key_path,
                 const QString& passphrase, KeyCache* keys) {
    // "2048 bits", or "unknown" for a key that is missing or did not open.
    auto size_of = [](const QString& path, auto&& import) -> QString {
        try {
            // Read here only to tell a blank file from a key; the import then goes by the path.
            // The bytes may be those of a private key, hence the wipe.
            QByteArray bytes = key_import::read_key_file(path);
            const secrets::WipeOnExit<QByteArray> wipe_bytes(bytes);
            if (bytes.trimmed().isEmpty())
                return QStringLiteral("unknown");
            return QStringLiteral("%1 bits").arg(keyfiles::key_bits(*import(path)));
        } catch (const std::exception&) {
            return QStringLiteral("unknown");
        }
    };
    // Goes through the cache where there is one. A wrong passphrase makes the import throw, which
    // shows as "unknown" like a missing file.
    const QString private_size = size_of(
        private_key_path, [&](const QString& p) { return private_key_of(keys, p, passphrase); });
    const QString public_size =
        size_of(public_key_path, [](const QString& p) { return import_public_key(p); });
    sink.result(
        QStringLiteral("Private key path: %1 (Length: %2)\nPublic key path: %3 (Length: %4)\n")
            .arg(private_key_path, private_size, public_key_path, public_size));
}

} // namespace vault_file
