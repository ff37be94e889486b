#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

class QDeadlineTimer;

// An exclusive advisory lock on one vault, held for as long as the object lives. The lock is
// taken on "<vault>.lock" beside the real vault file (symbolic links to the vault followed, so
// every path to one vault takes one lock; the lock file itself is never opened through a
// link). It is created with the vault's group and group permission, so members of a shared
// folder can all take it. The system drops it when the holder exits, so a crashed writer
// blocks nobody. A lock file whose vault is not there when the lock ends (a create that
// failed, a file removed under the lock) is removed with the lock.
class VaultLock {
public:
    // How long a writer waits for another one before it gives up.
    static constexpr int default_wait_ms = 5000;

    // Waits up to wait_ms for the lock. Throws TaskError when another program holds it all
    // that time, or when the lock file cannot be opened.
    explicit VaultLock(const QString& vault_path, int wait_ms = default_wait_ms);
    ~VaultLock();
    VaultLock(const VaultLock&) = delete;
    VaultLock& operator=(const VaultLock&) = delete;

    static QString lock_path(const QString& vault_path);
    // Throws TaskError when the vault's name leaves no room for its lock file's name.
    static void check_name(const QString& vault_path);
    // The text when another program holds the lock; names the lock file's owner when given
    // (another user's).
    static QString busy_text(const QString& vault_path, const QString& lock_owner = QString());

private:
    void open_lock_file(const QByteArray& lock_name, mode_t mode);
    void wait_for_lock(const QString& vault_path, const QDeadlineTimer& deadline, uid_t lock_owner);
    void release();

    int fd_ = -1;
    QString vault_real_;
};
