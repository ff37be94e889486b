/*
 * Measures the contrast of the application's colours in every catalogue theme, first from the
 * palettes and style sheets, then from the pixels of real widgets, and checks how a theme is
 * chosen, stored and found again at start. A theme's file name leads to its palette, light themes
 * pass through invert_secondary(), and the result becomes the style sheet. The sheet set on qApp
 * and the HOME variable belong to the whole process and outlast a test, so a test that depends on
 * either sets it first.
 */
#include "app/MainUI.h"
#include "app/ThemeEngine.h"
#include "assets/Ink.h"
#include "common/ScriptedPrompts.h"
#include "common/TestSupport.h"
#include "common/TestWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace theme_engine;

class TestThemes : public QObject {
    Q_OBJECT
private slots:
    void every_theme_is_legible_data();
    void every_theme_is_legible();
    void fixed_colours_read_in_every_theme_data();
    void fixed_colours_read_in_every_theme();
    // Qt Test finds a test's rows by the name of its _data function, so each test that runs per
    // theme needs one, even if it only passes the call on.
    void control_outlines_stand_out_data() { every_theme_is_legible_data(); }
    void control_outlines_stand_out();
    void switching_and_storing();
    void stored_theme_at_start_data();
    void stored_theme_at_start();
};

void TestThemes::every_theme_is_legible_data() {
    QTest::addColumn<QString>("theme");
    // The rows come from the catalogue, so a theme added there is tested without a change here.
    for (const ThemeInfo& t : theme_catalogue())
        QTest::newRow(qPrintable(t.file_name)) << t.file_name;
}

void TestThemes::every_theme_is_legible() {
    QFETCH(QString, theme);
    const auto p = palette(theme);
    // Stops the test for a name without a palette, before the dereferences below.
    QVERIFY(p);
    const bool light = theme.startsWith("light_");
    const Palette used = light ? invert_secondary(*p) : *p;
    // The window background must be light in exactly the light themes. This catches an inversion
    // that was left out as well as one applied to a dark theme.
    QCOMPARE(used.secondary.lightnessF() > 0.5, light);
    QVERIFY2(contrast(used.secondary_text, used.secondary) >= 7, "body text");
    QVERIFY2(contrast(used.secondary_text, used.secondary_dark) >= 7, "text in fields");
    // Text on buttons and on the accent colour has to reach 4.5:1, a lower bar than the 7:1 for
    // text on windows and in fields.
    QVERIFY2(contrast(used.secondary_text, used.secondary_light) >= 4.5, "text on buttons");
    QVERIFY2(contrast(used.primary_text, used.primary) >= 4.5, "text on the accent colour");
    const QString sheet = style_sheet(used);
    QVERIFY(!sheet.contains('@'));
    for (const char* widget :
         {"QGroupBox", "QPushButton:disabled", "QLineEdit:focus", "QComboBox QAbstractItemView",
          "QHeaderView::section", "QTabBar::tab", "QMenu::item:selected", "QProgressBar::chunk",
          "QScrollBar", "QSplitter::handle", "QMessageBox", "QToolTip"})
        QVERIFY2(sheet.contains(widget), widget);
}

void TestThemes::fixed_colours_read_in_every_theme_data() {
    every_theme_is_legible_data();
}

