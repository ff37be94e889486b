// The tool and theme menus: the features behind them live in their own dialogs and modules
// (ToolDialogs).
#include "app/EntryPanel.h"
#include "app/MainUI.h"
#include "app/UpdateCheckWiring.h"
#include "app/VaultFlows.h"

#include "app/ThemeMenu.h"
#include "app/ToolDialogs.h"
#include "prompts/Prompts.h"

void MainUI::init_tools() {
    ToolDialogs::Needs needs;
    needs.window = this;
    needs.panel = entry_panel;
    needs.log = [this](const QString& line) { log_message(line); };
    needs.carry_generated_keys = [this](const QString& pri, const QString& pub,
                                        const QString& passphrase) {
        flows->carry_generated_keys(pri, pub, passphrase);
    };
    tools = new ToolDialogs(std::move(needs), this);
}

QMap<QString, QString> MainUI::panel_quick_password() {
    return tools->panel_quick_password();
}

bool MainUI::generate_rsa_keys() {
    return tools->generate_rsa_keys();
}

void MainUI::apply_theme(const QString& theme) {
    themes->apply(theme);
}

void MainUI::refresh_fixed_colours() {
    // The window is built once: the colours it set itself follow the new theme's shades.
    if (entry_panel)
        entry_panel->refresh_colours();
    if (update_check)
        update_check->refresh_colours();
}

void MainUI::change_theme(const QString& theme) {
    themes->change(theme);
}
