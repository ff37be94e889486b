/*
 * Picks colours that stay legible on the current theme. Each use has a designed colour, a surface
 * and a minimum contrast in catalogue(); colour() looks these up, takes the surface's background
 * from the palette and passes them to readable(). That keeps the designed colour if it reads well
 * enough and otherwise shifts its lightness as little as it can. css() gives the result as text
 * for style sheets.
 */
#include "assets/Ink.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace ink {

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white; the channels are made
// linear before they are weighted.
double luminance(const QColor& c) {
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double worst(const QColor& colour, const QVector<QColor>& backgrounds) {
    // 21 is the highest contrast there is, 1.05 / 0.05 for black on white, so any background can
    // only lower it.
    double least = 21;
    for (const QColor& b : backgrounds)
        least = std::min(least, contrast(over(colour, b), b));
    return least;
}

QColor with_lightness(const QColor& c, double lightness) {
    const QColor hsl = c.toHsl();
    // A grey reports hue -1, which is raised to 0; its saturation is 0, so the hue has no effect.
    // The result is opaque.
    return QColor::fromHslF(std::max(0.0, hsl.hslHueF()), hsl.hslSaturationF(), lightness);
}

} // namespace

const QVector<Tint>& catalogue() {
    using S = Surface;
    // Built at the first call and kept, so references to its rows stay valid. The last number is
    // the least contrast allowed: 4.5 for most texts, 3.0 for headings and bars, 1.5 for the
    // border.
    static const QVector<Tint> all = {
        {Use::GuideHeading, "guide heading", QColor(0x4a90e2), S::Window, 3.0},
        {Use::GuideIndicator, "guide step indicator", QColor(0x7f8c8d), S::Window, 4.5},
        {Use::GuideLink, "guide links", QColor(0x4a90e2), S::Window, 4.5},
        {Use::GuideTip, "guide tips", QColor(0x7f8c8d), S::Window, 4.5},
        {Use::GuideCongratulations, "guide congratulations", QColor(0x27ae60), S::Window, 3.0},
        {Use::AboutHeading, "About heading", QColor(0x4a90e2), S::Window, 3.0},
        {Use::AboutText, "About description", QColor(0x7f8c8d), S::Window, 4.5},
        {Use::AboutBorder, "About description border", QColor(0xe9ecef), S::Window, 1.5},
        {Use::AboutButtonLink, "About button links", QColor(0x4a90e2), S::Window, 4.5},
        {Use::AboutSmallLink, "About small links", QColor(0x888888), S::Window, 4.5},
        {Use::NoticeText, "notices text", QColor(0x88, 0x88, 0x88, 0x88), S::Field, 4.5},
        {Use::UpdateLink, "footer update link", QColor(0x52b88a), S::Window, 4.5},
        {Use::KeyLengthWarning, "key length warning", QColor(0xff0000), S::Window, 4.5},
        {Use::KeyNote, "key generation note", QColor(0x888888), S::Window, 4.5},
        {Use::ElapsedStatus, "key generation elapsed time", QColor(0xffa500), S::Window, 4.5},
        {Use::FailedStatus, "key generation failure", QColor(0xff0000), S::Window, 4.5},
        {Use::PathWarning, "path dialog warning", QColor(0xe74c3c), S::Window, 4.5},
        {Use::PathText, "path dialog paths", QColor(0x3498db), S::Window, 4.5},
        {Use::PathTip, "path dialog tip", QColor(0x7f8c8d), S::Window, 4.5},
        {Use::EntryEnabled, "entry status True", QColor(0x00ff00), S::Field, 4.5},
        {Use::EntryDisabled, "disabled entry texts", QColor(0xff0000), S::Field, 4.5},
        {Use::DisabledRow, "disabled table rows", QColor(0x808080), S::Field, 4.5},
        {Use::StrengthWeak, "strength text weak", QColor(0xff0000), S::Window, 4.5},
        {Use::StrengthFair, "strength text fair", QColor(0xffa500), S::Window, 4.5},
        {Use::StrengthGood, "strength text good", QColor(0xffff00), S::Window, 4.5},
        {Use::StrengthStrong, "strength text strong", QColor(0x008000), S::Window, 4.5},
        {Use::StrengthBarEmpty, "strength bar empty", QColor(0xff0000), S::Field, 3.0},
        {Use::StrengthBarWeak, "strength bar weak", QColor(0xff0000), S::Field, 3.0},
        {Use::StrengthBarFair, "strength bar fair", QColor(0xffa500), S::Field, 3.0},
        {Use::StrengthBarGood, "strength bar good", QColor(0xffff00), S::Field, 3.0},
        {Use::StrengthBarStrong, "strength bar strong", QColor(0x008000), S::Field, 3.0},
    };
    return all;
}

const Tint& tint(Use use) {
    const auto& all = catalogue();
    // A new Use needs its row in catalogue() first, because the search result is dereferenced
    // directly.
    return *std::find_if(all.begin(), all.end(), [use](const Tint& s) { return s.use == use; });
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The order of the two colours does not matter, and the 0.05 keeps black from dividing by
    // zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& colour, const QColor& background) {
    const double a = colour.alphaF();
    // Alpha 0x88 is about 0.53, so grey 0x88 over white gives 0.53 * 0.53 + 0.47, about 0.75 per
    // channel. The background counts as opaque.
    return QColor::fromRgbF(colour.redF() * a + background.redF() * (1 - a),
                            colour.greenF() * a + background.greenF() * (1 - a),
                            colour.blueF() * a + background.blueF() * (1 - a));
}

// Grey 0x808080 on white has a contrast of about 3.95. For a minimum of 4.5 its lightness goes
// from 0.50 down to 0.46, four steps, where the contrast is about 4.56.
QColor readable(const QColor& wanted, const QVector<QColor>& backgrounds, double minimum) {
    if (backgrounds.isEmpty() || worst(wanted, backgrounds) >= minimum)
        return wanted;
    // On a single background the search starts from the blended colour the eye sees; several
    // backgrounds have no common blend, so there the alpha is just dropped.
    QColor opaque = backgrounds.size() == 1 ? over(wanted, backgrounds.first()) : wanted;
    opaque.setAlpha(255);
    const double start = opaque.toHsl().lightnessF();
    // Walk away from the start in both directions; the nearest lightness that reads wins.
    for (int step = 1; step <= 100; ++step) {
        // Darker is tried first, so it wins when both directions read at the same distance.
        for (int sign : {-1, 1}) {
            const double lightness = start + sign * step / 100.0;
            // One direction may run out of range while the other still has shades to try, hence no
            // break.
            if (lightness < 0 || lightness > 1)
                continue;
            const QColor shade = with_lightness(opaque, lightness);
            if (worst(shade, backgrounds) >= minimum)
                return shade;
        }
    }
    // No step reached the minimum on all backgrounds, so the better of the two extremes is used,
    // even if it falls short too.
    return worst(Qt::black, backgrounds) > worst(Qt::white, backgrounds) ? QColor(Qt::black)
                                                                         : QColor(Qt::white);
}

QColor colour(Use use, const QColor& window, const QColor& field) {
    const Tint& t = tint(use);
    return readable(t.designed, {t.surface == Surface::Window ? window : field}, t.minimum);
}

QColor colour(Use use) {
    // The palette is read at each call, so after a theme change callers must ask again.
    const QPalette palette = QGuiApplication::palette();
    return colour(use, palette.color(QPalette::Window), palette.color(QPalette::Base));
}

QString css(Use use) {
    const QColor c = colour(use);
    // Alpha is written only when there is some, as #AARRGGBB, the order Qt style sheets read.
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

} // namespace ink
