#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

// The settings of the keyring provider: whether the window offers passwords to other programs,
// what the provider says about the bus (serving, or the name owned by another program), and
// the programs always allowed, which the user may take off the list.
class SecretServiceDialog : public QDialog {
    Q_OBJECT
public:
    SecretServiceDialog(bool on, const QString& status, const QStringList& allowed,
                        QWidget* parent = nullptr);

    bool offered() const;
    QStringList allowed() const;

private:
    QCheckBox* offer_box;
    QListWidget* programs;
    QPushButton* remove_button;
};
