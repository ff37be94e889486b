/*
 * Builds a modal form for the vault path, the two key paths and the key passphrase, and hands back
 * what was entered. The vault path lives in path_keys2, mirrored by a label, and changes through a
 * file dialog; the key paths and the passphrase stay in their line edits until the getters read
 * them. The is_file_decrypted flag shapes the form: when it is set, a warning appears, the Select
 * button is not created and accept() lets a missing vault path through.
 */
#include "keys/PathConfigDialog.h"

#include "assets/Ink.h"
#include "prompts/Accessible.h"
#include "prompts/Prompts.h"
#include "vault/base/FileHelpers.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Serves both as the label's text for an empty path and as the mark accept() compares with, so the
// two uses must go on sharing one constant.
const QString not_configured = QStringLiteral("Not configured");
}

// Only the vault path and the flag are kept as members; the key paths go straight into their edits
// as starting text. Each widget gets a Qt parent, which deletes it, so the raw pointers need no
// clean-up.
PathConfigDialog::PathConfigDialog(const QString& keys2, const QString& pris, const QString& pubs,
                                   QWidget* parent, bool decrypted)
    : QDialog(parent), path_keys2(keys2), is_file_decrypted(decrypted) {
    setWindowTitle(QStringLiteral("Configure File Paths"));
    setModal(true);
    setFixedSize(540, 500);
    // Drops the question-mark button of the title bar. It is done before the dialog is shown,
    // because changing the flags of a visible window hides it.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(15, 15, 15, 15);

    if (is_file_decrypted) {
        auto* warning =
            new QLabel(QString::fromUtf8(u8"\u26a0\ufe0f Password has been read. Please click Save "
                                         u8"or Close button to modify!"),
                       this);
        warning->setStyleSheet(
            QStringLiteral("color: %1; margin: 5px;").arg(ink::css(ink::Use::PathWarning)));
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }

    auto* vault_group = new QGroupBox(QStringLiteral("Encrypted Password File Path"), this);
    auto* vault_layout = new QVBoxLayout(vault_group);
    vault_layout->setContentsMargins(10, 10, 10, 10);
    vault_layout->setSpacing(5);
    auto* vault_row = new QHBoxLayout();
    vault_row->setSpacing(5);
    keys2_label = new QLabel(path_keys2.isEmpty() ? not_configured : path_keys2, vault_group);
    keys2_label->setStyleSheet(QStringLiteral("color: %1; font-family: Consolas, monospace;")
                                   .arg(ink::css(ink::Use::PathText)));
    keys2_label->setWordWrap(true);
    vault_row->addWidget(keys2_label, 1);
    // Leaving the button out is what freezes the path in the form. keys2_btn then stays null, so
    // code that uses it has to test it first, as the end of the constructor does.
    if (!is_file_decrypted) {
        keys2_btn = new QPushButton(QStringLiteral("Select"), vault_group);
        keys2_btn->setMaximumSize(85, 25);
        connect(keys2_btn, &QPushButton::clicked, this, &PathConfigDialog::browse_keys2);
        vault_row->addWidget(keys2_btn);
    }
    vault_layout->addLayout(vault_row);
    layout->addWidget(vault_group);

    auto* keys_group = new QGroupBox(QStringLiteral("Key Paths"), this);
    auto* keys_layout = new QVBoxLayout(keys_group);
    keys_layout->setContentsMargins(10, 10, 10, 10);
    keys_layout->setSpacing(5);
    // Adds one row of label, edit and Browse button. The edit comes in as a reference to the
    // member pointer and is created here, so pris_edit and pubs_edit are null until their call;
    // the button is returned for connecting and describing.
    auto key_row = [&](const QString& label, QLineEdit*& edit, const QString& text,
                       const QString& placeholder) {
        auto* row = new QHBoxLayout();
        row->setSpacing(5);
        row->addWidget(new QLabel(label, keys_group));
        edit = new QLineEdit(text, keys_group);
        edit->setMinimumHeight(25);
        edit->setPlaceholderText(placeholder);
        row->addWidget(edit, 1);
        auto* browse = new QPushButton(QStringLiteral("Browse"), keys_group);
        browse->setMinimumHeight(25);
        row->addWidget(browse);
        keys_layout->addLayout(row);
        return browse;
    };
    auto* pris_btn = key_row(QStringLiteral("Private Key:"), pris_edit, pris,
                             QStringLiteral("Please select private key file path"));
    auto* pubs_btn = key_row(QStringLiteral("Public Key:"), pubs_edit, pubs,
                             QStringLiteral("Please select public key file path"));
    accessible::describe(pris_btn, QStringLiteral("Browse for private key"),
                         QStringLiteral("Chooses the private key file that opens the vault"));
    accessible::describe(pubs_btn, QStringLiteral("Browse for public key"),
                         QStringLiteral("Chooses the public key file that seals the vault"));
    connect(pris_btn, &QPushButton::clicked, this, &PathConfigDialog::browse_pris);
    connect(pubs_btn, &QPushButton::clicked, this, &PathConfigDialog::browse_pubs);
    layout->addWidget(keys_group);

    auto* pass_group = new QGroupBox(QStringLiteral("Key Passphrase"), this);
    auto* pass_layout = new QVBoxLayout(pass_group);
    pass_layout->setContentsMargins(10, 10, 10, 10);
    pass_layout->setSpacing(5);
    passphrase_edit = new QLineEdit(pass_group);
    passphrase_edit->setMinimumHeight(25);
    passphrase_edit->setPlaceholderText(QStringLiteral("Please enter key passphrase"));
    passphrase_edit->setEchoMode(QLineEdit::Password);
    accessible::describe(passphrase_edit, QStringLiteral("Key passphrase"),
                         QStringLiteral("Leave blank when the key has no passphrase of its own"));
    pass_layout->addWidget(passphrase_edit);
    auto* tip = new QLabel(QString::fromUtf8(u8"\U0001f4a1Tip: If no custom password is set, "
                                             u8"please leave blank to use the default password"),
                           pass_group);
    tip->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(ink::css(ink::Use::PathTip)));
    tip->setWordWrap(true);
    pass_layout->addWidget(tip);
    layout->addWidget(pass_group);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 10, 0, 0);
    ok_btn = new QPushButton(QStringLiteral("OK"), this);
    ok_btn->setMinimumHeight(35);
    // Enter in one of the edits then presses OK, and so runs the check in accept().
    ok_btn->setDefault(true);
    cancel_btn = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_btn->setMinimumHeight(35);
    connect(ok_btn, &QPushButton::clicked, this, &PathConfigDialog::accept);
    connect(cancel_btn, &QPushButton::clicked, this, &PathConfigDialog::reject);
    buttons->addWidget(ok_btn);
    buttons->addWidget(cancel_btn);
    layout->addLayout(buttons);
    if (keys2_btn)
        accessible::describe(keys2_btn, QStringLiteral("Select password file"),
                             QStringLiteral("Chooses the encrypted password file; now: %1")
                                 .arg(keys2_label->text()));
    // Comes last, when the labels and fields of the form all exist.
    accessible::name_from_labels(this);
}

