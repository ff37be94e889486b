#pragma once

#include "tools/PasswordHealth.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The password health report: counts on top, then the entries with a weak, reused, old or
// breached password, worst first, each with its number, account, purpose and reasons; never a
// password. A double-click asks for the entry. What the user changes (disabled entries, the
// age limit, a breach list) is announced; whoever runs the checks shows their new report.
class PasswordHealthDialog : public QDialog {
    Q_OBJECT
public:
    struct Choices {
        bool include_disabled = false;
        int old_days = 365;
        QString breach_file; // empty: none
    };

    explicit PasswordHealthDialog(const Choices& start, QWidget* parent = nullptr);

    Choices choices() const { return current; }
    void set_breach_file(const QString& file);
    // While the checks run: the counts line says so and the choices wait.
    void show_running();
    void show_report(const health::Report& report);
    void show_failure(const QString& text);
    // The entry number of a table row; 0 for none.
    int number_at(int row) const;

    QLabel* counts_label = nullptr;
    QTableWidget* findings_table = nullptr;
    QCheckBox* disabled_check = nullptr;
    QSpinBox* old_days_spin = nullptr;
    QPushButton* breach_btn = nullptr;
    QLabel* breach_label = nullptr;
    QPushButton* close_btn = nullptr;

signals:
    void choices_changed(const PasswordHealthDialog::Choices& choices);
    void entry_requested(int number);
    // "Breach List...": the caller picks a file and calls set_breach_file.
    void breach_file_wanted();

private:
    void set_choices_enabled(bool enabled);
    void announce();

    Choices current;
};
