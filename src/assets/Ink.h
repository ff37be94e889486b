#pragma once

#include <QColor>
#include <QString>
#include <QVector>

// The colours the windows set on single widgets, above the theme. Each keeps the colour it was
// designed with wherever that reads on the theme's background; where it does not, a darker or
// lighter shade of the same hue takes its place, so every theme stays legible.
namespace ink {

// What a colour is drawn on: the window background or the background of fields, tables and
// text browsers.
enum class Surface { Window, Field };

enum class Use {
    GuideHeading,
    GuideIndicator,
    GuideLink,
    GuideTip,
    GuideCongratulations,
    AboutHeading,
    AboutText,
    AboutBorder,
    AboutButtonLink,
    AboutSmallLink,
    NoticeText,
    UpdateLink,
    KeyLengthWarning,
    KeyNote,
    ElapsedStatus,
    FailedStatus,
    PathWarning,
    PathText,
    PathTip,
    EntryEnabled,
    EntryDisabled,
    DisabledRow,
    StrengthWeak,
    StrengthFair,
    StrengthGood,
    StrengthStrong,
    StrengthBarEmpty,
    StrengthBarWeak,
    StrengthBarFair,
    StrengthBarGood,
    StrengthBarStrong,
};

struct Tint {
    Use use;
    const char* name;
    QColor designed; // may carry an alpha channel
    Surface surface;
    double minimum; // contrast ratio it needs on its surface
};

// Every colour set on a single widget, with where it is drawn and the contrast it needs:
// 4.5 for text, 3 for large text, bars and focus rings.
const QVector<Tint>& catalogue();
const Tint& tint(Use use);

// WCAG contrast ratio of two opaque colours (1 to 21).
double contrast(const QColor& a, const QColor& b);
// A colour with an alpha channel as it looks over an opaque background.
QColor over(const QColor& colour, const QColor& background);
// `wanted` when it reaches `minimum` against every background; otherwise the shade of its hue
// nearest to it in lightness that does (opaque).
QColor readable(const QColor& wanted, const QVector<QColor>& backgrounds, double minimum);

// The colour for a use on the given window and field backgrounds.
QColor colour(Use use, const QColor& window, const QColor& field);
// The colour for a use on the application's current palette.
QColor colour(Use use);
// The same as a style-sheet colour: #rrggbb, or #aarrggbb when it keeps an alpha channel.
QString css(Use use);

} // namespace ink