// The order is vault, private key, public key. The key paths are trimmed, so a pasted path with a
// trailing space or line end still names its file; the vault path is returned exactly as given or
// chosen.
std::tuple<QString, QString, QString> PathConfigDialog::get_paths() const {
    return {path_keys2, pris_edit->text().trimmed(), pubs_edit->text().trimmed()};
}

// Trimmed in the same way as in RSAKeyGenerationDialog::generate_keys(), so " abc " gives "abc" in
// both places. Trimming differently here would refuse a passphrase typed the same way when the key
// was made.
QString PathConfigDialog::get_passphrase() const {
    return passphrase_edit->text().trimmed();
}

void PathConfigDialog::browse_keys2() {
    const QString chosen =
        Prompts::of(this).open_file(this, QStringLiteral("Select Password File"), desktop_folder(),
                                    QStringLiteral("Tessarin Files (*.tsp);;All Files (*.*)"));
    // An empty answer means nothing was chosen: the former path and label stay.
    if (chosen.isEmpty())
        return;
    // The path and the label change together, because get_paths() returns the one and accept()
    // judges by the other.
    path_keys2 = chosen;
    keys2_label->setText(chosen);
}

// Shared by both key fields. The file dialog starts at the path already in the edit, or on the
// desktop when the edit is empty, and an empty answer leaves the edit as it was.
void PathConfigDialog::browse_key(QLineEdit* edit, const QString& caption, const QString& filter) {
    const QString start = edit->text().isEmpty() ? desktop_folder() : edit->text();
    const QString chosen = Prompts::of(this).open_file(this, caption, start, filter);
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

void PathConfigDialog::browse_pris() {
    browse_key(pris_edit, QStringLiteral("Select Private Key File"),
               QStringLiteral("Private Key Files (*.tskey);;All Files (*.*)"));
}

void PathConfigDialog::browse_pubs() {
    browse_key(pubs_edit, QStringLiteral("Select Public Key File"),
               QStringLiteral("Public Key Files (*.tspem);;All Files (*.*)"));
}

// Overrides QDialog's slot, so OK passes through this check before the dialog closes. With a
// decrypted file a missing vault path is let through, since there is no Select button to supply
// one. The key paths and the passphrase are not checked here.
void PathConfigDialog::accept() {
    const bool empty = keys2_label->text() == not_configured;
    if (empty && !is_file_decrypted) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Please configure the encrypted file path"));
        return;
    }
    QDialog::accept();
}
