// The About box and the open-source notices, shown from the Help menu.
#include "app/MainUI.h"

#include "guide/AboutDialog.h"
#include "prompts/Prompts.h"

#include <QUrl>

void MainUI::show_about_info() {
    AboutDialog dialog(
        Prompts::of(this), [this](const QString& line) { log_message(line); }, this);
    Prompts::of(this).run_dialog(dialog);
}

void MainUI::handle_about_link_click(const QUrl& url) {
    AboutDialog dialog(
        Prompts::of(this), [this](const QString& line) { log_message(line); }, this);
    dialog.open(url);
}

void MainUI::show_open_source_info() {
    AboutDialog::show_notices(Prompts::of(this), this);
}
