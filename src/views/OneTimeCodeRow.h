#pragma once

#include "vault/exchange/OneTimeCode.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// The current one-time code of an entry, the seconds it stays valid and a "Copy" button; the
// code follows the clock. The seed stays in this row only, and goes with it.
class OneTimeCodeRow : public QWidget {
    Q_OBJECT
public:
    // `copy` puts a code on the clipboard and says so; `clock` gives the seconds since 1970
    // (the system clock when empty).
    OneTimeCodeRow(otp::Totp totp, std::function<void(const QString&)> copy,
                   QWidget* parent = nullptr, std::function<qint64()> clock = {});

    // Shows the code of the clock's present moment.
    void refresh();
    QString code() const { return shown_code; }
    int seconds_left() const { return shown_left; }

    QLabel* code_label = nullptr;
    QLabel* left_label = nullptr;
    QPushButton* copy_btn = nullptr;

private:
    otp::Totp totp;
    std::function<void(const QString&)> copy;
    std::function<qint64()> clock;
    QTimer ticker;
    QString shown_code;
    int shown_left = 0;
};
