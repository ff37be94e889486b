// Prints, for every theme, the worst contrast among the colours set on single widgets, the
// focus ring and the outlines and state marks of the controls: as designed (or as an earlier
// style sheet drew them), and as drawn after the theme's shades are chosen. Not part of the
// program: `cmake --build build --target contrast_report && build/tests/contrast_report [THEME]`;
// with a theme identifier it lists every colour of that theme.
#include "app/MainUI.h"
#include "app/ThemeEngine.h"
#include "assets/Ink.h"

#include <QGuiApplication>
#include <cstdio>

using namespace theme_engine;

namespace {

// The colour furthest below (or least above) the contrast it needs.
struct Worst {
    double ratio = 99;
    double needed = 1;
    QString what;
    void take(double r, double minimum, const QString& name) {
        if (r / minimum < ratio / needed) {
            ratio = r;
            needed = minimum;
            what = name;
        }
    }
    QString text() const {
        return QStringLiteral("%1:1 %2 (needs %3)").arg(ratio, 0, 'f', 2).arg(what).arg(needed);
    }
};

// The contrast of a colour with the least distinct of its backgrounds.
double least_contrast(const QColor& colour, const QVector<QColor>& backgrounds) {
    double least = 21;
    for (const QColor& b : backgrounds)
        least = std::min(least, contrast(colour, b));
    return least;
}

} // namespace

// Every colour of one theme, as designed and as drawn, and the focus ring.
int one_theme(const QString& theme) {
    const bool light = theme.startsWith(QLatin1String("light_"));
    const auto p0 = palette(theme);
    if (!p0)
        return 1;
    const Palette p = light ? invert_secondary(*p0) : *p0;
    std::printf("| %s | Designed | Drawn | Needs |\n|---|---|---|---|\n", qPrintable(theme));
    for (const ink::Tint& t : ink::catalogue()) {
        const QColor bg = t.surface == ink::Surface::Window ? p.secondary : p.secondary_dark;
        const QColor drawn = ink::colour(t.use, p.secondary, p.secondary_dark);
        std::printf("| %s | %s %.2f:1 | %s %.2f:1 | %.1f |\n", t.name,
                    qPrintable(t.designed.name(QColor::HexArgb)),
                    contrast(ink::over(t.designed, bg), bg), qPrintable(drawn.name()),
                    contrast(ink::over(drawn, bg), bg), t.minimum);
    }
    const QColor ring = focus_ring(p);
    std::printf("| focus ring and bars | %s %.2f:1 | %s %.2f:1 | 3.0 |\n",
                qPrintable(p.primary.name()),
                std::min(contrast(p.primary, p.secondary), contrast(p.primary, p.secondary_dark)),
                qPrintable(ring.name()),
                std::min(contrast(ring, p.secondary), contrast(ring, p.secondary_dark)));
    for (const ControlInk& c : control_inks(p))
        std::printf("| %s | %s %.2f:1 | %s %.2f:1 | 3.0 |\n", qPrintable(c.name),
                    qPrintable(c.before.name()), least_contrast(c.before, c.backgrounds),
                    qPrintable(c.drawn.name()), least_contrast(c.drawn, c.backgrounds));
    return 0;
}

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc > 1)
        return one_theme(QString::fromLocal8Bit(argv[1]));
    std::printf("| Theme | Worst before | Worst after |\n|---|---|---|\n");
    for (const ThemeInfo& t : theme_catalogue()) {
        const bool light = t.file_name.startsWith(QLatin1String("light_"));
        const Palette p = light ? invert_secondary(*palette(t.file_name)) : *palette(t.file_name);
        Worst before, after;
        for (const ink::Tint& s : ink::catalogue()) {
            const QColor bg = s.surface == ink::Surface::Window ? p.secondary : p.secondary_dark;
            const QColor drawn = ink::colour(s.use, p.secondary, p.secondary_dark);
            before.take(contrast(ink::over(s.designed, bg), bg), s.minimum,
                        QString::fromLatin1(s.name));
            after.take(contrast(ink::over(drawn, bg), bg), s.minimum, QString::fromLatin1(s.name));
        }
        const QColor ring = focus_ring(p);
        before.take(
            std::min(contrast(p.primary, p.secondary), contrast(p.primary, p.secondary_dark)), 3,
            QStringLiteral("focus ring and bars"));
        after.take(std::min(contrast(ring, p.secondary), contrast(ring, p.secondary_dark)), 3,
                   QStringLiteral("focus ring and bars"));
        for (const ControlInk& c : control_inks(p)) {
            before.take(least_contrast(c.before, c.backgrounds), 3, c.name);
            after.take(least_contrast(c.drawn, c.backgrounds), 3, c.name);
        }
        std::printf("| %s | %s | %s |\n", qPrintable(t.display_name), qPrintable(before.text()),
                    qPrintable(after.text()));
    }
    return 0;
}
