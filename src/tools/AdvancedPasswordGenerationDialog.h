#pragma once

#include "tools/PasswordGenerator.h"

#include <functional>

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

// Makes a batch of 1 to 10 passwords with a chosen class combination and distribution.
class AdvancedPasswordGenerationDialog : public QDialog {
    Q_OBJECT
public:
    // `log` receives the lines for the activity log.
    explicit AdvancedPasswordGenerationDialog(std::function<void(const QString&)> log,
                                              QWidget* parent = nullptr);

    void generate_password();
    void display_passwords();
    void copy_single_password(const QString& password);

    QStringList generated_passwords;
    QTableWidget* result_table = nullptr;
    QSpinBox* count_spinbox = nullptr;
    QSpinBox* length_spinbox = nullptr;
    QComboBox* character_type_combo = nullptr;
    QComboBox* distribution_combo = nullptr;
    QPushButton* generate_btn = nullptr;

private:
    std::function<void(const QString&)> log;
    PasswordGenerator generator;
};
