#pragma once

#include "vault/model/VaultDocument.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

// Key material made once per run by make_test_keys (small scrypt parameters, so tests stay
// fast; the reader takes the parameters from the file).
namespace test_keys {
inline const QString custom_passphrase = QStringLiteral("correct horse battery");
QString path(const QString& file_name);
// 2048-bit pair protected with the default key passphrase.
inline QString default_private() {
    return path(QStringLiteral("default2048.tskey"));
}
inline QString default_public() {
    return path(QStringLiteral("default2048.tspem"));
}
// 1024-bit pair protected with custom_passphrase.
inline QString custom_private() {
    return path(QStringLiteral("custom1024.tskey"));
}
inline QString custom_public() {
    return path(QStringLiteral("custom1024.tspem"));
}
// Another 1024-bit pair with the default passphrase, for mismatches.
inline QString other_private() {
    return path(QStringLiteral("other1024.tskey"));
}
inline QString other_public() {
    return path(QStringLiteral("other1024.tspem"));
}
// An unprotected PKCS#8 private key.
inline QString plain_private() {
    return path(QStringLiteral("plain1024.pem"));
}
} // namespace test_keys

QString fixture_path(const QString& file_name);

// Records what a task produces, as "kind: text" lines in order.
class RecordingSink : public TaskSink {
public:
    QStringList events;
    QStringList results;
    VaultDocument document;
    PasswordList list;
    DecryptResult decrypted;
    int status_count = 0;
    bool status = false;

    void result(const QString& text) override;
    void memory_data(const VaultDocument& d) override;
    void file_status(bool s) override;
    void password_list(const PasswordList& l) override;
    void decrypt_result(const DecryptResult& r) override;
    std::optional<FileIdentity> identity;
    void file_identity(const FileIdentity& id) override { identity = id; }
};

// A named pipe standing in for a key file: the first reader blocks until feed(), which hands
// it the bytes of `source` and puts a regular copy of the file in the pipe's place for every
// later reader. Lets a test hold a task inside its key import for as long as it likes.
class FifoKeyFile {
public:
    FifoKeyFile(const QString& fifo_path, const QString& source);
    ~FifoKeyFile();
    // Waits (up to 20 s) for the reader to arrive. Returns false when none came.
    bool feed();
    // Whether a thread of this process waits in its open of a pipe for the writer (the
    // kernel's name of that wait: wait_for_partner).
    static bool reader_waiting();
    const QString path;

private:
    QString source_;
    bool fed_ = false;
};

// The text of the TaskError that f throws; empty when it throws none.
QString error_of(const std::function<void()>& f);

// Rows of the scrypt test vectors of RFC 7914 (columns password, salt, N, r, p, expected hex).
void add_rfc7914_rows();
// Checks the current RFC 7914 row against a scrypt implementation.
using ScryptFunction = std::function<void(uint8_t*, size_t, const char*, size_t, const uint8_t*,
                                          size_t, size_t, size_t, size_t)>;
void check_rfc7914_row(const ScryptFunction& scrypt);

QByteArray read_file(const QString& path);
// The accounts of a vault file, in order (read with the default test key unless told).
QStringList accounts_in_vault(const QString& vault,
                              const QString& private_key = test_keys::default_private(),
                              const QString& passphrase = QString());
void write_file(const QString& path, const QByteArray& content);

// A file system of its own, `bytes` large (a tmpfs; mounting needs root): a disk that really
// fills up. mounted() is false where the system refuses the mount.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString file_path(const QString& name) const { return dir_.filePath(name); }
    // Takes every free block with a filler file, so the next write fails for want of space.
    void fill();

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// A program run to its end: exit code and what it printed.
struct ProgramRun {
    int code = -1;
    QString out;
    QString err;
};
// Runs a built program with `input` on its standard input (then closed); waits up to two minutes.
ProgramRun run_program(const QString& program, const QStringList& args,
                       const QByteArray& input = QByteArray());

// Every name in a folder, hidden ones included.
QStringList names_in(const QString& folder);

// How many descriptors of this process are open on the file at `path` (a worker that waits for
// a vault's lock holds its lock file open: two descriptors while a test holds the lock too).
int descriptors_open_on(const QString& path);
