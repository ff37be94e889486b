// The main window's entry panel: what was typed goes to the flows, and the inputs are cleared
// once a flow has taken them; the detail dialog of a decrypted entry.
#include "app/MainUI.h"
#include "app/VaultFlows.h"

#include "prompts/Prompts.h"
#include "views/DecryptResultDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

void MainUI::decrypt_text() {
    flows->decrypt(decrypt_index_input->value());
}

void MainUI::display_decrypt_result(const DecryptResult& result, int index) {
    DecryptResult record = result;
    DecryptResultDialog dialog(record, index, *session, Prompts::of(this), this);
    Prompts::of(this).run_dialog(dialog);
    log_message(
        QStringLiteral("Decryption completed: %1").arg(record.value(QStringLiteral("account"))));
}

QStringList MainUI::typed_entry() const {
    return {account_input->text(), password_input->text(), purpose_input->text(),
            remark_input->text()};
}

void MainUI::add_password() {
    flows->add(typed_entry(), [this] { clear_input_fields(); });
}

void MainUI::add_and_write_password() {
    flows->add_and_write(typed_entry(), [this] { clear_input_fields(); });
}

void MainUI::manage_password() {
    flows->set_enabled(manage_index_input->text(), enable_combo->currentIndex(), [this] {
        manage_index_input->clear();
        enable_combo->setCurrentIndex(0);
    });
}

void MainUI::delete_password() {
    flows->remove(delete_index_input->text(), [this] { delete_index_input->clear(); });
}

void MainUI::load_password_list() {
    flows->reload_list();
}

// setText rather than clear(): clear() keeps what was typed in the field's undo history.
void MainUI::clear_entry_inputs() {
    for (QLineEdit* input : {account_input, password_input, purpose_input, remark_input})
        input->setText(QString());
}

void MainUI::clear_input_fields() {
    clear_entry_inputs();
    log_message(QStringLiteral("Input fields cleared"));
}
