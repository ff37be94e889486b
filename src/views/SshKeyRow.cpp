/*
 * Shows an SSH key entry in the detail dialog and passes the user's wishes on. The key is read off
 * the window's thread, and the description and passphrase field follow when that ends. Adding a
 * key is a loop: ask_to_add() emits the request, its answer comes back to answered(), and that
 * either finishes or asks for a passphrase and requests again. The check box mirrors the open
 * vault's entry, and a toggle goes straight to the session. Callbacks hold the row through a
 * QPointer, because it may be gone when they run.
 */
#include "views/SshKeyRow.h"

#include "prompts/Prompts.h"
#include "ssh/SshKey.h"
#include "vault/base/Secrets.h"
#include "vault/model/EntryCodec.h"
#include "vault/model/EntrySsh.h"
#include "vault/session/VaultSession.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

SshKeyRow::SshKeyRow(const QString& key_text, EntryId entry, VaultSession& vault_session,
                     const OpenVault& opened, Prompts& prompt_seam, QWidget* parent)
    : QWidget(parent), id(entry), session(&vault_session), vault(opened), prompts(prompt_seam) {
    setObjectName(QStringLiteral("ssh_key_row"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    description = new QLabel(QStringLiteral("SSH key: reading it"), this);
    description->setObjectName(QStringLiteral("ssh_key_description"));
    description->setWordWrap(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(description);
    auto* buttons = new QHBoxLayout();
    add_btn = new QPushButton(QStringLiteral("Add to SSH Agent"), this);
    add_btn->setObjectName(QStringLiteral("ssh_add_btn"));
    // In a dialog, an auto-default button could be pressed by Enter in a text field.
    add_btn->setAutoDefault(false);
    add_on_open = new QCheckBox(QStringLiteral("Add when the vault opens"), this);
    add_on_open->setObjectName(QStringLiteral("ssh_add_on_open"));
    buttons->addWidget(add_btn);
    buttons->addWidget(add_on_open);
    buttons->addStretch();
    layout->addLayout(buttons);
    passphrase = new QLineEdit(this);
    passphrase->setObjectName(QStringLiteral("ssh_passphrase"));
    passphrase->setEchoMode(QLineEdit::Password);
    passphrase->setAccessibleName(QStringLiteral("Key passphrase to keep"));
    // Two conditions govern the field: show_sealed() makes it visible for a sealed key, and
    // set_editing() makes it writable.
    passphrase->setEnabled(false);
    passphrase->hide();
    layout->addWidget(passphrase);
    outcome = new QLabel(this);
    outcome->setObjectName(QStringLiteral("ssh_outcome"));
    outcome->setWordWrap(true);
    outcome->hide();
    layout->addWidget(outcome);

    // The flag as the open vault holds it; unchangeable while a task holds the document (the
    // dialog may open before the task that decrypted its entry has let go of it).
    show_settings();
    connect(session, &VaultSession::activity_changed, this, &SshKeyRow::show_settings);
    connect(add_on_open, &QCheckBox::toggled, this, &SshKeyRow::remember);
    connect(add_btn, &QPushButton::clicked, this, [this] {
        // Blocks a second request while one is under way; answered() enables the button again once
        // the matter is settled, not between tries.
        add_btn->setEnabled(false);
        ask_to_add({});
    });
    connect(passphrase, &QLineEdit::editingFinished, this,
            [this] { emit passphrase_edited(passphrase->text()); });

    // The description needs the key read: on a worker.
    auto said = std::make_shared<QString>();
    // Shared by the task and its end callback, so both results outlive the row if the dialog
    // closes during the read.
    auto sealed = std::make_shared<bool>(false);
    session->run_off_thread(
        QStringLiteral("Reading the SSH key..."),
        [said, sealed, text = key_text] {
            *sealed = ssh::has_passphrase(text);
            // A key that cannot be read is a result to show, so the error becomes the
            // description's text.
            try {
                if (*sealed) {
                    // An OpenSSH key shows its public half without the passphrase.
                    const auto half = ssh::read_public_half(text);
                    *said = half ? QStringLiteral("SSH key sealed with a passphrase of its own: ") +
                                       half->description()
                                 : QStringLiteral("SSH key sealed with a passphrase of its own");
                    return;
                }
                *said = QStringLiteral("SSH key: ") + ssh::read_private_key(text).description();
            } catch (const ssh::KeyError& e) {
                *said = QStringLiteral("Not a usable SSH key: ") + e.why();
            }
        },
        [row = QPointer<SshKeyRow>(this), said, sealed](const VaultSession::Outcome&) {
            if (!row)
                return;
            // The text has to be set first, since show_sealed() appends to it.
            row->description->setText(*said);
            row->show_sealed(*sealed);
        });
}

void SshKeyRow::show_settings() {
    // No entry comes back while the vault cannot be used; the box then keeps its last tick and is
    // only disabled.
    const StoredEntry* stored = session->idle_entry(vault, id);
    if (!stored) {
        add_on_open->setEnabled(false);
        return;
    }
    // Without the blocker, setChecked() would emit toggled, and remember() would write the value
    // just read back as a change.
    const QSignalBlocker quiet(add_on_open);
    add_on_open->setChecked(entry_codec::adds_on_open(*stored));
    add_on_open->setEnabled(true);
    keeps_passphrase = entry_ssh::keeps_passphrase(*stored);
}

void SshKeyRow::show_sealed(bool sealed) {
    // For an unsealed key the field stays hidden and the description as it is.
    if (!sealed)
        return;
    description->setText(description->text() +
                         (keeps_passphrase ? QStringLiteral(", which the entry keeps")
                                           : QStringLiteral("; it is asked for when needed")));
    passphrase->setPlaceholderText(keeps_passphrase
                                       ? QStringLiteral("Passphrase kept; type another to keep it")
                                       : QStringLiteral("The key's passphrase, to keep in the "
                                                        "entry (Editor, then Save)"));
    passphrase->show();
}

void SshKeyRow::set_editing(bool editing) {
    passphrase->setEnabled(editing);
    // Leaving edit mode discards what was typed, so it does not reappear at the next edit.
    if (!editing) {
        QString typed = passphrase->text();
        secrets::wipe(typed);
        passphrase->clear();
    }
}

void SshKeyRow::passphrase_kept() {
    keeps_passphrase = true;
    passphrase->clear();
    passphrase->setPlaceholderText(QStringLiteral("Passphrase kept; type another to keep it"));
}

void SshKeyRow::show_outcome(const QString& text) {
    outcome->setText(text);
    outcome->show();
}

void SshKeyRow::ask_to_add(const QString& typed) {
    show_outcome(QStringLiteral("Adding the key to the SSH agent"));
    // Carries the vault and entry the row was made for. An empty `typed` stands for no passphrase
    // from the user.
    emit add_wanted(vault, id, typed, [row = QPointer<SshKeyRow>(this)](const SshAddOutcome& o) {
        // The question, when one is needed, waits until the task that answered has ended.
        if (row)
            QTimer::singleShot(0, row, [row, o] {
                if (row)
                    row->answered(o);
            });
    });
}

// Ends the add or goes round again. For a sealed key with none kept, the first request has an
// empty passphrase and the plain question appears; a wrong reply brings the question back with the
// reason in front. This repeats without a limit until an answer needs no passphrase or the user
// gives none. Each answer arrives through the event loop, so repeated tries do not nest calls.
void SshKeyRow::answered(const SshAddOutcome& answer) {
    if (!answer.needs_passphrase) {
        add_btn->setEnabled(true);
        show_outcome(answer.text);
        return;
    }
    const QString label = QStringLiteral("Passphrase of the SSH key of entry %1:").arg(id.text());
    std::optional<QString> typed = prompts.ask_secret(
        this, QStringLiteral("SSH Key Passphrase"),
        answer.wrong_passphrase
            ? QStringLiteral("That passphrase does not open the key. %1").arg(label)
            : label);
    // An empty reply counts as a cancel: sent on, it would read as no passphrase given and could
    // raise the same question again.
    if (!typed || typed->isEmpty()) {
        add_btn->setEnabled(true);
        show_outcome(QStringLiteral("Not added: the key needs its passphrase"));
        return;
    }
    const secrets::WipeOnExit<QString> wipe_typed(*typed);
    ask_to_add(*typed);
}

void SshKeyRow::remember(bool on) {
    // Looked up anew at each toggle, because a task may have taken the document, or the vault may
    // have closed, since the box was last refreshed.
    const StoredEntry* stored = session->idle_entry(vault, id);
    if (!stored) {
        show_outcome(QStringLiteral("Not changed: the vault is busy, closed or locked"));
        return;
    }
    // Starts from the stored settings and replaces one key, so the entry's other SSH settings
    // survive.
    Json settings = entry_codec::ssh_settings(*stored);
    settings[entry_codec::ssh_add_on_open] = on;
    const VaultSession::Outcome changed = session->change_ssh_settings(vault, id, settings);
    // The change reaches only the open document, so the text tells the user that a save is still
    // needed; a failure shows the session's own words.
    show_outcome(changed.ok ? QStringLiteral("Changed in the open vault; Save writes it")
                            : changed.error);
}
