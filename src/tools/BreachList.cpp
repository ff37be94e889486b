#include "tools/BreachList.h"

#include "vault/base/Secrets.h"
#include "vault/storage/OutsideFile.h"

#include <array>
#include <botan/hash.h>
#include <botan/mem_ops.h>
#include <cstring>
#include <fcntl.h>
#include <optional>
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

// The hash a line starts with, as 20 bytes; nothing when the line does not begin with 40
// hexadecimal digits followed by its end, a colon or a carriage return.
std::optional<std::array<uint8_t, 20>> hash_of_line(const char* line, qint64 room) {
    if (room < hash_chars ||
        (room > hash_chars && line[hash_chars] != ':' && line[hash_chars] != '\r'))
        return std::nullopt;
    std::array<uint8_t, 20> hash{};
    for (int i = 0; i < hash_chars; ++i) {
        const int nibble = hex_value(line[i]);
        if (nibble < 0)
            return std::nullopt;
        hash[size_t(i / 2)] = uint8_t(hash[size_t(i / 2)] | (nibble << (i % 2 == 0 ? 4 : 0)));
    }
    return hash;
}

// Whether nothing but line breaks is left.
bool blank_to_the_end(const char* rest, qint64 room) {
    for (qint64 i = 0; i < room; ++i)
        if (rest[i] != '\n' && rest[i] != '\r')
            return false;
    return true;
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

// Halving finds a line only in a sorted list; a list out of order or with other text inside
// gives wrong answers without a sign. So every line the search looks at is checked: it must be
// a "HASH:COUNT" line, and sort between the lines that narrowed the search so far. Checking the
// whole file first would read all of it for every check (lists run to tens of gigabytes).
quint64 BreachList::count(const uint8_t (&digest)[20]) const {
    std::array<uint8_t, 20> wanted{};
    std::copy(std::begin(digest), std::end(digest), wanted.begin());
    // [low, high) always begins at the start of a line; every line in it must sort between the
    // line just before it (`floor`) and the line just after it (`ceiling`).
    qint64 low = 0;
    qint64 high = size_;
    std::optional<std::array<uint8_t, 20>> floor;
    std::optional<std::array<uint8_t, 20>> ceiling;
    while (low < high) {
        qint64 start = low + (high - low) / 2;
        while (start > low && data_[start - 1] != '\n')
            --start;
        const void* newline = std::memchr(data_ + start, '\n', size_t(high - start));
        const qint64 end =
            newline ? static_cast<const char*>(newline) - data_ : high; // the line's '\n' or end
        if (blank_to_the_end(data_ + start, size_ - start)) { // line breaks after the last line
            high = start;
            continue;
        }
        const auto hash = hash_of_line(data_ + start, end - start);
        if (!hash)
            throw TaskError(QStringLiteral("The breach list %1 holds a line that is not in the "
                                           "\"HASH:COUNT\" format (40 hexadecimal digits of "
                                           "SHA-1, a colon, a count) at byte %2; nothing was "
                                           "checked against it")
                                .arg(path_)
                                .arg(start));
        if ((floor && *hash < *floor) || (ceiling && *hash > *ceiling))
            throw TaskError(QStringLiteral("The breach list %1 is not sorted (the line at byte %2 "
                                           "is out of order), so it cannot be searched; nothing "
                                           "was checked against it. Sort it with: LC_ALL=C sort "
                                           "-o %1 %1")
                                .arg(path_)
                                .arg(start));
        if (*hash == wanted)
            return count_after_hash(data_ + start, end - start);
        if (*hash < wanted) {
            low = end + 1;
            floor = hash;
        } else {
            high = start;
            ceiling = hash;
        }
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
