#include "tools/BreachList.h"

#include "vault/OutsideFile.h"
#include "vault/Secrets.h"

#include <botan/hash.h>
#include <botan/mem_ops.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int hash_chars = 40;

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Compares the hash at the start of a line with the digest: below 0 when the line sorts first.
// A line too short or not hexadecimal sorts as it reads: a character that is no hex digit
// counts below every digit.
int compare_line(const char* line, qint64 room, const uint8_t (&digest)[20]) {
    for (int i = 0; i < hash_chars; ++i) {
        const int nibble = (digest[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0f;
        const int have = i < room ? hex_value(line[i]) : -1;
        if (have != nibble)
            return have < nibble ? -1 : 1;
    }
    return 0;
}

quint64 count_after_hash(const char* line, qint64 room) {
    quint64 count = 0;
    for (qint64 i = hash_chars + 1; i < room && line[i] >= '0' && line[i] <= '9'; ++i)
        count = count * 10 + quint64(line[i] - '0');
    // A line found without a count still names a breached password.
    return count == 0 ? 1 : count;
}

} // namespace

BreachList::BreachList(const QString& path) : path_(path) {
    // Opened and checked as every outside file is; the descriptor is then the mapped file's.
    const outside_file::Opened opened = outside_file::open(path);
    const int fd = ::fcntl(opened.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || !file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        throw TaskError(
            QStringLiteral("Cannot open the breach list %1: %2").arg(path, file_.errorString()));
    }
    size_ = file_.size();
    if (size_ < hash_chars)
        throw TaskError(
            QStringLiteral("The breach list %1 holds no \"HASH:COUNT\" line").arg(path));
    data_ = reinterpret_cast<const char*>(file_.map(0, size_));
    if (!data_)
        throw TaskError(
            QStringLiteral("Cannot map the breach list %1: %2").arg(path, file_.errorString()));
    bool well_formed = size_ == hash_chars || data_[hash_chars] == ':' ||
                       data_[hash_chars] == '\n' || data_[hash_chars] == '\r';
    for (int i = 0; i < hash_chars && well_formed; ++i)
        well_formed = hex_value(data_[i]) >= 0;
    if (!well_formed)
        throw TaskError(QStringLiteral("The breach list %1 is not in the \"HASH:COUNT\" format "
                                       "(40 hexadecimal digits of SHA-1, a colon, a count)")
                            .arg(path));
}

quint64 BreachList::count(const uint8_t (&digest)[20]) const {
    // [low, high) always begins at the start of a line.
    qint64 low = 0;
    qint64 high = size_;
    while (low < high) {
        qint64 start = low + (high - low) / 2;
        while (start > low && data_[start - 1] != '\n')
            --start;
        const void* newline = std::memchr(data_ + start, '\n', size_t(high - start));
        const qint64 end =
            newline ? static_cast<const char*>(newline) - data_ : high; // the line's '\n' or end
        const int order = compare_line(data_ + start, end - start, digest);
        if (order == 0)
            return count_after_hash(data_ + start, end - start);
        if (order < 0)
            low = end + 1;
        else
            high = start;
    }
    return 0;
}

quint64 BreachList::count_of_password(const QString& password) const {
    QByteArray bytes = password.toUtf8();
    const secrets::WipeOnExit<QByteArray> wipe_bytes(bytes);
    uint8_t digest[20];
    const auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
    sha1->update(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    sha1->final(digest);
    const quint64 found = count(digest);
    Botan::secure_scrub_memory(digest, sizeof digest);
    return found;
}
