/*
 * Shows a health report as a table and lets the user change what is checked, without running a
 * check itself. Each change is stored in `current` and sent out whole through choices_changed. The
 * receiver is expected to call show_running(), then show_report() or show_failure(), which unlock
 * the choices again. Opening a row goes through number_at() to entry_requested.
 */
#include "tools/PasswordHealthDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

// The widgets get their start values before the signals are connected at the end, so building the
// dialog announces nothing.
PasswordHealthDialog::PasswordHealthDialog(const Choices& start, QWidget* parent)
    : QDialog(parent), current(start) {
    setWindowTitle(QStringLiteral("Password Health Report"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    counts_label = new QLabel(this);
    counts_label->setWordWrap(true);
    QFont bold = counts_label->font();
    bold.setBold(true);
    counts_label->setFont(bold);
    layout->addWidget(counts_label);

    auto* options = new QHBoxLayout();
    disabled_check = new QCheckBox(QStringLiteral("Include disabled entries"), this);
    disabled_check->setChecked(current.include_disabled);
    options->addWidget(disabled_check);
    options->addSpacing(20);
    auto* old_label = new QLabel(QStringLiteral("Old after"), this);
    options->addWidget(old_label);
    old_days_spin = new QSpinBox(this);
    old_label->setBuddy(old_days_spin);
    old_days_spin->setAccessibleName(QStringLiteral("Old after"));
    old_days_spin->setAccessibleDescription(
        QStringLiteral("A password whose time stamp is older than this many days is old"));
    // The range must come before the value: a spin box stops at 99 by default and would cut 365
    // down to it.
    old_days_spin->setRange(1, 36500);
    old_days_spin->setSuffix(QStringLiteral(" days"));
    old_days_spin->setValue(current.old_days);
    // The value is reported when typing is finished, not at each digit; otherwise typing 180 would
    // announce 1, 18 and 180.
    old_days_spin->setKeyboardTracking(false);
    options->addWidget(old_days_spin);
    options->addStretch(1);
    layout->addLayout(options);

    auto* breach = new QHBoxLayout();
    breach_btn = new QPushButton(QStringLiteral("Breach List..."), this);
    // Buttons in a dialog are auto-default, so Enter in the spin box could press this one.
    breach_btn->setAutoDefault(false);
    breach->addWidget(breach_btn);
    breach_label = new QLabel(this);
    breach_label->setWordWrap(true);
    breach->addWidget(breach_label, 1);
    layout->addLayout(breach);
    // Only fills the label and tooltip here: the file equals the current one, so nothing is
    // announced. The label must exist by now.
    set_breach_file(current.breach_file);

    findings_table = new QTableWidget(0, 4, this);
    findings_table->setHorizontalHeaderLabels({QStringLiteral("Entry"), QStringLiteral("Account"),
                                               QStringLiteral("Purpose"),
                                               QStringLiteral("Reasons")});
    findings_table->verticalHeader()->setVisible(false);
    findings_table->setAccessibleName(QStringLiteral("Findings"));
    findings_table->setAccessibleDescription(
        QStringLiteral("Entries with weak, reused, old or breached passwords, worst first; "
                       "a double-click or Enter opens the entry"));
    // Without this a double-click would start editing the cell as well as open the entry.
    findings_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    findings_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    findings_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Keeps each entry on one line; the full reasons are in the cell's tooltip.
    findings_table->setWordWrap(false);
    findings_table->setColumnWidth(0, 60);
    findings_table->setColumnWidth(1, 150);
    findings_table->setColumnWidth(2, 150);
    findings_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(findings_table, 1);

    auto* hint = new QLabel(
        QStringLiteral("Double-click an entry (or press Enter) to open it. Passwords are "
                       "compared by digest and never shown here."),
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    close_btn = new QPushButton(QStringLiteral("Close"), this);
    close_btn->setMinimumHeight(30);
    buttons->addWidget(close_btn);
    layout->addLayout(buttons);

    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);
    connect(disabled_check, &QCheckBox::toggled, this, [this](bool on) {
        current.include_disabled = on;
        announce();
    });
    connect(old_days_spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int days) {
        current.old_days = days;
        announce();
    });
    // Signal to signal: the dialog changes nothing until set_breach_file() is called with the
    // chosen file.
    connect(breach_btn, &QPushButton::clicked, this, &PasswordHealthDialog::breach_file_wanted);
    connect(findings_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const int number = number_at(row); number > 0)
            emit entry_requested(number);
    });
    // Enter on a row opens its entry too; it never closes the report.
    close_btn->setAutoDefault(false);
    // Return is the main key and Enter the one on the keypad; Qt tells them apart, so both need a
    // shortcut.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // WidgetShortcut limits it to when the table itself has the focus, so Enter in the spin
        // box still belongs to the spin box. The table owns the shortcut.
        auto* open =
            new QShortcut(QKeySequence(key), findings_table, nullptr, nullptr, Qt::WidgetShortcut);
        connect(open, &QShortcut::activated, this, [this] {
            // With no current row, currentRow() is -1; number_at() then gives 0 and nothing is
            // emitted.
            if (const int number = number_at(findings_table->currentRow()); number > 0)
                emit entry_requested(number);
        });
    }
}

