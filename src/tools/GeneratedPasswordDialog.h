#pragma once

#include <QDialog>
#include <QMap>

class QPushButton;
class QTableWidget;
class MainUI;

// Shows one password of the quick generator, copies it, and makes another with the window's
// current length and type.
class GeneratedPasswordDialog : public QDialog {
    Q_OBJECT
public:
    GeneratedPasswordDialog(QMap<QString, QString>& record, MainUI* parent);

    void copy_password(const QString& text);
    void regenerate_password();

    QMap<QString, QString>& record;
    QTableWidget* result_table = nullptr;
    QPushButton* copy_btn = nullptr;
    QPushButton* regenerate_btn = nullptr;

private:
    MainUI* main_window;
};

// The quick generator for a panel item: item 1 letters and digits, anything else with specials.
QMap<QString, QString> quick_password(int length, int type_item);
