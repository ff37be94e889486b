#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

// The one way the program writes a file: vaults, key files, settings, the guide status, CSV
// exports and downloads all go through it.
//
// A write resolves the path once to the real file (symbolic links followed, so a link stays a
// link), writes a complete copy beside that file under a short name of the program's own,
// checks every write, flush, sync and close, reads the copy back and compares it with what it
// meant to write, keeps the owner, group, mode, access list and user attributes of the file
// it replaces (refusing where keeping them is not possible and losing them would open the
// file to more people; new files are 0600 whatever the umask), and only then renames it over
// the target and flushes the folder. A link in a shared sticky folder is followed only where
// the kernel would follow it.
// Any failure up to the rename leaves the previous file as it was and throws TaskError naming
// the cause and the path. Once the new file has taken the old one's place the write has
// happened: a folder flush that fails after it is a warning of the result, not a failure.
namespace file_writer {

// True when the text of a path stands for the bytes the system will use: a name decoded with
// replacement characters (bytes that are not valid text) would name another file.
bool text_is_faithful(const QString& path);

// The absolute path of the file that `path` names once its symbolic links are followed (at
// most 40; a loop is an error). A file that does not exist yet resolves to its own name in
// the real folder. Throws TaskError when the path cannot be resolved, names something other
// than a regular file, or is not faithful text.
QString real_target(const QString& path);

// Whether a write may replace a file that exists. Refuse also refuses a symbolic link at the
// path, dangling or not: a new file is never created through a link someone planted.
enum class Existing { Replace, Refuse };

// Failures a test makes happen at the steps of a write that no real file system fails on
// demand. Each member, when set, is asked before its step with the path involved and returns
// 0 to let the step go on, or the errno value the step fails with.
struct Faults {
    std::function<int(const QString& target)> rename;
    std::function<int(const QString& folder)> folder_sync;
    // The read-back of the copy ends after the bytes this returns, as a file the system cut
    // short would (a negative number: the whole file is read).
    std::function<qint64(const QString& target)> read_back_end;
    // The hard link that keeps an earlier version (a file system without them fails it).
    std::function<int(const QString& target)> link;
};

// What keeping the replaced file as an earlier version did: the version made (empty when none),
// or why none was kept.
struct KeptVersion {
    QByteArray path;
    QString warning;
    // The file was already the newest version (a write cut short had kept it): not made now.
    bool earlier = false;
};

// Keeps the file a write replaces as an earlier version, just before the new one takes its
// place (Versions.h has the vaults' keeper).
class VersionKeeper {
public:
    virtual ~VersionKeeper() = default;
    // Keeps the file at `real` (a resolved path). Never throws: a version that cannot be kept is
    // a warning.
    virtual KeptVersion keep(const QByteArray& real, const Faults* faults) const = 0;
    // Whether the newest version of `real` is the file `file` describes (a second name of it).
    virtual bool is_newest(const QByteArray& real, const struct stat& file) const = 0;
    // The warning of a version of `real` that was not kept, and why.
    virtual QString not_kept_text(const QByteArray& real, const QString& why) const = 0;
    // The newest version of `real`; empty when there is none or it cannot be told.
    virtual QString newest(const QString& real) const = 0;
};

struct Options {
    Existing existing = Existing::Replace;
    // For files with secrets in the clear: mode 0600 even where the replaced file had another.
    bool owner_only = false;
    const Faults* faults = nullptr; // none outside tests
    // For vault files: the file this write replaces is kept as an earlier version by this
    // keeper just before the new one takes its place. A version that cannot be kept is a
    // warning of the result; a write that fails after it removes it again.
    const VersionKeeper* keep_version = nullptr;
    // With keep_version: a replaced file that cannot be kept stops the write (TaskError, nothing
    // changed) instead of being a warning. For writes that must be undoable.
    bool version_required = false;
};

// What is on disk after a write.
struct Written {
    QString target; // the real file
    qint64 size = 0;
    QByteArray sha256;
    qint64 modified_ns = 0;
    // The earlier version kept of the replaced file (keep_version), or empty.
    QString version;
    // A text for the user, empty when there is nothing to say: the file is in place but the
    // system could not confirm that it is on disk (the folder flush failed), or the replaced
    // file had other names (hard links), which keep the old content.
    QString warning;
};

// The new content of one file, complete and checked beside its target before it takes the
// target's place. Destroyed without commit(), it removes its copy and leaves the target alone.
class PendingFile {
public:
    explicit PendingFile(const QString& path, const Options& options = {});
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void append(const char* data, qint64 size);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    // Flushes the copy to disk, reads it back and compares it with what was appended, and
    // gives it the owner, group and mode it will keep. Idempotent.
    void finish();
    // SHA-256 of what was appended so far.
    QByteArray sha256() const;
    // Finishes, puts the copy in the target's place and flushes the folder.
    Written commit();

    const QString& target() const;

private:
    friend Written write_file(const QString&, const QByteArray&, const Options&);
    friend std::vector<Written> commit_together(const std::vector<PendingFile*>& files);
    struct State;
    struct Placing;
    std::unique_ptr<State> d_;
};

// Commits several files as one: each takes its place, or none does. When one cannot, those
// already in place are put back (the file each replaced returns, a new one goes) and TaskError
// says so; with the files in place, the written files in order.
std::vector<Written> commit_together(const std::vector<PendingFile*>& files);

// One whole file in one call.
Written write_file(const QString& path, const QByteArray& content, const Options& options = {});

// The text of a failed write: the path and the cause in words.
QString failure_text(const QString& path, int error);
// The warning of a write whose new file is in place but not known to be on disk.
QString not_yet_on_disk_text(const QString& path, const QString& cause);

// Makes a completed rename in `folder` durable (fsync of the folder). Throws TaskError.
void sync_folder(const QString& folder, const Faults* faults = nullptr);

// The program's own temporary names, and what a killed write left: files of that name that no
// live writer holds and that are older than a moment. Removes them from `folder`; returns how
// many. Nothing else is ever removed, and nothing of another user's (in a shared folder their
// copies are theirs to clean up).
bool is_temporary_name(const QByteArray& name);
// Given `copies` (files whose bytes a leftover may repeat), a leftover goes only where its
// bytes are also elsewhere (another name of it, or one of the copies); the others stay and are
// added to `kept`.
int remove_leftovers(const QString& folder, const QStringList* copies = nullptr,
                     QStringList* kept = nullptr);
// The leftovers beside a vault (its real path): those whose bytes the vault or its newest
// version (as `versions` tells it) also holds are removed; a warning names the others (empty
// when there are none). Vault writes and reads call it.
QString settle_vault_leftovers(const QString& real_vault, const VersionKeeper* versions);

} // namespace file_writer
