/*
 * Fills the Help menu and carries out its entries. Web pages go through open_url(), which reports
 * a failure both in a box and in the log, while the shortcut list and the About box are shown over
 * the window. Boxes, dialogs and the browser are reached through the window's Prompts.
 */
#include "app/HelpMenu.h"

#include "guide/AboutDialog.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"

#include <QAction>
#include <QMenu>

HelpMenu::HelpMenu(QWidget* window_, std::function<void(const QString&)> log_, QObject* parent)
    : QObject(parent), window(window_), log(std::move(log_)) {}

void HelpMenu::fill(QMenu* help_menu, const std::function<void(QMenu*)>& add_update_actions) {
    // With this object as the context, Qt drops the connection when it is destroyed, so the lambda
    // never runs on a dead HelpMenu.
    connect(help_menu->addAction(QStringLiteral("Help Documentation")), &QAction::triggered, this,
            [this] { open_url(config::HELP_URL); });
    connect(help_menu->addAction(QStringLiteral("Keyboard Shortcuts")), &QAction::triggered, this,
            &HelpMenu::show_keyboard_help);
    connect(help_menu->addAction(QStringLiteral("Feedback Suggestions")), &QAction::triggered, this,
            [this] { open_url(config::FEEDBACK_URL); });
    help_menu->addSeparator();
    // Called in the middle of filling because menu entries appear in the order they are added: the
    // update entries land between the separator and About.
    add_update_actions(help_menu);
    connect(help_menu->addAction(QStringLiteral("About")), &QAction::triggered, this,
            &HelpMenu::show_about);
}

void HelpMenu::open_url(const QString& url) {
    // A false result means the page was not opened. The same reason text then goes into the box
    // and the log line, so the two agree.
    if (!Prompts::of(window).open_url(url)) {
        const QString error = QStringLiteral("the default browser could not open %1").arg(url);
        Prompts::critical(window, QStringLiteral("Error"),
                          QStringLiteral("Unable to open help page: %1").arg(error));
        log(QStringLiteral("Failed to open help page: %1").arg(error));
    }
}

// The About box (its links open the open-source notices).
void HelpMenu::show_about() {
    // The dialog is a local object, so run_dialog has to keep control until it is closed.
    AboutDialog dialog(Prompts::of(window), log, window);
    Prompts::of(window).run_dialog(dialog);
}

void HelpMenu::show_keyboard_help() {
    // This text is fixed and not read from the actions: a shortcut changed elsewhere has to be
    // changed here by hand.
    Prompts::information(
        window, QStringLiteral("Keyboard Shortcuts"),
        QStringLiteral(
            "In the whole window:\n"
            "Ctrl+F  go to the search field (Escape there clears it, Down goes into the list)\n"
            "Ctrl+N  type a new entry (the cursor goes to Account)\n"
            "Ctrl+E  edit the selected entry\n"
            "Ctrl+S  save the vault\n"
            "Ctrl+L  lock the vault (also from the window's dialogs)\n"
            "Ctrl+Q  quit (the settings are kept)\n"
            "Ctrl+Shift+Q  logout and exit safely (the settings are deleted)\n"
            "Alt+F, Alt+T, Alt+H  open the File, Tools and Help menus\n"
            "Enter  press the focused button\n\n"
            "At start:\n"
            "The passphrase field below Read takes the key's passphrase; Enter reads, and the "
            "list then has its first entry selected\n\n"
            "In the password list:\n"
            "Enter  open the selected entry\n"
            "Ctrl+C  copy the selected entry's password\n"
            "Ctrl+B  copy the selected entry's account\n"
            "Tab  leave the list for the next control\n\n"
            "In the fields of \"Add Password\":\n"
            "Enter  add the entry\n"
            "Ctrl+Enter  add the entry and write the vault"));
}
