/*
 * A check box that mirrors whether an entry carries the keyring mark and writes the user's change
 * through the session. The box flips first and the session is asked afterwards, so a refusal or a
 * failed outcome flips it back and puts the reason in the tool tip.
 */
#include "views/OtherProgramsBox.h"

#include "secrets/ExposedItems.h"
#include "vault/model/EntryCodec.h"
#include "vault/session/VaultSession.h"

OtherProgramsBox::OtherProgramsBox(EntryId entry_id, VaultSession& vault_session,
                                   const OpenVault& opened, QWidget* parent)
    : QCheckBox(QStringLiteral("Available to other programs"), parent), id(entry_id),
      session(&vault_session), vault(opened) {
    setObjectName(QStringLiteral("other_programs_box"));
    setToolTip(QStringLiteral("While the window offers passwords to other programs (Tools menu), "
                              "they may ask for this password, with your consent"));
    const StoredEntry* stored = entry();
    setChecked(stored && keyring::is_marked(*stored));
    setEnabled(stored != nullptr);
    // Connected after the initial setChecked(), which would otherwise count as a user's change and
    // write to the vault.
    connect(this, &QCheckBox::toggled, this, &OtherProgramsBox::change);
}

// Looked up anew for each use instead of being kept, since the entry may be out of reach by the
// next click.
const StoredEntry* OtherProgramsBox::entry() const {
    return session ? session->idle_entry(vault, id) : nullptr;
}

void OtherProgramsBox::change(bool on) {
    const StoredEntry* stored = entry();
    if (!stored) {
        // Without the blocker, setting the box back would emit toggled() and run change() again.
        const QSignalBlocker quiet(this);
        setChecked(!on);
        setToolTip(QStringLiteral("Not changed: the vault is busy, closed or locked"));
        return;
    }
    // Stays empty when the box is unticked, which takes the mark off.
    std::optional<Json> member;
    if (on) {
        const entry_codec::Entry texts = entry_codec::decode(*stored);
        member = keyring::member_for_marking(*stored,
                                             keyring::default_label(texts.account, texts.purpose));
    }
    // The outcome may arrive after the dialog has closed, so the box is held by a pointer that
    // turns null with it.
    QPointer<OtherProgramsBox> self(this);
    session->set_entry_member(vault, id, QString::fromLatin1(keyring::entry_member),
                              std::move(member), std::nullopt,
                              [self, on](const VaultSession::Outcome& outcome) {
                                  if (!self || outcome.ok)
                                      return;
                                  const QSignalBlocker quiet(self.data());
                                  self->setChecked(!on);
                                  self->setToolTip(QStringLiteral("Not changed: ") + outcome.error);
                              });
}
