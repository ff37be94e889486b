#pragma once

#include "vault/session/OpenVault.h"
#include "vault/storage/FileIdentity.h"

#include <QObject>
#include <QString>
#include <optional>

class VaultSession;
class QFileSystemWatcher;
class QTimer;

// Watches the file of a session's open vault for another program's write, and says so once
// per change. Writes of the session itself never count: a look waits until the session is
// idle, and compares the file with what the session last read or wrote.
class VaultWatcher : public QObject {
    Q_OBJECT
public:
    explicit VaultWatcher(VaultSession& session);

    // The file watched now; empty when none is (no vault, recovered changes, a new file).
    QString watched_path() const;
    // No change waits to be looked at and no look runs.
    bool quiet() const;

signals:
    void changed_outside(const QString& path);
    // A look that a change asked for has ended (whether it found one or not, or found nothing
    // to look at): what a change could report has been reported.
    void look_ended();

private:
    void follow();
    void look();
    void looked(const QString& path, const FileIdentity& known, const OpenVault& vault,
                const std::optional<FileIdentity>& seen);

    VaultSession& session_;
    QFileSystemWatcher* watcher_;
    QTimer* settle_;
    bool looking_ = false;
    QString watched_;
    std::optional<FileIdentity> reported_;
};
