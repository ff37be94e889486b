#pragma once

#include <QDialog>
#include <QMap>
#include <functional>

class QPushButton;
class QTableWidget;

// Shows one password of the quick generator, copies it, and makes another with the window's
// current length and type.
class GeneratedPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // A fresh record ("password", "type") made with the generator settings shown at the time.
    using Generate = std::function<QMap<QString, QString>()>;
    GeneratedPasswordDialog(QMap<QString, QString>& record, Generate another,
                            QWidget* parent = nullptr);

    void copy_password(const QString& text);
    void regenerate_password();

    QMap<QString, QString>& record;
    QTableWidget* result_table = nullptr;
    QPushButton* copy_btn = nullptr;
    QPushButton* regenerate_btn = nullptr;

private:
    Generate another;
};

// The quick generator for a panel item: item 1 letters and digits, anything else with specials.
QMap<QString, QString> quick_password(int length, int type_item);
