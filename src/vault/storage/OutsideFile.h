#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

// The one way the program opens a file it did not write itself for this run: a file named by
// the user (a copy to merge, a breach list, a CSV file, a key file), one found beside the vault
// (earlier versions, copies a sync tool left) and the vault itself when it is read.
//
// The file is opened without blocking and without following a link at its last name, then
// checked on the descriptor: only a regular file is read. A named pipe, a device, a folder, a
// socket or a link is refused with the same words wherever it turns up, at once, so that no
// reader waits on a pipe nobody writes (and holds a lock meanwhile). A file that another user
// could have put there is refused too: a file of another user (root's are fine), or a file in a
// folder someone else can write to, unless that folder is sticky and the file is the user's
// own (or root's).
namespace outside_file {

struct Options {
    // The vault itself: a link at the last name is followed to the real file, as the vault's
    // writer follows it, and the file may be another member's of a group sharing its folder
    // (the writer has the rules for shared folders). It must still be a regular file.
    bool vault = false;
    // A named pipe is read to its end, waiting for its writer: a key file, and a key that
    // arrives from another program (`--private-key <(...)`). Links are followed for it (such a
    // key is named by /dev/fd/N). Never while a vault lock is held.
    bool key_file = false;
};

// An open, checked file. Move-only; closes its descriptor.
class Opened {
public:
    Opened() = default;
    Opened(int fd, const struct stat& status) : fd_(fd), status_(status) {}
    ~Opened();
    Opened(Opened&& other) noexcept;
    Opened& operator=(Opened&& other) noexcept;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    int fd() const { return fd_; }
    const struct stat& status() const { return status_; }
    // Reads from the current position to the end (pipes included). Throws TaskError naming
    // `path`. A buffer that grows is wiped before it is let go: the bytes may be secrets.
    QByteArray read_all(const QString& path);

private:
    int fd_ = -1;
    struct stat status_ {};
};

// Opens `path` for reading after the checks above. Throws TaskError with the shared words.
Opened open(const QString& path, const Options& options = {});
// The same for `name` in a folder the caller opened and checked itself (a versions folder,
// which only its owner may write to): only the file is checked. `path` names it in the texts.
Opened open_at(int folder_fd, const QByteArray& name, const QString& path);
// The whole file; its bytes may be secrets: the caller wipes them when done.
QByteArray read(const QString& path, const Options& options = {});

// A password kept in a file (a multi-line SSH private key, say), read whole through the checks
// above: UTF-8 text of at most max_password_file bytes, line ends kept. Throws TaskError in
// words (too long, not UTF-8, and the refusals above). The caller wipes the text when done.
constexpr qint64 max_password_file = 64 * 1024;
QString read_password_text(const QString& path);

// The shared words of a refusal: "<path> is not a regular file (it is a named pipe); it was
// not read."
QString not_regular_text(const QString& path, const QString& what);

} // namespace outside_file
