#pragma once

#include "vault/base/TaskError.h"

#include <QDialog>
#include <array>
#include <optional>

class QTableWidget;
class QPushButton;

// Column widths of the password table as whole percentages of its width.
namespace column_widths {
inline constexpr std::array<int, 6> layout_defaults = {10, 17, 18, 23, 14, 18};
inline constexpr std::array<int, 6> dialog_start = {10, 15, 20, 25, 10, 20};
inline constexpr int minimum_pixels = 50;
// Stored percentages beyond this size (either sign) are no usable setting.
inline constexpr int largest_percent = 100000;

// The six stored percentages when the setting is usable (a map of exactly six whole numbers
// under "0" to "5" adding up to 100); nothing otherwise.
std::optional<std::array<int, 6>> usable(const std::optional<Json>& setting);
// Pixel widths for a viewport width.
std::array<int, 6> pixels(const std::array<int, 6>& percent, int viewport_width);
// Percentages from cell texts, always adding up to 100 and usable (scaled, ties to even, rest to
// the last). A cell that is no whole number counts its default; whole numbers of any length are
// taken at their exact value. When the scaled values would not be usable, the defaults.
std::array<int, 6> normalised(const std::array<QString, 6>& cells);
Json to_json(const std::array<int, 6>& percent);
} // namespace column_widths

class ColumnWidthDialog : public QDialog {
    Q_OBJECT
public:
    ColumnWidthDialog(const Json& current_widths, QWidget* parent = nullptr);

    void reset_defaults();
    Json get_widths_config() const;

    QTableWidget* width_table = nullptr;
    QPushButton* reset_btn = nullptr;
    QPushButton* ok_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
};
