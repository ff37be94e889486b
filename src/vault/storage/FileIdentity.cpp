/*
 * Records a file's existence, size, modification time and SHA-256, so that two records can be
 * compared later. One route hashes bytes already in memory and asks the file system only for the
 * time; the other reads and hashes the file in pieces. Both give equal digests for equal content,
 * so their results compare with each other.
 */
#include "vault/storage/FileIdentity.h"

#include "vault/base/FileHelpers.h"
#include "vault/base/TaskError.h"
#include "vault/storage/OutsideFile.h"

#include <QFile>
#include <QFileInfo>
#include <botan/hash.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 modified_ns_of(const QString& path) {
    struct stat st {};
    // A failed stat gives 0 instead of an error; same_content never looks at the time.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

} // namespace

bool FileIdentity::same_content(const FileIdentity& other) const {
    if (exists != other.exists)
        return false;
    return !exists || (size == other.size && sha256 == other.sha256);
}

FileIdentity FileIdentity::of_bytes(const QString& path, const QByteArray& bytes) {
    FileIdentity id;
    id.exists = true;
    id.size = bytes.size();
    id.modified_ns = modified_ns_of(path);
    const auto digest = Botan::HashFunction::create_or_throw("SHA-256")->process(
        reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    id.sha256 = QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size()));
    return id;
}

FileIdentity FileIdentity::of_file(const QString& path) {
    // exists() follows links and is false for a dangling one; the second test sends that link on
    // to open() instead of reporting a missing file.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    // The vault's own links are followed, as its writer follows them.
    outside_file::Options options;
    options.vault = true;
    const outside_file::Opened file = outside_file::open(path, options);
    const auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd(), buffer.data(), size_t(buffer.size()));
        // A read interrupted by a signal is repeated; nothing was hashed or counted yet.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TaskError(QStringLiteral("Cannot read %1: %2.").arg(path, system_text(errno)));
        if (n == 0)
            break;
        hash->update(reinterpret_cast<const uint8_t*>(buffer.constData()), size_t(n));
        // Counting the bytes read keeps size and digest describing the same data, even if the
        // file's length changes meanwhile.
        size += n;
    }
    FileIdentity id;
    id.exists = true;
    id.size = size;
    id.modified_ns =
        qint64(file.status().st_mtim.tv_sec) * 1000000000LL + file.status().st_mtim.tv_nsec;
    const auto digest = hash->final();
    id.sha256 = QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size()));
    return id;
}
