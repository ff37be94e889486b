#include "views/ColumnWidthDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace column_widths {

std::optional<std::array<int, 6>> usable(const std::optional<Json>& setting) {
    if (!setting || !setting->is_object() || setting->size() != 6)
        return std::nullopt;
    std::array<int, 6> percent = layout_defaults;
    long long sum = 0;
    for (int c = 0; c < 6; ++c) {
        const auto it = setting->find(std::to_string(c));
        if (it == setting->end())
            continue; // counts 0 in the sum, its default in the layout
        if (!it->is_number_integer())
            return std::nullopt;
        const long long v = it->get<long long>();
        if (v < -100000 || v > 100000)
            return std::nullopt;
        percent[size_t(c)] = int(v);
        sum += v;
    }
    if (sum != 100)
        return std::nullopt;
    return percent;
}

std::array<int, 6> pixels(const std::array<int, 6>& percent, int viewport_width) {
    const long long w = viewport_width - 2;
    std::array<int, 6> out{};
    for (size_t c = 0; c < 6; ++c) {
        const long long product = w * percent[c];
        // Floor division, also for negative products.
        long long px = product / 100;
        if (product % 100 != 0 && product < 0)
            --px;
        out[c] = int(std::max<long long>(px, minimum_pixels));
    }
    return out;
}

std::array<int, 6> normalised(const std::array<QString, 6>& cells) {
    std::array<int, 6> v{};
    long long total = 0;
    for (size_t i = 0; i < 6; ++i) {
        bool ok = false;
        const int n = cells[i].trimmed().toInt(&ok, 10);
        v[i] = ok ? n : layout_defaults[i];
        total += v[i];
    }
    if (total == 100)
        return v;
    if (total <= 0)
        return layout_defaults;
    int sum = 0;
    for (size_t i = 0; i < 6; ++i) {
        v[i] = int(std::nearbyint(double(v[i]) * 100.0 / double(total))); // ties to even
        sum += v[i];
    }
    v[5] += 100 - sum;
    return v;
}

Json to_json(const std::array<int, 6>& percent) {
    Json j = Json::object();
    for (size_t i = 0; i < 6; ++i)
        j[std::to_string(i)] = percent[i];
    return j;
}

} // namespace column_widths

ColumnWidthDialog::ColumnWidthDialog(const Json& current, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Set Column Widths"));
    setModal(true);
    setFixedSize(450, 385);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(15, 15, 15, 15);
    auto* heading =
        new QLabel(QStringLiteral("Adjust Column Width Percentages for Password List"), this);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; margin: 10px;"));
    layout->addWidget(heading);

    width_table = new QTableWidget(6, 2, this);
    width_table->setHorizontalHeaderLabels(
        {QStringLiteral("Column Name"), QStringLiteral("Width Percentage (%)")});
    width_table->verticalHeader()->setVisible(false);
    width_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    width_table->horizontalHeader()->setStretchLastSection(true);
    width_table->setColumnWidth(0, 150);
    const QStringList names = {"No.", "Account", "Purpose", "Remarks", "Enabled", "Time"};
    for (int i = 0; i < 6; ++i) {
        auto* name = new QTableWidgetItem(names[i]);
        name->setFlags(Qt::ItemIsEnabled);
        width_table->setItem(i, 0, name);
        QString value = QString::number(column_widths::layout_defaults[size_t(i)]);
        if (current.is_object()) {
            const auto it = current.find(std::to_string(i));
            if (it != current.end())
                value = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                        : QString::fromStdString(it->dump());
        }
        auto* cell = new QTableWidgetItem(value);
        cell->setTextAlignment(Qt::AlignCenter);
        width_table->setItem(i, 1, cell);
    }
    layout->addWidget(width_table);
    layout->addWidget(new QLabel(
        QStringLiteral("Note: The total of all column width percentages should equal 100%,\n"
                       "otherwise they will be automatically distributed"),
        this));
    auto* buttons = new QHBoxLayout();
    reset_btn = new QPushButton(QStringLiteral("Reset to Default"), this);
    cancel_btn = new QPushButton(QStringLiteral("Cancel"), this);
    ok_btn = new QPushButton(QStringLiteral("OK"), this);
    ok_btn->setDefault(true);
    buttons->addWidget(reset_btn);
    buttons->addStretch();
    buttons->addWidget(cancel_btn);
    buttons->addWidget(ok_btn);
    layout->addLayout(buttons);
    connect(reset_btn, &QPushButton::clicked, this, &ColumnWidthDialog::reset_defaults);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);
}

void ColumnWidthDialog::reset_defaults() {
    for (int i = 0; i < 6; ++i)
        width_table->item(i, 1)->setText(
            QString::number(column_widths::layout_defaults[size_t(i)]));
}

Json ColumnWidthDialog::get_widths_config() const {
    std::array<QString, 6> cells;
    for (int i = 0; i < 6; ++i)
        cells[size_t(i)] = width_table->item(i, 1)->text();
    return column_widths::to_json(column_widths::normalised(cells));
}
