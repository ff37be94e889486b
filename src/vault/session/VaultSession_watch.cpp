// Watching the open vault's file for another program's write.
#include "vault/session/VaultSession.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>

namespace {

// Changes come in bursts (a write, its rename, the folder flush): one look after they settle.
constexpr int settle_ms = 300;

} // namespace

void VaultSession::set_watching(bool on) {
    if (on && !watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        watch_timer_ = new QTimer(this);
        watch_timer_->setSingleShot(true);
        connect(watch_timer_, &QTimer::timeout, this, &VaultSession::check_outside);
        const auto changed = [this] { watch_timer_->start(settle_ms); };
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
        connect(this, &VaultSession::state_changed, this, &VaultSession::update_watch);
        update_watch();
    } else if (!on && watcher_) {
        disconnect(this, &VaultSession::state_changed, this, &VaultSession::update_watch);
        delete watcher_;
        watcher_ = nullptr;
        delete watch_timer_;
        watch_timer_ = nullptr;
    }
}

QString VaultSession::watched_path() const {
    // A vault read from its file (recovered changes carry no identity of a file).
    if (!watcher_ || !document_ || !identity_ || !identity_->exists || identity_->size < 0)
        return QString();
    return document_path_.isEmpty() ? vault_path_ : document_path_;
}

void VaultSession::update_watch() {
    if (!watcher_)
        return;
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

void VaultSession::check_outside() {
    const QString path = watched_path();
    if (path.isEmpty())
        return;
    // This program's own write, or a task that may be one, ends first.
    if (busy() || checker_) {
        watch_timer_->start(settle_ms);
        return;
    }
    const FileIdentity known = *identity_;
    const OpenVault vault = current();
    auto seen = std::make_shared<std::optional<FileIdentity>>();
    // A look at the file is file I/O: never on this thread. Only a file whose size or time
    // differs from what was read is hashed.
    checker_ = QThread::create([path, known, seen] {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_size == known.size &&
            qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec == known.modified_ns)
            return;
        try {
            *seen = FileIdentity::of_file(path);
        } catch (const std::exception&) {
            // Unreadable for a moment (a rename in between): the next change looks again.
        }
    });
    connect(checker_, &QThread::finished, this, [this, path, known, vault, seen] {
        checker_->deleteLater();
        checker_ = nullptr;
        update_watch();
        if (watched_path() != path || !vault.is_open() || !identity_ ||
            !identity_->same_content(known) || busy()) {
            // The vault or what this program knows of its file changed meanwhile: look again.
            if (watch_timer_)
                watch_timer_->start(settle_ms);
            return;
        }
        const std::optional<FileIdentity>& found = *seen;
        if (!found || found->same_content(known))
            return;
        if (reported_ && reported_->same_content(*found))
            return;
        reported_ = found;
        emit changed_outside(path);
    });
    checker_->start();
}
