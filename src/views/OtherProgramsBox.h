#pragma once

#include "vault/model/Entry.h"
#include "vault/model/StoredEntry.h"
#include "vault/session/OpenVault.h"

#include <QCheckBox>
#include <QPointer>

class VaultSession;

// The detail dialog's check box "Available to other programs": marks the entry for the
// window's keyring provider (or takes the mark off) in the open vault, which is then unsaved
// like after any edit. Programs see the label (the purpose, or the account without one), never
// the account, purpose or remark.
class OtherProgramsBox : public QCheckBox {
    Q_OBJECT
public:
    OtherProgramsBox(EntryId id, VaultSession& session, const OpenVault& vault,
                     QWidget* parent = nullptr);

private:
    void change(bool on);
    // The entry as the document holds it now; null while a worker holds the document or the
    // vault is gone.
    const StoredEntry* entry() const;

    const EntryId id;
    QPointer<VaultSession> session;
    const OpenVault vault;
};
