#include "views/SshKeyRow.h"

#include "ssh/SshKey.h"
#include "vault/model/EntryCodec.h"
#include "vault/session/VaultSession.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

SshKeyRow::SshKeyRow(const QString& key_text, EntryId entry, VaultSession& vault_session,
                     const OpenVault& opened, QWidget* parent)
    : QWidget(parent), id(entry), session(&vault_session), vault(opened) {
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
    add_btn->setAutoDefault(false);
    add_on_open = new QCheckBox(QStringLiteral("Add when the vault opens"), this);
    add_on_open->setObjectName(QStringLiteral("ssh_add_on_open"));
    buttons->addWidget(add_btn);
    buttons->addWidget(add_on_open);
    buttons->addStretch();
    layout->addLayout(buttons);
    outcome = new QLabel(this);
    outcome->setObjectName(QStringLiteral("ssh_outcome"));
    outcome->setWordWrap(true);
    outcome->hide();
    layout->addWidget(outcome);

    // The flag as the open vault holds it; unchangeable while a task holds the document.
    const Json* document = session->leased() ? nullptr : session->idle_document();
    const Json* entries = document ? entry_codec::entries(*document) : nullptr;
    const int number = session->number_of(id);
    if (entries && number >= 1 && size_t(number) <= entries->size())
        add_on_open->setChecked(entry_codec::adds_on_open((*entries)[size_t(number - 1)]));
    else
        add_on_open->setEnabled(false);
    connect(add_on_open, &QCheckBox::toggled, this, &SshKeyRow::remember);
    connect(add_btn, &QPushButton::clicked, this, [this] {
        add_btn->setEnabled(false);
        show_outcome(QStringLiteral("Adding the key to the SSH agent"));
        emit add_wanted(session->number_of(id),
                        [row = QPointer<SshKeyRow>(this)](const QString& text) {
                            if (row) {
                                row->add_btn->setEnabled(true);
                                row->show_outcome(text);
                            }
                        });
    });

    // The description needs the key read: on a worker.
    auto said = std::make_shared<QString>();
    session->run_off_thread(
        QStringLiteral("Reading the SSH key..."),
        [said, text = key_text] {
            if (ssh::has_passphrase(text)) {
                *said = QStringLiteral("SSH key sealed with a passphrase of its own");
                return;
            }
            try {
                *said = QStringLiteral("SSH key: ") + ssh::read_private_key(text).description();
            } catch (const ssh::KeyError& e) {
                *said = QStringLiteral("Not a usable SSH key: ") + e.why();
            }
        },
        [row = QPointer<SshKeyRow>(this), said](const VaultSession::Outcome&) {
            if (row)
                row->description->setText(*said);
        });
}

void SshKeyRow::show_outcome(const QString& text) {
    outcome->setText(text);
    outcome->show();
}

void SshKeyRow::remember(bool on) {
    const Json* document = session && !session->leased() ? session->idle_document() : nullptr;
    const Json* entries = document ? entry_codec::entries(*document) : nullptr;
    const int number = session ? session->number_of(id) : 0;
    if (!entries || !vault.is_open() || number < 1 || size_t(number) > entries->size()) {
        show_outcome(QStringLiteral("Not changed: the vault is busy, closed or locked"));
        return;
    }
    const Json& entry = (*entries)[size_t(number - 1)];
    Json settings = entry_codec::ssh_settings(entry);
    settings[entry_codec::ssh_add_on_open] = on;
    const entry_codec::Entry stored = entry_codec::decode(entry);
    const VaultSession::Outcome changed =
        session->edit_entry(vault, EntryEdit{id, stored.account, stored.purpose, stored.remark,
                                             std::nullopt, settings});
    show_outcome(changed.ok ? QStringLiteral("Changed in the open vault; Save writes it")
                            : QStringLiteral("Not changed: %1").arg(changed.error));
}