// Every colour set on a single widget, and the focus ring, reach their contrast on the
// background they are drawn on; a colour that already reads stays as designed, and a mended
// one keeps its hue.
void TestThemes::fixed_colours_read_in_every_theme() {
    QFETCH(QString, theme);
    const bool light = theme.startsWith("light_");
    const Palette used = light ? invert_secondary(*palette(theme)) : *palette(theme);
    const QColor window = used.secondary, field = used.secondary_dark;
    for (const ink::Tint& tint : ink::catalogue()) {
        // Each tint is judged only against the surface it is used on. The same colour could pass
        // on the window and fail in a field.
        const QColor background = tint.surface == ink::Surface::Window ? window : field;
        const QColor drawn = ink::colour(tint.use, window, field);
        // The colour is laid over its background before it is measured, because a translucent
        // colour has no contrast of its own.
        const double ratio = contrast(ink::over(drawn, background), background);
        QVERIFY2(ratio >= tint.minimum,
                 qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                .arg(tint.name, drawn.name(), background.name())
                                .arg(ratio, 0, 'f', 2)));
        // Decides which rule applies: a designed colour that reaches its minimum must come back
        // unchanged, any other may change but keeps its hue within 3 degrees. Greys are left out
        // of the hue check, since Qt gives them the hue -1, which would look far from a hue of
        // 210.
        if (contrast(ink::over(tint.designed, background), background) >= tint.minimum)
            QVERIFY2(drawn == tint.designed, tint.name);
        else if (tint.designed.hslSaturation() > 0 && drawn.hslSaturation() > 0)
            QVERIFY2(std::abs(drawn.hslHue() - tint.designed.hslHue()) <= 3, tint.name);
    }
    const QColor ring = focus_ring(used);
    // One ring colour serves both windows and fields, so it must reach 3:1 on both. If the theme's
    // primary colour already does, it has to be used as it is.
    QVERIFY(contrast(ring, window) >= 3 && contrast(ring, field) >= 3);
    if (contrast(used.primary, window) >= 3 && contrast(used.primary, field) >= 3)
        QCOMPARE(ring, used.primary);
    const QString sheet = style_sheet(used);
    // Compared as literal text: a change in the order of the selectors or in the spacing of the
    // sheet fails here even if the look stays the same.
    QVERIFY(sheet.contains("QLineEdit:focus, QSpinBox:focus, QComboBox:focus, QTextEdit:focus { "
                           "border: 2px solid " +
                           ring.name()));
    QVERIFY(sheet.contains("QPushButton:focus { border: 2px solid " + ring.name()));
    // Later rules win: the ring must not be recoloured by the default button's border.
    QVERIFY(sheet.indexOf("QPushButton:focus") > sheet.indexOf("QPushButton:default"));
    // The same holds for hover: a focused button under the mouse must still show the ring.
    QVERIFY(sheet.indexOf("QPushButton:focus") > sheet.indexOf("QPushButton:hover"));
    QVERIFY(sheet.contains("QProgressBar::chunk { background-color: " + ring.name()));
    // Widgets take the colours from the theme the application shows.
    QVERIFY(apply_stylesheet(qApp, theme, light));
    for (const ink::Tint& tint : ink::catalogue())
        QCOMPARE(ink::colour(tint.use), ink::colour(tint.use, window, field));
}

namespace {

// The most any pixel of the area stands out from the background.
double most_contrast(const QImage& image, const QRect& area, const QColor& background) {
    // 1 is the contrast of a colour with itself, the lowest there is. An empty area therefore
    // gives 1 and fails the callers' 3:1 check.
    double most = 1;
    // QRect's bottom() and right() are the last row and column inside the area, hence <= in both
    // loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, contrast(image.pixelColor(x, y), background));
    return most;
}

} // namespace

// As drawn: an unchecked check box's outline, a spin box's arrows and a scroll bar's handle
// stand out by 3:1 from what they are drawn on, and the theme's report says so too.
void TestThemes::control_outlines_stand_out() {
    QFETCH(QString, theme);
    const bool light = theme.startsWith("light_");
    const Palette used = light ? invert_secondary(*palette(theme)) : *palette(theme);
    QVERIFY(apply_stylesheet(qApp, theme, light));
    // Owns the three controls as their parent, so they go with it even when a failed check returns
    // early.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* check = new QCheckBox(&host);
    check->setFocusPolicy(Qt::NoFocus); // its outline, not the focus ring
    auto* spin = new QSpinBox(&host);
    spin->setRange(0, 100);
    // In the middle of the range both arrows are enabled; at 0 or 100 one of them would be drawn
    // as disabled.
    spin->setValue(50);
    spin->setFixedWidth(120);
    auto* bar = new QScrollBar(Qt::Vertical, &host);
    bar->setRange(0, 100);
    // With a range of 100 and a page of 20 the handle takes about 20/120, a sixth of the groove,
    // so both handle and groove show in the image.
    bar->setPageStep(20);
    bar->setFixedHeight(150);
    for (QWidget* w :
         {static_cast<QWidget*>(check), static_cast<QWidget*>(spin), static_cast<QWidget*>(bar)})
        layout->addWidget(w);
    host.show();
    // The layout and the style must have taken effect before the controls are grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QImage box = check->grab().toImage();
    // The check box has no text, so any pixel that stands out belongs to its outline.
    const double outline = most_contrast(box, box.rect(), used.secondary);
    QVERIFY2(outline >= 3, qPrintable(QStringLiteral("check box %1:1").arg(outline)));
    // The arrows, inside the field's right end and within its border.
    const QImage field = spin->grab().toImage();
    // For an image 120 pixels wide this covers x from 102 to 115 and leaves out 4 pixels at the
    // right and 3 at the top and bottom. The border would otherwise supply the contrast and hide
    // arrows that are too faint.
    const QRect arrows(field.width() - 18, 3, 14, field.height() - 6);
    const double arrow = most_contrast(field, arrows, used.secondary_dark);
    QVERIFY2(arrow >= 3, qPrintable(QStringLiteral("spin box arrows %1:1").arg(arrow)));
    const QImage groove = bar->grab().toImage();
    const double handle = most_contrast(groove, groove.rect(), used.secondary_dark);
    QVERIFY2(handle >= 3, qPrintable(QStringLiteral("scroll bar handle %1:1").arg(handle)));
    // Ties the report to the drawing: each colour it lists must reach 3:1 on every background it
    // names.
    for (const ControlInk& c : control_inks(used))
        for (const QColor& background : c.backgrounds)
            QVERIFY2(contrast(c.drawn, background) >= 3, qPrintable(c.name));
}

