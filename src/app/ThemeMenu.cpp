/*
 * Fills the theme submenu from the catalogue and hands the chosen theme to the engine. apply()
 * sets a theme without a message and has a fallback, while change() reports the outcome and saves
 * the theme only once the engine has taken it. Both invert when the file name starts with
 * "light_", and both refresh the window's own colours after the new sheet is set.
 */
#include "app/ThemeMenu.h"

#include "app/ThemeEngine.h"
#include "prompts/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

ThemeMenu::ThemeMenu(Needs needs_, QObject* parent) : QObject(parent), needs(std::move(needs_)) {}

void ThemeMenu::fill(QMenu* menu) {
    QMenu* theme_menu = menu->addMenu(QStringLiteral("Switch Theme"));
    for (const ThemeInfo& theme : theme_catalogue()) {
        if (!theme.in_menu)
            continue;
        QAction* action = theme_menu->addAction(theme.display_name);
        action->setData(theme.display_name);
        // The action shows the display name, but the switch needs the file name, which is what the
        // engine looks up.
        connect(action, &QAction::triggered, this,
                [this, file = theme.file_name] { change(file); });
    }
}

void ThemeMenu::apply(const QString& theme) {
    // An identifier the engine does not know (a hand-edited settings file) falls back to the
    // default.
    if (!theme_engine::apply_stylesheet(qApp, theme, theme.startsWith(QLatin1String("light_"))))
        theme_engine::apply_stylesheet(qApp, QStringLiteral("dark_blue.xml"), false);
    needs.refresh_colours();
}

void ThemeMenu::change(const QString& theme) {
    if (!theme_engine::apply_stylesheet(qApp, theme, theme.startsWith(QLatin1String("light_")))) {
        const QString text = QStringLiteral("Failed to switch theme: unknown theme %1").arg(theme);
        Prompts::critical(needs.window, QStringLiteral("Error"), text);
        needs.log(text);
        return;
    }
    needs.refresh_colours();
    // Starts as the identifier, so a theme that is not in the catalogue still has a name in the
    // message.
    QString display = theme;
    for (const ThemeInfo& info : theme_catalogue())
        if (info.file_name == theme)
            display = info.display_name;
    const QString text = QStringLiteral("Theme switched to: %1").arg(display);
    needs.log(text);
    needs.show_status(text);
    needs.save(theme);
}
