// The main window's password list: what it shows, a double-clicked entry and the column widths.
#include "app/EntryPanel.h"
#include "app/MainUI.h"

#include "prompts/Prompts.h"
#include "views/ColumnWidthDialog.h"
#include "views/PasswordListPanel.h"

void MainUI::display_password_list(const PasswordList& list) {
    list_panel->show_list(list);
    entry_panel->set_entry_count(list.size());
    log_message(
        QStringLiteral("Password list loading completed, total %1 records").arg(list.size()));
}

void MainUI::clear_password_list() {
    list_panel->clear_list();
}

void MainUI::clear_search_input() {
    list_panel->clear_search();
}

void MainUI::on_password_double_clicked(const QModelIndex& index) {
    list_panel->open_entry(index);
}

void MainUI::open_entry(int id) {
    // The decrypt field reaches every entry of the list; a row without a number is refused
    // rather than opening another entry.
    if (!entry_panel->choose_decrypt_index(id)) {
        log_message(QStringLiteral("Entry %1 cannot be opened by double-click").arg(id));
        return;
    }
    decrypt_text();
}

void MainUI::set_password_table_column_widths() {
    list_panel->apply_column_widths();
}

void MainUI::set_column_widths() {
    auto stored = load_column_widths_config();
    if (!stored || stored->empty())
        stored = column_widths::to_json(column_widths::dialog_start);
    ColumnWidthDialog dialog(*stored, this);
    if (Prompts::of(this).run_dialog(dialog) != QDialog::Accepted)
        return;
    save_column_widths_config(dialog.get_widths_config());
    set_password_table_column_widths();
    log_message(QStringLiteral("Column width settings saved and applied"));
}
