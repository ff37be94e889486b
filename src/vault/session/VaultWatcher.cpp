#include "vault/session/VaultWatcher.h"

#include "vault/session/OffThread.h"
#include "vault/session/VaultSession.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

namespace {

// Changes come in bursts (a write, its rename, the folder flush): one look after they settle.
constexpr int settle_ms = 300;

} // namespace

VaultWatcher::VaultWatcher(VaultSession& session)
    : QObject(&session), session_(session), watcher_(new QFileSystemWatcher(this)),
      settle_(new QTimer(this)) {
    settle_->setSingleShot(true);
    connect(settle_, &QTimer::timeout, this, &VaultWatcher::look);
    const auto changed = [this] { settle_->start(settle_ms); };
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(&session_, &VaultSession::state_changed, this, &VaultWatcher::follow);
    follow();
}

QString VaultWatcher::watched_path() const {
    // A vault read from its file (recovered changes carry no identity of a file).
    const std::optional<FileIdentity>& read = session_.file_identity();
    if (!session_.has_document() || !read || !read->exists || read->size < 0)
        return QString();
    return session_.document_path();
}

bool VaultWatcher::quiet() const {
    return !settle_->isActive() && !looking_;
}

void VaultWatcher::follow() {
    const QString path = watched_path();
    QStringList wanted;
    if (!path.isEmpty())
        wanted << path << QFileInfo(path).absolutePath();
    const QStringList now = watcher_->files() + watcher_->directories();
    for (const QString& old : now)
        if (!wanted.contains(old))
            watcher_->removePath(old);
    // A file replaced by a rename is no longer watched: it is added again.
    for (const QString& p : wanted)
        if (!now.contains(p))
            watcher_->addPath(p);
    if (path != watched_)
        reported_.reset();
    watched_ = path;
}

void VaultWatcher::look() {
    const QString path = watched_path();
    if (path.isEmpty()) {
        emit look_ended();
        return;
    }
    // This program's own write, or a task that may be one, ends first.
    if (session_.busy() || looking_) {
        settle_->start(settle_ms);
        return;
    }
    looking_ = true;
    const FileIdentity known = *session_.file_identity();
    const OpenVault vault = session_.current();
    auto seen = std::make_shared<std::optional<FileIdentity>>();
    // Only a file whose size or time differs from what was read is hashed.
    off_thread::run(
        this,
        [path, known, seen] {
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_size == known.size &&
                qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec == known.modified_ns)
                return;
            try {
                *seen = FileIdentity::of_file(path);
            } catch (const std::exception&) {
                // Unreadable for a moment (a rename in between): the next change looks again.
            }
        },
        [this, path, known, vault, seen](const off_thread::Ended&) {
            looking_ = false;
            looked(path, known, vault, *seen);
        });
}

void VaultWatcher::looked(const QString& path, const FileIdentity& known, const OpenVault& vault,
                          const std::optional<FileIdentity>& seen) {
    follow();
    const std::optional<FileIdentity>& read = session_.file_identity();
    if (watched_path() != path || !vault.is_open() || !read || !read->same_content(known) ||
        session_.busy()) {
        // The vault or what this program knows of its file changed meanwhile: look again.
        settle_->start(settle_ms);
        return;
    }
    if (seen && !seen->same_content(known) && !(reported_ && reported_->same_content(*seen))) {
        reported_ = seen;
        emit changed_outside(path);
    }
    emit look_ended();
}
