/*
 * Shows one quickly generated password with its type and lets the user copy or replace it. The
 * dialog works on a record map that belongs to the caller: the table is filled from it, the copy
 * button reads it, and regenerate_password overwrites it, so the caller sees the last password
 * made. quick_password produces such a record and also serves when no generator callback was
 * given.
 */
#include "tools/GeneratedPasswordDialog.h"

#include "prompts/Accessible.h"
#include "prompts/Prompts.h"
#include "vault/base/SecureRandom.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

// The keys "password" and "type" are the ones the dialog looks up; with another spelling, value()
// would give an empty string and the cell would stay blank.
QMap<QString, QString> quick_password(int length, int type_item) {
    QMap<QString, QString> record;
    if (type_item == 1) {
        record.insert(QStringLiteral("password"), random_password(length, 0));
        record.insert(QStringLiteral("type"),
                      QStringLiteral("Numbers and letters (upper and lower case)"));
    } else {
        record.insert(QStringLiteral("password"), random_password(length, 1));
        record.insert(QStringLiteral("type"), QStringLiteral("Special Characters"));
    }
    return record;
}

// The record is held by reference, so the caller's map must outlive the dialog.
GeneratedPasswordDialog::GeneratedPasswordDialog(QMap<QString, QString>& generated,
                                                 Generate generate, QWidget* parent)
    : QDialog(parent), record(generated), another(std::move(generate)) {
    setWindowTitle(QStringLiteral("Generated Password"));
    setFixedSize(450, 300);
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    result_table = new QTableWidget(2, 2, this);
    result_table->setHorizontalHeaderLabels({QStringLiteral("Attribute"), QStringLiteral("Value")});
    result_table->verticalHeader()->setVisible(false);
    result_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    accessible::tab_leaves(result_table);
    result_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    result_table->setColumnWidth(0, 120);
    result_table->horizontalHeader()->setStretchLastSection(true);
    result_table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Type")));
    result_table->setItem(0, 1, new QTableWidgetItem(record.value(QStringLiteral("type"))));
    result_table->setItem(1, 0, new QTableWidgetItem(QStringLiteral("Generated")));
    result_table->setItem(1, 1, new QTableWidgetItem(record.value(QStringLiteral("password"))));
    // The item has to be set in the table first, since item(1, 1) returns null for an empty cell.
    accessible::secret_cell(result_table->item(1, 1),
                            QStringLiteral("Password, not read aloud: Copy Password copies it"));
    layout->addWidget(result_table);
    accessible::describe(result_table, QStringLiteral("Generated password"),
                         QStringLiteral("Its type and the password itself"));
    auto* buttons = new QHBoxLayout();
    copy_btn = new QPushButton(QStringLiteral("Copy Password"), this);
    regenerate_btn = new QPushButton(QStringLiteral("Generate Another"), this);
    for (QPushButton* b : {copy_btn, regenerate_btn}) {
        b->setMinimumHeight(30);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // The password is looked up at the moment of the click, so after "Generate Another" the button
    // copies the new one.
    connect(copy_btn, &QPushButton::clicked, this,
            [this] { copy_password(record.value(QStringLiteral("password"))); });
    connect(regenerate_btn, &QPushButton::clicked, this,
            &GeneratedPasswordDialog::regenerate_password);
}

void GeneratedPasswordDialog::copy_password(const QString& text) {
    Prompts& prompts = Prompts::of(this);
    prompts.copy_text(text);
    prompts.notify(this, QStringLiteral("Password copied to clipboard"));
}

void GeneratedPasswordDialog::regenerate_password() {
    QMap<QString, QString> fresh;
    try {
        // Without a callback, the fallback is 16 characters with type item 0, which quick_password
        // treats as the kind with special characters.
        fresh = another ? another() : quick_password(16, 0);
    } catch (const std::exception& e) {
        // The dialog keeps the password it shows.
        Prompts::critical(this, QStringLiteral("Error"),
                          QStringLiteral("Failed to regenerate password: %1")
                              .arg(QString::fromStdString(e.what())));
        return;
    }
    // Assigning through the reference updates the caller's map. The record and both cells change
    // only after generation succeeded, so they always belong together.
    record = fresh;
    result_table->item(0, 1)->setText(fresh.value(QStringLiteral("type")));
    result_table->item(1, 1)->setText(fresh.value(QStringLiteral("password")));
}
