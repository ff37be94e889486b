/*
 * Shows a reason above a masked field and turns Enter and Escape there into signals. ask() opens
 * the row, take() hands over the text and leaves the row visible, and dismiss() wipes and hides
 * it. An Enter is remembered in answered_ until take() or dismiss(), so the owner can act on it
 * later than the signal.
 */
#include "app/UnlockRow.h"

#include "prompts/Accessible.h"
#include "vault/base/Secrets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

UnlockRow::UnlockRow(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    why_label = new QLabel(this);
    why_label->setWordWrap(true);
    layout->addWidget(why_label);
    passphrase_input = new QLineEdit(this);
    passphrase_input->setMinimumHeight(30);
    passphrase_input->setEchoMode(QLineEdit::Password);
    passphrase_input->setPlaceholderText(QStringLiteral("Key passphrase, then Enter"));
    layout->addWidget(passphrase_input);
    why_label->setBuddy(passphrase_input);
    setObjectName(QStringLiteral("unlock_row"));
    why_label->setObjectName(QStringLiteral("unlock_why_label"));
    passphrase_input->setObjectName(QStringLiteral("unlock_passphrase_input"));
    accessible::describe(passphrase_input, QStringLiteral("Key passphrase"),
                         QStringLiteral("The passphrase of the private key; Enter reads the "
                                        "password file, Escape cancels"));
    // Key presses go to the field, which has the focus, so the row has to filter them there to see
    // Escape.
    passphrase_input->installEventFilter(this);
    connect(passphrase_input, &QLineEdit::returnPressed, this, [this] {
        // Set before the signal: a slot that calls take() clears it, and setting it afterwards
        // would leave an answer standing with an empty field.
        answered_ = true;
        emit submitted();
    });
    // An explicit hide keeps the row out of sight when its parent is shown, and asking() false
    // until ask().
    hide();
}

bool UnlockRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == passphrase_input && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        emit declined();
        // Escape stops here and goes no further to the field or its parents. The row stays open
        // until its owner calls dismiss().
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void UnlockRow::ask(const QString& why) {
    why_label->setText(why);
    show();
    passphrase_input->setFocus(Qt::OtherFocusReason);
}

void UnlockRow::dismiss() {
    wipe_field();
    answered_ = false;
    hide();
}

bool UnlockRow::has_text() const {
    return !passphrase_input->text().isEmpty();
}

QString UnlockRow::take() {
    QString typed = passphrase_input->text();
    wipe_field();
    answered_ = false;
    return typed;
}

void UnlockRow::wipe_field() {
    // The field's own copy is overwritten before it is let go; undo keeps no copy of it.
    QString shown = passphrase_input->text();
    passphrase_input->setText(QString(shown.size(), QLatin1Char(' ')));
    passphrase_input->clear();
    secrets::wipe(shown);
}
