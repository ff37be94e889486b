/*
 * Builds the settings form from the values it is given and lets the caller read the edited values
 * back. The widgets hold the whole state: nothing is saved or applied here, so a cancelled dialog
 * has no effect as long as the caller ignores its values. The widgets and the layout belong to the
 * dialog through their parent.
 */
#include "app/SecretServiceDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

SecretServiceDialog::SecretServiceDialog(bool on, const QString& status, const QStringList& allowed,
                                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Passwords for Other Programs"));
    auto* layout = new QVBoxLayout(this);
    offer_box = new QCheckBox(QStringLiteral("Offer passwords to other programs"), this);
    offer_box->setObjectName(QStringLiteral("secret_service_offer_box"));
    offer_box->setChecked(on);
    layout->addWidget(offer_box);
    auto* explained = new QLabel(
        QStringLiteral("Programs of your user on the session bus (mail, version control, "
                       "browsers) may ask for the passwords of entries marked \"Available to "
                       "other programs\", and may store their own. Each program is asked about "
                       "first; the vault must be read."),
        this);
    explained->setWordWrap(true);
    layout->addWidget(explained);
    auto* state = new QLabel(status, this);
    state->setObjectName(QStringLiteral("secret_service_status"));
    state->setWordWrap(true);
    layout->addWidget(state);
    layout->addWidget(new QLabel(
        QStringLiteral("Always allowed to read and store (deleting still asks):"), this));
    programs = new QListWidget(this);
    programs->setObjectName(QStringLiteral("secret_service_allowed_list"));
    programs->addItems(allowed);
    layout->addWidget(programs);
    remove_button = new QPushButton(QStringLiteral("Remove"), this);
    remove_button->setObjectName(QStringLiteral("secret_service_remove_button"));
    // No row is chosen at first. Afterwards the button follows the current row, where -1 means
    // none.
    remove_button->setEnabled(false);
    layout->addWidget(remove_button, 0, Qt::AlignLeft);
    connect(programs, &QListWidget::currentRowChanged, this,
            [this](int row) { remove_button->setEnabled(row >= 0); });
    connect(remove_button, &QPushButton::clicked, this,
            [this] { delete programs->takeItem(programs->currentRow()); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(520, 380);
}

bool SecretServiceDialog::offered() const {
    return offer_box->isChecked();
}

// Reads the rows as they are now, in list order, so removed programs are missing. The texts are
// the same strings the constructor received, which lets the caller compare the two lists directly.
QStringList SecretServiceDialog::allowed() const {
    QStringList list;
    for (int row = 0; row < programs->count(); ++row)
        list << programs->item(row)->text();
    return list;
}
