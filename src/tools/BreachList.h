#pragma once

#include "vault/base/TaskError.h"

#include <QFile>
#include <QString>
#include <cstdint>

// A list of breached passwords as users download it: one "HASH:COUNT" line per password, the
// upper-case hexadecimal SHA-1 of the password, a colon and how often it was seen, sorted by
// hash. The file is mapped, never read whole, and searched by halving: a list of a billion
// lines costs some thirty line reads a password.
class BreachList {
public:
    // Maps the file. Throws TaskError when it cannot be opened or mapped, or when its first line
    // is not in the "HASH:COUNT" format.
    explicit BreachList(const QString& path);
    BreachList(const BreachList&) = delete;
    BreachList& operator=(const BreachList&) = delete;

    // How often the password with this SHA-1 digest was seen; 0 when it is not in the list.
    // Throws TaskError when a line the search looks at is not a "HASH:COUNT" line or is out
    // of order (the answer would be wrong), saying how to sort the list.
    quint64 count(const uint8_t (&sha1)[20]) const;
    // The same for a password, hashed here (its UTF-8 bytes); the digest is wiped after use.
    quint64 count_of_password(const QString& password) const;

    const QString& path() const { return path_; }

private:
    QString path_;
    QFile file_;
    const char* data_ = nullptr;
    qint64 size_ = 0;
};
