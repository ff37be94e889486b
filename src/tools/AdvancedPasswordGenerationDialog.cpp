/*
 * Builds a dialog that generates a batch of passwords from the chosen settings and lists them with
 * one Copy button each. The constructor lays out the controls and makes the first batch at once.
 * generate_password reads the controls, stores the batch in generated_passwords and calls
 * display_passwords, which rebuilds the table from that list. The optional log callback is told of
 * generated batches, failures and copies.
 */
#include "tools/AdvancedPasswordGenerationDialog.h"

#include "prompts/Accessible.h"
#include "prompts/Prompts.h"

#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

AdvancedPasswordGenerationDialog::AdvancedPasswordGenerationDialog(
    std::function<void(const QString&)> log_line, QWidget* parent)
    : QDialog(parent), log(std::move(log_line)) {
    setWindowTitle(QStringLiteral("Advanced Password Generator"));
    setFixedSize(600, 550);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(15, 15, 15, 15);

    auto* results = new QGroupBox(QStringLiteral("Generated Results"), this);
    auto* results_layout = new QVBoxLayout(results);
    results_layout->setContentsMargins(8, 8, 8, 8);
    // Starts without rows; display_passwords adds them.
    result_table = new QTableWidget(0, 3, results);
    result_table->setHorizontalHeaderLabels(
        {QStringLiteral("No."), QStringLiteral("Password"), QStringLiteral("Action")});
    result_table->verticalHeader()->setVisible(false);
    result_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    result_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    result_table->setMinimumHeight(150);
    accessible::table_with_controls(result_table);
    // The number and button columns fit their contents, and the password column takes the width
    // that is left.
    result_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    result_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    result_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    results_layout->addWidget(result_table);
    accessible::describe(result_table, QStringLiteral("Generated passwords"),
                         QStringLiteral("One row per password, each with its Copy button"));
    layout->addWidget(results);

    auto* params = new QGroupBox(QStringLiteral("Generation Parameters"), this);
    auto* grid = new QGridLayout(params);
    grid->setSpacing(8);
    grid->setContentsMargins(10, 10, 10, 10);
    count_spinbox = new QSpinBox(params);
    count_spinbox->setRange(1, 10);
    count_spinbox->setValue(5);
    length_spinbox = new QSpinBox(params);
    // The minimum of 4 equals the largest number of classes offered below, so even the shortest
    // password has room for one character of each class.
    length_spinbox->setRange(4, 128);
    length_spinbox->setValue(16);
    grid->addWidget(new QLabel(QStringLiteral("Password Count:"), params), 0, 0);
    grid->addWidget(count_spinbox, 0, 1);
    // An empty label fills column 2 between the two pairs of controls.
    grid->addWidget(new QLabel(QString(), params), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Password Length:"), params), 0, 3);
    grid->addWidget(length_spinbox, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("characters"), params), 0, 5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    character_type_combo = new QComboBox(params);
    // The first part is shown to the user; the second is stored as item data and must use the
    // names PasswordGenerator::generate_password recognises, since it skips a name it does not
    // know.
    const QList<QPair<QString, QStringList>> types = {
        {"Digits", {"digits"}},
        {"Lowercase Letters", {"lowercase"}},
        {"Uppercase Letters", {"uppercase"}},
        {"Special Characters", {"special"}},
        {"Digits + Lowercase", {"digits", "lowercase"}},
        {"Digits + Letters", {"digits", "lowercase", "uppercase"}},
        {"All Character Types", {"digits", "lowercase", "uppercase", "special"}},
    };
    for (const auto& t : types)
        character_type_combo->addItem(t.first, t.second);
    // Counted from 0, index 6 is "All Character Types"; adding or moving entries above it changes
    // the default.
    character_type_combo->setCurrentIndex(6);
    grid->addWidget(new QLabel(QStringLiteral("Character Type:"), params), 1, 0);
    grid->addWidget(character_type_combo, 1, 1, 1, 5);
    distribution_combo = new QComboBox(params);
    // The second part is the key that generate_password compares; an unknown key makes it throw.
    // The first entry, uniform, is the initial choice, because a combo box selects the first item
    // it is given.
    const QList<QPair<QString, QString>> distributions = {
        {"Uniform Distribution", "uniform"},
        {"Weighted Distribution", "weighted"},
        {"Frequency Distribution", "frequency"},
        {"Security-First Distribution", "security"},
        {"Readability-First Distribution", "readability"},
    };
    for (const auto& d : distributions)
        distribution_combo->addItem(d.first, d.second);
    grid->addWidget(new QLabel(QStringLiteral("Distribution Type:"), params), 2, 0);
    grid->addWidget(distribution_combo, 2, 1, 1, 5);
    layout->addWidget(params);

    generate_btn = new QPushButton(QStringLiteral("Generate Passwords"), this);
    generate_btn->setMinimumHeight(35);
    connect(generate_btn, &QPushButton::clicked, this,
            &AdvancedPasswordGenerationDialog::generate_password);
    layout->addWidget(generate_btn);
    accessible::name_from_labels(this);

    // Must come after the spin boxes, combo boxes and table exist, because it reads and fills
    // them. It also calls log, so the callback has to be usable before the constructor returns.
    generate_password();
}

void AdvancedPasswordGenerationDialog::generate_password() {
    const int count = count_spinbox->value();
    const int length = length_spinbox->value();
    const QStringList types = character_type_combo->currentData().toStringList();
    const QString distribution = distribution_combo->currentData().toString();
    // A combo box without a current item returns an invalid QVariant, which turns into an empty
    // list here.
    if (types.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Please select at least one character type"));
        return;
    }
    try {
        // The batch is collected in a local list, so if any password throws, generated_passwords
        // and the table keep the previous batch.
        QStringList batch;
        for (int i = 0; i < count; ++i)
            batch << generator.generate_password(length, types, distribution);
        generated_passwords = batch;
        display_passwords();
        // The callback may be empty, and calling an empty std::function would throw, here straight
        // into the handler below.
        if (log)
            log(QStringLiteral(
                    "Advanced password generation completed, generated %1 passwords in total")
                    .arg(count));
    } catch (const std::exception& e) {
        const QString error = QString::fromStdString(e.what());
        Prompts::critical(this, QStringLiteral("Error"),
                          QStringLiteral("Password generation failed: %1").arg(error));
        if (log)
            log(QStringLiteral("Advanced password generation failed: %1").arg(error));
    }
}

void AdvancedPasswordGenerationDialog::display_passwords() {
    // Dropping all rows also deletes their items and Copy buttons, so a new batch does not pile up
    // on the old one.
    result_table->setRowCount(0);
    QFont mono(QStringLiteral("Consolas"));
    // The style hint lets Qt choose another fixed-width font where Consolas is not installed.
    mono.setStyleHint(QFont::Monospace);
    for (int i = 0; i < generated_passwords.size(); ++i) {
        const QString password = generated_passwords[i];
        result_table->insertRow(i);
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        number->setTextAlignment(Qt::AlignCenter);
        result_table->setItem(i, 0, number);
        auto* text = new QTableWidgetItem(password);
        text->setFont(mono);
        accessible::secret_cell(text, QStringLiteral("Password %1, not read aloud").arg(i + 1));
        result_table->setItem(i, 1, text);
        auto* copy = new QPushButton(QStringLiteral("Copy"), result_table);
        accessible::describe(copy, QStringLiteral("Copy password %1").arg(i + 1),
                             QStringLiteral("Copies this password to the clipboard"));
        // The lambda holds its own copy of the password, so the button does not depend on
        // generated_passwords or on an index into it.
        connect(copy, &QPushButton::clicked, this,
                [this, password] { copy_single_password(password); });
        result_table->setCellWidget(i, 2, copy);
    }
    // The Copy buttons are made after the controls below the table: Tab still reaches them
    // right after the table.
    QWidget* previous = result_table;
    // Chains each button to the one before it: with three rows the order is table, Copy 1, Copy 2,
    // Copy 3, then the count box.
    for (int i = 0; i < result_table->rowCount(); ++i)
        if (QWidget* copy = result_table->cellWidget(i, 2)) {
            setTabOrder(previous, copy);
            previous = copy;
        }
    // With no rows, previous is still the table, so the count box follows it directly.
    setTabOrder(previous, count_spinbox);
}

void AdvancedPasswordGenerationDialog::copy_single_password(const QString& password) {
    Prompts& prompts = Prompts::of(this);
    prompts.copy_text(password);
    prompts.notify(this, QStringLiteral("Password copied to clipboard"));
    // The log line records only that a copy was made, not the password.
    if (log)
        log(QStringLiteral("Password copied to clipboard"));
}
