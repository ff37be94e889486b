#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <string>

// Keeping secrets (keys, passphrases, clear document text) out of freed memory and core files.
namespace secrets {

// Overwrites the contents with zeros in place, keeping the size. A buffer still shared with
// another copy is only let go (the other copy's owner wipes it), never changed under it.
void wipe(QByteArray& bytes);
void wipe(QString& text);
void wipe(std::string& text);
void wipe(QVector<uint>& chars);

// Wipes the object when the scope ends, however it ends. Declare it right after the object.
template <typename T> class WipeOnExit {
public:
    explicit WipeOnExit(T& target) : target_(target) {}
    ~WipeOnExit() { wipe(target_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    T& target_;
};

// Zeroes the stack below the caller's frame, where the calls it made (parsers, ciphers, text
// layout) left copies of what they handled: a thread calls it when such work has ended.
void wipe_unused_stack();

// No core file for this process, and no reading of its memory by other processes of the user.
// Both programs call it first thing.
void disable_core_dumps();

} // namespace secrets
