// The main window's actions on single entries: decrypt, add, add and write, enable or disable,
// delete, reload the list, clear the inputs.
#include "app/MainUI.h"
#include "app/VaultFlows.h"

#include "prompts/Prompts.h"
#include "views/DecryptResultDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

bool MainUI::require_document() {
    if (session->document())
        return true;
    Prompts::warning(this, QStringLiteral("Error"),
                     QStringLiteral("Please read the password file first"));
    status_label->setText(QStringLiteral("Error! Please read the password file first"));
    return false;
}

void MainUI::decrypt_text() {
    if (!require_document())
        return;
    session->decrypt(QString::number(decrypt_index_input->value()));
}

void MainUI::display_decrypt_result(const DecryptResult& result, int index) {
    DecryptResult record = result;
    DecryptResultDialog dialog(record, index, *session, Prompts::of(this), this);
    Prompts::of(this).run_dialog(dialog);
    log_message(
        QStringLiteral("Decryption completed: %1").arg(record.value(QStringLiteral("account"))));
}

// The four inputs of a new entry (purpose and remark "---" when empty), or nothing when the
// account or the password is missing (after the warning).
std::optional<QStringList> MainUI::entry_inputs() {
    const QString account = account_input->text();
    const QString password = password_input->text();
    if (account.isEmpty() || password.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Account and password cannot be empty"));
        return std::nullopt;
    }
    const QString purpose =
        purpose_input->text().isEmpty() ? QStringLiteral("---") : purpose_input->text();
    const QString remark =
        remark_input->text().isEmpty() ? QStringLiteral("---") : remark_input->text();
    return QStringList{account, password, purpose, remark};
}

void MainUI::add_password() {
    if (!require_document())
        return;
    const auto inputs = entry_inputs();
    if (!inputs)
        return;
    log_message(QStringLiteral("Starting to add new password..."));
    status_label->setText(QStringLiteral("Adding password..."));
    session->add((*inputs)[0], (*inputs)[1], (*inputs)[2], (*inputs)[3],
                 [this](bool ok) { add_password_finished(ok); });
}

void MainUI::add_password_finished(bool ok) {
    if (ok) {
        status_label->setText(QStringLiteral("Password added successfully"));
        log_message(QStringLiteral("Password added successfully"));
    }
    clear_input_fields();
    load_password_list();
}

void MainUI::add_and_write_password() {
    if (!require_document())
        return;
    if (const auto inputs = entry_inputs())
        flows->add_and_write(*inputs);
}

void MainUI::add_and_write_ended(bool read_back) {
    clear_input_fields();
    if (!read_back) {
        update_file_buttons();
        return;
    }
    update_window_title();
    read_vault_file(false);
}

void MainUI::manage_password() {
    if (!require_document())
        return;
    const QString index = manage_index_input->text();
    if (index.isEmpty() || enable_combo->currentIndex() == 0) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Please enter index and select action"));
        return;
    }
    session->set_enabled(index, enable_combo->currentIndex() == 1, [this] {
        manage_index_input->clear();
        enable_combo->setCurrentIndex(0);
    });
}

void MainUI::delete_password() {
    if (!require_document())
        return;
    const QString index = delete_index_input->text();
    if (index.isEmpty()) {
        Prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Please enter the password index to delete"));
        return;
    }
    if (!Prompts::of(this).confirm_deletion(this, index))
        return;
    session->remove(index, [this] { delete_index_input->clear(); });
}

void MainUI::load_password_list() {
    session->load_list();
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
