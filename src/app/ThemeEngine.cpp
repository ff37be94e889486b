/*
 * Reads a theme's XML resource into a palette of seven colours and turns that palette into the
 * look of the whole application. apply_stylesheet() drives the path: palette() loads,
 * invert_secondary() flips the backgrounds and their text when asked to, and style_sheet() fills
 * the template. Shades that a theme file does not hold are worked out from the seven by mixing or
 * by contrast. Nothing is kept between calls but the constant catalogue.
 */
#include "app/ThemeEngine.h"

#include "assets/Ink.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QXmlStreamReader>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that has to be a global
// one. palette() and style_sheet() both call it before they open a resource; calling it again does
// no harm.
static void init_theme_resources() {
    Q_INIT_RESOURCE(themes);
}

// The file name is the identifier palette() takes. The entries marked false are left out of the
// menu but can still be applied by that name. The vector is built on the first call and lives as
// long as the program, so callers may keep the reference.
const QVector<ThemeInfo>& theme_catalogue() {
    static const QVector<ThemeInfo> themes = {
        {"Dark Blue Theme", "dark_blue.xml", true},
        {"Dark Cyan Theme", "dark_cyan.xml", true},
        {"Dark Light Green Theme", "dark_lightgreen.xml", true},
        {"Dark Pink Theme", "dark_pink.xml", true},
        {"Dark Purple Theme", "dark_purple.xml", true},
        {"Dark Red Theme", "dark_red.xml", true},
        {"Dark Yellow Theme", "dark_yellow.xml", true},
        {"Light Blue Theme", "light_blue.xml", true},
        {"Light Cyan Theme", "light_cyan.xml", true},
        {"Light Light Green Theme", "light_lightgreen.xml", true},
        {"Light Pink Theme", "light_pink.xml", true},
        {"Light Purple Theme", "light_purple.xml", true},
        {"Light Red Theme", "light_red.xml", true},
        {"Dark Amber Theme", "dark_amber.xml", false},
        {"Light Amber Theme", "light_amber.xml", false},
        {"Light Yellow Theme", "light_yellow.xml", false},
    };
    return themes;
}

namespace theme_engine {

namespace {

// Qt reports the hue of a grey as -1; 0 takes its place, which changes nothing because a grey has
// no saturation. A lightness of 0.2 becomes 0.8, with hue and saturation kept.
QColor inverted_lightness(const QColor& c) {
    QColor hsl = c.toHsl();
    return QColor::fromHslF(hsl.hslHueF() < 0 ? 0 : hsl.hslHueF(), hsl.hslSaturationF(),
                            1.0 - hsl.lightnessF());
}

// `t` is the share of `b`: 0 gives `a`, 1 gives `b`. With t = 0.55, a channel at 1.0 in `a` and
// 0.0 in `b` comes out at 0.45.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t,
                            a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t);
}

} // namespace

std::optional<Palette> palette(const QString& theme) {
    init_theme_resources();
    // A slash could lead out of the themes folder, and the suffix keeps template.qss, which lies
    // in the same folder, from being read as a palette.
    if (theme.contains(QLatin1Char('/')) || !theme.endsWith(QLatin1String(".xml")))
        return std::nullopt;
    QFile file(QStringLiteral(":/themes/") + theme);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    Palette p;
    int found = 0;
    // atEnd() is also true after a parse error, so a malformed file ends the loop too, and the
    // count below decides.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("color"))
            continue;
        // The attribute has to be read first: readElementText() moves the reader on to the closing
        // tag, where the attributes are gone.
        const QString name = xml.attributes().value(QStringLiteral("name")).toString();
        const QColor colour(xml.readElementText().trimmed());
        QColor* slot = name == QLatin1String("primaryColor")          ? &p.primary
                       : name == QLatin1String("primaryLightColor")   ? &p.primary_light
                       : name == QLatin1String("secondaryColor")      ? &p.secondary
                       : name == QLatin1String("secondaryLightColor") ? &p.secondary_light
                       : name == QLatin1String("secondaryDarkColor")  ? &p.secondary_dark
                       : name == QLatin1String("primaryTextColor")    ? &p.primary_text
                       : name == QLatin1String("secondaryTextColor")  ? &p.secondary_text
                                                                      : nullptr;
        if (slot && colour.isValid()) {
            *slot = colour;
            ++found;
        }
    }
    // One for each field of Palette. A file with six valid colours is refused, and so is one with
    // eight.
    if (found != 7)
        return std::nullopt;
    return p;
}

