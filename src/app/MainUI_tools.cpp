// Hooks of the tool, theme, guide and update menus. The features behind them live in their
// own dialogs and modules; until those are wired in, the hooks do nothing visible.
#include "app/MainUI.h"

#include "app/Prompts.h"
#include "app/Settings.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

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

void MainUI::check_password_strength(const QString& password) { Q_UNUSED(password); }
void MainUI::generate_password() {}
void MainUI::generate_random_for_input() {}
void MainUI::advanced_password_generation() {}
void MainUI::generate_rsa_keys() {}
void MainUI::check_for_updates() {}
void MainUI::auto_check_for_updates() {}
void MainUI::show_about_info() {}

void MainUI::apply_theme(const QString& theme) { Q_UNUSED(theme); }

void MainUI::change_theme(const QString& theme) {
    for (const ThemeInfo& info : theme_catalogue()) {
        if (info.file_name != theme)
            continue;
        apply_theme(theme);
        save_theme_config(theme);
        const QString text = QStringLiteral("Theme switched to: %1").arg(info.display_name);
        log_message(text);
        status_label->setText(text);
        return;
    }
}

void MainUI::show_openurl(const QString& url) { Prompts::of(this).open_url(url); }
