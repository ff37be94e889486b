// The About box, shown from the Help menu (its links open the open-source notices).
#include "app/MainUI.h"

#include "guide/AboutDialog.h"
#include "prompts/Prompts.h"

void MainUI::show_about_info() {
    AboutDialog dialog(
        Prompts::of(this), [this](const QString& line) { log_message(line); }, this);
    Prompts::of(this).run_dialog(dialog);
}
