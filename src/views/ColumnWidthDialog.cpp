/*
 * Turns six column percentages between three forms: stored JSON, cell texts in a dialog and pixel
 * widths. The dialog fills its cells from the JSON it is given, and its result runs the cell texts
 * through normalised() and to_json(), giving a map that usable() accepts. usable() checks a stored
 * setting, and pixels() turns percentages into widths. The dialog stores nothing itself: its
 * caller fetches the result.
 */
#include "views/ColumnWidthDialog.h"

#include "prompts/Accessible.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <botan/bigint.h>
#include <string>

namespace column_widths {

// All or nothing: one float such as 17.0, one text or one value out of range refuses the whole
// setting.
std::optional<std::array<int, 6>> usable(const std::optional<Json>& setting) {
    if (!setting || !setting->is_object() || setting->size() != 6)
        return std::nullopt;
    // Starts from the defaults so that a column without an entry still has a width. Six entries do
    // not prove that "0" to "5" are all there, as size() counts other keys too.
    std::array<int, 6> percent = layout_defaults;
    long long sum = 0;
    for (int c = 0; c < 6; ++c) {
        const auto it = setting->find(std::to_string(c));
        if (it == setting->end())
            continue; // counts 0 in the sum, its default in the layout
        if (!it->is_number_integer())
            return std::nullopt;
        const long long v = it->get<long long>();
        if (v < -largest_percent || v > largest_percent)
            return std::nullopt;
        percent[size_t(c)] = int(v);
        sum += v;
    }
    if (sum != 100)
        return std::nullopt;
    return percent;
}

// For a viewport of 802, w is 800: 17 percent gives 136 pixels, while 5 percent gives 40 and is
// raised to 50. Raised columns can make the sum wider than the viewport.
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

namespace {

// A cell's whole number at its exact value: blanks around, an optional sign, decimal digits.
std::optional<Botan::BigInt> whole_number(const QString& cell) {
    // Blank text, a lone sign, "12%" and "12.5" all give nothing, and the caller then uses the
    // column's default.
    const QString t = cell.trimmed();
    int i = 0;
    const bool negative = t.startsWith(QLatin1Char('-'));
    if (negative || t.startsWith(QLatin1Char('+')))
        ++i;
    if (i >= t.size())
        return std::nullopt;
    std::string digits;
    for (; i < t.size(); ++i) {
        const ushort c = t[i].unicode();
        // Only ASCII digits pass, so the string handed to BigInt is plain decimal and can't be
        // taken for a "0x" number.
        if (c < '0' || c > '9')
            return std::nullopt;
        digits.push_back(char(c));
    }
    Botan::BigInt value(digits);
    if (negative)
        value.flip_sign();
    return value;
}

// n / d rounded to the nearest whole number, ties to even, for d > 0.
Botan::BigInt rounded_quotient(const Botan::BigInt& n, const Botan::BigInt& d) {
    // Rounds the magnitude and puts the sign back last, so both signs round alike: 250 / 100 gives
    // 2, 350 / 100 gives 4 and -350 / 100 gives -4.
    const Botan::BigInt magnitude = n.abs();
    Botan::BigInt q = magnitude / d;
    const Botan::BigInt twice_rest = (magnitude - q * d) * 2;
    if (twice_rest > d || (twice_rest == d && q.is_odd()))
        q += 1;
    if (n.is_negative())
        q.flip_sign();
    return q;
}

std::optional<int> usable_percent(const Botan::BigInt& v) {
    // The range check must come first: to_u32bit() throws on a number too large for 32 bits.
    if (v.abs() > Botan::BigInt(uint64_t(largest_percent)))
        return std::nullopt;
    const int magnitude = int(v.abs().to_u32bit());
    return v.is_negative() ? -magnitude : magnitude;
}

} // namespace

std::array<int, 6> normalised(const std::array<QString, 6>& cells) {
    // Exact arithmetic: the cells may hold numbers of any length.
    std::array<Botan::BigInt, 6> v;
    Botan::BigInt total = 0;
    for (size_t i = 0; i < 6; ++i) {
        v[i] = whole_number(cells[i]).value_or(Botan::BigInt(uint64_t(layout_defaults[i])));
        total += v[i];
    }
    // Past this point the total is above zero, as rounded_quotient() needs of its divisor. The
    // defaults add up to 100 themselves.
    if (total.is_negative() || total.is_zero())
        return layout_defaults;
    // Six cells of 1 total 6, and each becomes 17 (100 / 6 rounded). A total of exactly 100 leaves
    // the numbers as typed.
    if (total != 100)
        for (size_t i = 0; i < 6; ++i)
            v[i] = rounded_quotient(v[i] * 100, total);
    std::array<int, 6> out{};
    int sum = 0;
    for (size_t i = 0; i < 6; ++i) {
        // A small total can scale cells out of range: 5000 and -4999 with four zeros total 1, so
        // the first becomes 500000 and the defaults are returned.
        const auto percent = usable_percent(v[i]);
        if (!percent)
            return layout_defaults;
        out[i] = *percent;
        sum += *percent;
    }
    // The last column absorbs the rounding: six times 17 is 102, so it drops to 15. That shift can
    // carry it past the limit, hence the second check.
    out[5] += 100 - sum;
    if (out[5] < -largest_percent || out[5] > largest_percent)
        return layout_defaults;
    return out;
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
    accessible::tab_leaves(width_table);
    width_table->horizontalHeader()->setStretchLastSection(true);
    width_table->setColumnWidth(0, 150);
    const QStringList names = {"No.", "Account", "Purpose", "Remarks", "Enabled", "Time"};
    for (int i = 0; i < 6; ++i) {
        auto* name = new QTableWidgetItem(names[i]);
        // Without the editable flag the names stay fixed, although the table's triggers open an
        // editor on any editable cell.
        name->setFlags(Qt::ItemIsEnabled);
        width_table->setItem(i, 0, name);
        QString value = QString::number(column_widths::layout_defaults[size_t(i)]);
        // Shows the setting as stored, without checking it: a text without its quotes, anything
        // else as its JSON text. What is no whole number counts as the default once the result is
        // read.
        if (current.is_object()) {
            const auto it = current.find(std::to_string(i));
            if (it != current.end())
                value = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                        : QString::fromStdString(it->dump());
        }
        auto* cell = new QTableWidgetItem(value);
        cell->setTextAlignment(Qt::AlignCenter);
        // Every row gets an item here, which reset_defaults() and get_widths_config() rely on when
        // they use item(i, 1) unchecked.
        width_table->setItem(i, 1, cell);
    }
    layout->addWidget(width_table);
    accessible::describe(width_table, QStringLiteral("Column widths"),
                         QStringLiteral("One row per column of the password list; type its "
                                        "width in percent"));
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

// Changes the cell texts only, so Cancel still discards a reset.
void ColumnWidthDialog::reset_defaults() {
    for (int i = 0; i < 6; ++i)
        width_table->item(i, 1)->setText(
            QString::number(column_widths::layout_defaults[size_t(i)]));
}

// The result may differ from what the cells show, since the scaled numbers are not written back to
// them.
Json ColumnWidthDialog::get_widths_config() const {
    std::array<QString, 6> cells;
    for (int i = 0; i < 6; ++i)
        cells[size_t(i)] = width_table->item(i, 1)->text();
    return column_widths::to_json(column_widths::normalised(cells));
}