void PasswordHealthDialog::announce() {
    emit choices_changed(current);
}

// An empty name means no list. The comparison must precede the assignment, and the announcement
// comes last, when label and `current` already agree. Setting the same file again announces
// nothing, so it starts no needless check.
void PasswordHealthDialog::set_breach_file(const QString& file) {
    const bool changed = file != current.breach_file;
    current.breach_file = file;
    breach_label->setText(file.isEmpty()
                              ? QStringLiteral("No breach list: passwords are not looked up.")
                              : QStringLiteral("Breach list: %1").arg(QFileInfo(file).fileName()));
    breach_label->setToolTip(file);
    if (changed)
        announce();
}

void PasswordHealthDialog::set_choices_enabled(bool enabled) {
    // The casts give the braced list a single element type, which the loop needs.
    for (QWidget* w : {static_cast<QWidget*>(disabled_check), static_cast<QWidget*>(old_days_spin),
                       static_cast<QWidget*>(breach_btn)})
        w->setEnabled(enabled);
}

// The old rows go at once, so results for earlier choices are not taken for the new ones. The
// choices stay locked until show_report() or show_failure() is called; the table and Close are
// left enabled.
void PasswordHealthDialog::show_running() {
    counts_label->setText(QStringLiteral("Checking passwords..."));
    findings_table->setRowCount(0);
    set_choices_enabled(false);
}

// Unlocks the choices so the user can change one and try again. The table is not touched: after
// show_running() it is empty.
void PasswordHealthDialog::show_failure(const QString& text) {
    counts_label->setText(QStringLiteral("The check failed: %1").arg(text));
    set_choices_enabled(true);
}

void PasswordHealthDialog::show_report(const health::Report& report) {
    QString counts = report.summary();
    // With no entry checked, as in an empty vault, an empty table proves nothing, so the praise is
    // left out.
    if (report.findings.empty() && report.checked > 0)
        counts += QStringLiteral(". Nothing to improve.");
    counts_label->setText(counts);
    // Holds back repainting while the cells are filled; it must be switched on again below.
    findings_table->setUpdatesEnabled(false);
    // The rows must exist before setItem(), which ignores a row out of range. Sorting is not
    // enabled in the table, so the rows keep the report's order, worst first.
    findings_table->setRowCount(int(report.findings.size()));
    int row = 0;
    for (const health::Finding& f : report.findings) {
        auto* number = new QTableWidgetItem();
        // Stored as a number in the display role, where number_at() reads it back.
        number->setData(Qt::DisplayRole, f.number);
        findings_table->setItem(row, 0, number);
        findings_table->setItem(row, 1, new QTableWidgetItem(f.account));
        findings_table->setItem(row, 2, new QTableWidgetItem(f.purpose));
        const QString reasons = f.reasons().join(QStringLiteral("; "));
        auto* reasons_item = new QTableWidgetItem(reasons);
        // One reason a line here, while the cell joins them with semicolons and may be cut off.
        reasons_item->setToolTip(f.reasons().join(QLatin1Char('\n')));
        findings_table->setItem(row, 3, reasons_item);
        ++row;
    }
    findings_table->setUpdatesEnabled(true);
    set_choices_enabled(true);
}

// The entry number lives only in column 0, whichever cell was clicked. item() gives null for a row
// that does not exist, -1 included, and this becomes 0, which callers take as no entry.
int PasswordHealthDialog::number_at(int row) const {
    const QTableWidgetItem* item = findings_table->item(row, 0);
    return item ? item->data(Qt::DisplayRole).toInt() : 0;
}
