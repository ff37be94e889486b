#pragma once

#include <QColor>
#include <QString>
#include <QVector>
#include <optional>

class QApplication;

struct ThemeInfo {
    QString display_name;
    QString file_name;
    bool in_menu;
};
// The 16 themes the program knows, the menu's 13 first in menu order.
const QVector<ThemeInfo>& theme_catalogue();

// The program's theme engine: each theme is a palette resource (":/themes/<id>"); one style
// sheet template filled from the palette styles every widget. Light themes invert the lightness
// of the secondary colours.
namespace theme_engine {

struct Palette {
    QColor primary;
    QColor primary_light;
    QColor secondary;
    QColor secondary_light;
    QColor secondary_dark;
    QColor primary_text;
    QColor secondary_text;
};

// The palette of a theme identifier such as "dark_blue.xml"; nothing when unknown.
std::optional<Palette> palette(const QString& theme);
// The palette with the lightness of its secondary colours (and their text) inverted.
Palette invert_secondary(const Palette& palette);
QString style_sheet(const Palette& palette);
// Applies a theme to the whole application; false (and nothing changed) when it is unknown.
bool apply_stylesheet(QApplication* app, const QString& theme, bool invert_secondary);

// WCAG contrast ratio of two colours (1 to 21).
double contrast(const QColor& a, const QColor& b);
// The colour of focus rings, progress bars and the selected tab's mark: the main colour, or a
// shade of its hue that stands out from the window and field backgrounds.
QColor focus_ring(const Palette& palette);

} // namespace theme_engine
