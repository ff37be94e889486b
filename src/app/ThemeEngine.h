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
// The outline of fields, buttons, check boxes and scroll bar handles, and the arrows of spin
// boxes: the secondary light colour, or a shade of it that stands out from the window and
// field backgrounds.
QColor outline(const Palette& palette);

// A colour that shows a control's outline or state, and the backgrounds it is drawn on (it
// needs 3:1 against each): as the style sheet draws it, and as an earlier sheet drew it.
struct ControlInk {
    QString name;
    QColor before;
    QColor drawn;
    QVector<QColor> backgrounds;
};
QVector<ControlInk> control_inks(const Palette& palette);

} // namespace theme_engine
