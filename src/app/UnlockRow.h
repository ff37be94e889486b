#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// The window's own passphrase question, right below "Read": a line saying why and a masked
// field. While a read waits for the private key, the field holds the keyboard, so nothing typed
// ahead lands in another field. Enter answers (submitted), Escape declines (declined).
class UnlockRow : public QWidget {
    Q_OBJECT
public:
    explicit UnlockRow(QWidget* parent);

    // Shows the row saying why, and gives the field the keyboard; what was typed stays.
    void ask(const QString& why);
    // Hides the row and wipes what was typed.
    void dismiss();
    bool asking() const { return !isHidden(); }
    // Enter was pressed in the field since it was last shown or taken.
    bool answered() const { return answered_; }
    bool has_text() const;
    // What was typed, taken out of the field (which is wiped).
    QString take();
    QLineEdit* field() const { return passphrase_input; }

signals:
    void submitted();
    void declined();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wipe_field();

    QLabel* why_label = nullptr;
    QLineEdit* passphrase_input = nullptr;
    bool answered_ = false;
};