void TestThemes::switching_and_storing() {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    MainUI::Options options = test_window_options();
    auto w = std::make_unique<MainUI>(std::move(options));
    // The new home holds no configuration, so the window starts with the default theme.
    QCOMPARE(qApp->styleSheet(), style_sheet(*palette("dark_blue.xml")));
    QAction* light_red = nullptr;
    QStringList captions;
    // Of the menu actions, those that carry data are counted as themes, which keeps the other
    // entries out of the list.
    for (QAction* a : w->menuBar()->findChildren<QAction*>())
        if (a->data().isValid()) {
            captions << a->text();
            if (a->text() == "Light Red Theme")
                light_red = a;
        }
    QCOMPARE(captions.size(), 13);
    // Left out of the menu, yet still accepted from a stored configuration, as the dark amber row
    // further down shows.
    QVERIFY(!captions.contains("Dark Amber Theme"));
    QVERIFY(light_red);
    light_red->trigger();
    QCOMPARE(qApp->styleSheet(), style_sheet(invert_secondary(*palette("light_red.xml"))));
    QVERIFY(part<QTextEdit>(*w, "log_text")
                ->toPlainText()
                .contains("Theme switched to: Light Red Theme"));
    QCOMPARE(part<QLabel>(*w, "status_label")->text(),
             QStringLiteral("Theme switched to: Light Red Theme"));
    // The choice was stored when the action was triggered, not when the window closes.
    QCOMPARE(w->load_theme_config(), QStringLiteral("light_red.xml"));
    w.reset();
    // Empties the sheet left by the first window. Otherwise the last comparison would hold even if
    // the second window applied nothing.
    qApp->setStyleSheet(QString());
    MainUI::Options again = test_window_options();
    MainUI second(std::move(again));
    QCOMPARE(qApp->styleSheet(), style_sheet(invert_secondary(*palette("light_red.xml"))));
}

void TestThemes::stored_theme_at_start_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<bool>("inverted");
    // The config column is the raw content of the file. The last column says whether the expected
    // sheet comes from the inverted palette, as it does for light themes.
    QTest::newRow("light yellow, not in the menu")
        << QByteArray(R"({"theme": "light_yellow.xml"})") << "light_yellow.xml" << true;
    QTest::newRow("dark amber") << QByteArray(R"({"theme": "dark_amber.xml"})") << "dark_amber.xml"
                                << false;
    // A name outside the catalogue falls back to the default theme, as do a value that is not a
    // string and a file that cannot be parsed.
    QTest::newRow("unknown") << QByteArray(R"({"theme": "../../etc/passwd"})") << "dark_blue.xml"
                             << false;
    QTest::newRow("not text") << QByteArray(R"({"theme": 7})") << "dark_blue.xml" << false;
    QTest::newRow("not JSON") << QByteArray("{theme") << "dark_blue.xml" << false;
}

void TestThemes::stored_theme_at_start() {
    QFETCH(QByteArray, config);
    QFETCH(QString, applied);
    QFETCH(bool, inverted);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QDir().mkpath(home.path() + "/.config/tessarin");
    // Written before the window is built, because the stored theme is read during construction.
    // The directory must exist first; mkpath() creates the missing parents too.
    write_file(home.path() + "/.config/tessarin/config.json", config);
    MainUI::Options options = test_window_options();
    MainUI w(std::move(options));
    const Palette p = *palette(applied);
    QCOMPARE(qApp->styleSheet(), style_sheet(inverted ? invert_secondary(p) : p));
}

QTEST_MAIN(TestThemes)
#include "tst_themes.moc"
