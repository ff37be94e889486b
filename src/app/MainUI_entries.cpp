// The main window's entry panel: what was typed goes to the flows, and the inputs are cleared
// once a flow has taken them; the detail dialog of a decrypted entry.
#include "app/EntryPanel.h"
#include "app/MainUI.h"
#include "app/QuickCopy.h"
#include "app/VaultFlows.h"

#include "prompts/Prompts.h"
#include "views/DecryptResultDialog.h"

#include <utility>

void MainUI::decrypt_text() {
    flows->decrypt(entry_panel->decrypt_index());
}

void MainUI::display_decrypt_result(const DecryptResult& result, EntryId id) {
    if (quick_copy && quick_copy->take(result, id))
        return;
    // Said when shown: a lock may close the dialog, and nothing is decrypted after the lock.
    log_message(QStringLiteral("Decryption completed: %1").arg(result.account));
    DecryptResult record = result;
    DecryptResultDialog dialog(record, id, *session, Prompts::of(this), this);
    connect(&dialog, &DecryptResultDialog::ssh_add_wanted, flows, &VaultFlows::add_ssh_key);
    if (std::exchange(entry_to_edit, EntryId()) == id)
        dialog.toggle_edit_mode();
    Prompts::of(this).run_dialog(dialog);
}

void MainUI::add_password() {
    flows->add(entry_panel->typed_entry(), [this] { clear_input_fields(); });
}

void MainUI::add_and_write_password() {
    flows->add_and_write(entry_panel->typed_entry(), [this] { clear_input_fields(); });
}

void MainUI::manage_password() {
    flows->set_enabled(entry_panel->status_index(), entry_panel->status_action(),
                       [this] { entry_panel->clear_status_inputs(); });
}

void MainUI::delete_password() {
    flows->remove(entry_panel->delete_index(), [this] { entry_panel->clear_delete_index(); });
}

void MainUI::load_password_list() {
    flows->reload_list();
}

void MainUI::clear_entry_inputs() {
    entry_panel->clear_entry();
}

void MainUI::clear_input_fields() {
    clear_entry_inputs();
    log_message(QStringLiteral("Input fields cleared"));
}