// Starts from a copy, so the three primary colours pass through unchanged. The text is inverted
// together with its backgrounds to keep them apart: lightness 1.0 on 0.2 becomes 0.0 on 0.8.
Palette invert_secondary(const Palette& p) {
    Palette out = p;
    out.secondary = inverted_lightness(p.secondary);
    // The light variant stays the one further from the text colour, the dark one nearer to it.
    out.secondary_light = inverted_lightness(p.secondary_light);
    out.secondary_dark = inverted_lightness(p.secondary_dark);
    out.secondary_text = inverted_lightness(p.secondary_text);
    return out;
}

// Takes the palette as it is, so a light theme must have been inverted before. The result is empty
// when the template cannot be opened.
QString style_sheet(const Palette& p) {
    init_theme_resources();
    QFile file(QStringLiteral(":/themes/template.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString sheet = QString::fromUtf8(file.readAll());
    const QColor disabled = mix(p.secondary_text, p.secondary, 0.55);
    // Accent text (group titles) keeps the primary hue but stays readable on the background.
    QColor accent = p.primary;
    // Each step covers 15% of the way left to the text colour, until the contrast reaches 4.5. The
    // limit ends the loop for a palette whose text colour does not reach 4.5 either; after 20
    // steps only about 4% of the primary colour is left (0.85 to the 20th).
    for (int i = 0; i < 20 && contrast(accent, p.secondary) < 4.5; ++i)
        accent = mix(accent, p.secondary_text, 0.15);
    const QList<QPair<QString, QColor>> values = {
        {"@primary_light@", p.primary_light},
        {"@primary_text@", p.primary_text},
        {"@primary@", p.primary},
        {"@secondary_light@", p.secondary_light},
        {"@secondary_dark@", p.secondary_dark},
        {"@secondary@", p.secondary},
        {"@disabled_text@", disabled},
        {"@text@", p.secondary_text},
        {"@accent_text@", accent},
        {"@ring@", focus_ring(p)},
        {"@outline@", outline(p)},
    };
    // The @ at both ends keeps "@primary@" from matching inside "@primary_light@", so the order of
    // the list does not matter. name() gives #rrggbb, which holds no @ that a later round could
    // replace.
    for (const auto& v : values)
        sheet.replace(v.first, v.second.name());
    return sheet;
}

bool apply_stylesheet(QApplication* app, const QString& theme, bool invert) {
    const auto p = palette(theme);
    if (!p || !app)
        return false;
    const Palette used = invert ? invert_secondary(*p) : *p;
    // Placeholder texts come from the palette, not the style sheet: dim them so that they do
    // not read as typed text.
    QPalette pal = app->palette();
    // Without a colour group, setColor() sets the active, inactive and disabled groups alike.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, used.secondary_text);
    pal.setColor(QPalette::Base, used.secondary_dark);
    pal.setColor(QPalette::Window, used.secondary);
    pal.setColor(QPalette::Button, used.secondary_light);
    // Halfway between the text and secondary_dark, the colour given to Base above.
    pal.setColor(QPalette::PlaceholderText, mix(used.secondary_text, used.secondary_dark, 0.5));
    app->setPalette(pal);
    app->setStyleSheet(style_sheet(used));
    return true;
}

double contrast(const QColor& a, const QColor& b) {
    return ink::contrast(a, b);
}

QColor focus_ring(const Palette& p) {
    // Drawn between the window and the field backgrounds: it has to stand out from both.
    return ink::readable(p.primary, {p.secondary, p.secondary_dark}, 3.0);
}

QColor outline(const Palette& p) {
    // A little above 3:1, so that a pixel rounded on the way to the screen still reaches it.
    return ink::readable(p.secondary_light, {p.secondary, p.secondary_dark}, 3.2);
}

// Takes the drawn colours from outline() and focus_ring(), which style_sheet() uses as well, so a
// change to either shows up here too. A light theme's palette has to be inverted before it is
// passed in.
QVector<ControlInk> control_inks(const Palette& p) {
    const QVector<QColor> both = {p.secondary, p.secondary_dark};
    const QColor line = outline(p);
    return {
        {QStringLiteral("field and button outline"), p.secondary_light, line, both},
        {QStringLiteral("check box outline"), p.secondary_light, line, both},
        // Before: the style's own check mark in the text colour.
        {QStringLiteral("check box checked"), p.secondary_text, focus_ring(p), {p.secondary_dark}},
        // Without arrows of their own the spin boxes showed none: the field itself.
        {QStringLiteral("spin box arrows"), p.secondary_dark, line, {p.secondary_dark}},
        {QStringLiteral("scroll bar handle"), p.secondary_light, line, {p.secondary_dark}},
    };
}

} // namespace theme_engine
