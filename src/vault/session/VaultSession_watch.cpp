// Watching the open vault's file for another program's write.
#include "vault/session/VaultSession.h"
#include "vault/session/VaultWatcher.h"

void VaultSession::set_watching(bool on) {
    if (on && !watcher_) {
        watcher_ = new VaultWatcher(*this);
        connect(watcher_, &VaultWatcher::changed_outside, this, &VaultSession::changed_outside);
    } else if (!on && watcher_) {
        delete watcher_;
    }
}
