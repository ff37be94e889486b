#include "views/DecryptResultDialog.h"

#include "assets/ImageBase64.h"
#include "assets/Ink.h"
#include "prompts/Accessible.h"
#include "prompts/Prompts.h"
#include "ssh/SshKey.h"
#include "vault/base/Identity.h"
#include "vault/base/Secrets.h"
#include "vault/exchange/OneTimeCode.h"
#include "vault/session/VaultSession.h"
#include "views/KeyFileLoad.h"
#include "views/OneTimeCodeRow.h"
#include "views/OtherProgramsBox.h"
#include "views/SshKeyRow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The fields of the first four rows.
QString DecryptResult::*const row_fields[4] = {&DecryptResult::account, &DecryptResult::password,
                                               &DecryptResult::purpose, &DecryptResult::remark};

bool is_web_address(const QString& text) {
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

// The value cell of a row: shown as it is, but a screen reader never reads out the password
// or a one-time code seed.
QTableWidgetItem* value_item(int row, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    if (row == 1)
        accessible::secret_cell(item, QStringLiteral("Password, not read aloud"));
    else if (const QString shown = otp::without_seeds(text); shown != text)
        accessible::secret_cell(item, shown);
    return item;
}

} // namespace

DecryptResultDialog::DecryptResultDialog(DecryptResult& record, EntryId entry,
                                         VaultSession& vault_session, Prompts& prompt_seam,
                                         QWidget* parent)
    : QDialog(parent), result(record), id(entry), session(&vault_session),
      opened_on(vault_session.current()), prompts(prompt_seam), stored_password(record.password) {
    setWindowTitle(QStringLiteral("Decryption Result"));
    // The designed size, taller for a long remark (the table is as tall as its rows), and the
    // user may make it larger: nothing is cut.
    resize(550, 450);
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    result_table = new QTableWidget(6, 3, this);
    result_table->setHorizontalHeaderLabels(
        {QStringLiteral("Attribute"), QStringLiteral("Value"), QStringLiteral("Action")});
    result_table->verticalHeader()->setVisible(false);
    result_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The value column takes what the attribute names and the buttons leave, and the rows that
    // wrap are fitted again when it changes: no value and no button is cut.
    result_table->setColumnWidth(0, 130);
    result_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    result_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    connect(result_table->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column) {
                if (column == 1)
                    fit_rows();
            });
    result_table->setWordWrap(true);
    result_table->setTextElideMode(Qt::ElideNone);
    result_table->setSelectionMode(QAbstractItemView::SingleSelection);
    result_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    accessible::table_with_controls(result_table);

    const QStringList attributes = {"Account Name", "Account Password", "Account Purpose",
                                    "Remarks",      "Record Time",      "Enabled Status"};
    const QStringList values = {result.account, result.password, result.purpose,
                                result.remark,  result.time,     status_text(result.status)};
    for (int row = 0; row < 4; ++row) {
        result_table->setItem(row, 0, new QTableWidgetItem(attributes[row]));
        result_table->setItem(row, 1, value_item(row, values[row]));
    }
    // No button of the dialog is pressed by Enter: Enter in an edit field only ends the edit.
    auto action = [this](int row, const QString& caption, auto handler) {
        auto* b = new QPushButton(caption, result_table);
        b->setAutoDefault(false);
        // "Copy" and "Open" alone do not say what they act on.
        static const char* const acts_on[] = {"account", "password", "purpose", "remarks"};
        const QString what = QLatin1String(acts_on[row]);
        accessible::describe(
            b, QStringLiteral("%1 %2").arg(caption, what),
            caption == QLatin1String("Copy")
                ? QStringLiteral("Copies the %1 to the clipboard").arg(what)
                : QStringLiteral("Opens the address in the %1 in the web browser").arg(what));
        connect(b, &QPushButton::clicked, this, handler);
        result_table->setCellWidget(row, 2, b);
    };
    action(0, QStringLiteral("Copy"), [this] { copy_account(result.account); });
    action(1, QStringLiteral("Copy"), [this] { copy_password(result.password); });
    for (int row : {2, 3}) {
        const QString value = values[row];
        if (is_web_address(value))
            action(row, QStringLiteral("Open"), [this, value] { open_url(value); });
    }
    for (int row = 4; row < 6; ++row) {
        result_table->setItem(row, 0, new QTableWidgetItem(attributes[row]));
        result_table->setItem(row, 1, new QTableWidgetItem(values[row]));
    }
    result_table->item(5, 1)->setForeground(ink::colour(
        result.status == EntryStatus::Enabled ? ink::Use::EntryEnabled : ink::Use::EntryDisabled));
    if (result.status == EntryStatus::Disabled)
        for (int row = 0; row < 6; ++row)
            for (int col = 0; col < 2; ++col)
                result_table->item(row, col)->setForeground(ink::colour(ink::Use::EntryDisabled));
    // The first four rows fit their contents; time and status keep the standard height.
    fit_rows();
    layout->addWidget(result_table);
    accessible::describe(result_table, QStringLiteral("Entry"),
                         QStringLiteral("The entry's account, password, purpose, remarks, time "
                                        "and status, with their actions"));

    aes_label = new QLabel(QStringLiteral("Encryption Method: %1").arg(result.key_pair), this);
    aes_label->setWordWrap(true);
    layout->addWidget(aes_label);
    add_one_time_code(*layout);
    add_ssh_key(*layout);
    layout->addWidget(new OtherProgramsBox(id, *session, opened_on, this));

    auto* buttons = new QHBoxLayout();
    auto button = [this, buttons](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);
        b->setMinimumHeight(30);
        buttons->addWidget(b);
        return b;
    };
    if (result.status == EntryStatus::Enabled) {
        toggle_enabled_btn = button(QStringLiteral("Disable"));
    } else {
        toggle_enabled_btn = button(QStringLiteral("Enable"));
        delete_btn = button(QStringLiteral("Delete"));
        connect(delete_btn, &QPushButton::clicked, this, &DecryptResultDialog::delete_password);
    }
    connect(toggle_enabled_btn, &QPushButton::clicked, this,
            &DecryptResultDialog::toggle_password_enabled);
    // In the Editor: a key file's text into the password field.
    load_key_btn = key_file_load::button(this, [this](const QString& text) {
        if (auto* edit = qobject_cast<QLineEdit*>(result_table->cellWidget(1, 1))) {
            edit->setText(text);
            on_field_edited(1, text); // the password row
        }
    });
    load_key_btn->setMinimumHeight(30);
    load_key_btn->hide();
    buttons->addWidget(load_key_btn);
    edit_btn = button(QStringLiteral("Editor"));
    connect(edit_btn, &QPushButton::clicked, this, &DecryptResultDialog::toggle_edit_mode);
    layout->addLayout(buttons);
    connect(session, &VaultSession::activity_changed, this, &DecryptResultDialog::update_buttons);
    update_buttons();
    order_tab_stops();
}

DecryptResultDialog::~DecryptResultDialog() {
    secrets::wipe(ssh_passphrase);
}

void DecryptResultDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The value column has its width now.
    fit_rows();
}

void DecryptResultDialog::fit_rows() {
    for (int row = 0; row < 4; ++row)
        result_table->resizeRowToContents(row);
    // Tall enough for every row (up to a screenful): nothing hides below the table's edge.
    int rows_height =
        result_table->horizontalHeader()->sizeHint().height() + 2 * result_table->frameWidth();
    for (int row = 0; row < result_table->rowCount(); ++row)
        rows_height += result_table->rowHeight(row);
    result_table->setMinimumHeight(std::min(rows_height, 600));
}

void DecryptResultDialog::order_tab_stops() {
    // Row by row through the table (edit field, then its button), then the controls below: the
    // edit fields are made after everything else.
    QList<QWidget*> order{result_table};
    for (int row = 0; row < result_table->rowCount(); ++row)
        for (int col : {1, 2})
            if (QWidget* w = result_table->cellWidget(row, col))
                order << w;
    // The one-time code's Copy and the check box for other programs sit between the table
    // and the buttons.
    for (QWidget* b : {static_cast<QWidget*>(code_row ? code_row->copy_btn : nullptr),
                       static_cast<QWidget*>(findChild<OtherProgramsBox*>()),
                       static_cast<QWidget*>(toggle_enabled_btn), static_cast<QWidget*>(delete_btn),
                       static_cast<QWidget*>(load_key_btn), static_cast<QWidget*>(edit_btn)})
        if (b)
            order << b;
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void DecryptResultDialog::add_one_time_code(QVBoxLayout& layout) {
    // An address in the remark or the purpose as the dialog opens; a bare seed is not taken.
    try {
        std::optional<otp::Totp> totp = otp::of_entry(result.purpose, result.remark);
        if (!totp)
            return;
        code_row = new OneTimeCodeRow(
            std::move(*totp), [this](const QString& code) { copy_code(code); }, this);
        layout.addWidget(code_row);
    } catch (const TaskError& e) {
        auto* problem = new QLabel(QStringLiteral("One-Time Code: %1").arg(e.text()), this);
        problem->setWordWrap(true);
        layout.addWidget(problem);
    }
}

void DecryptResultDialog::add_ssh_key(QVBoxLayout& layout) {
    if (!ssh::looks_like_key(stored_password))
        return;
    ssh_row = new SshKeyRow(stored_password, id, *session, opened_on, prompts, this);
    connect(ssh_row, &SshKeyRow::add_wanted, this, &DecryptResultDialog::ssh_add_wanted);
    connect(ssh_row, &SshKeyRow::passphrase_edited, this, [this](const QString& text) {
        if (closing_for_lock || closed || !is_editing || text.isEmpty())
            return;
        ssh_passphrase = text;
        notify_data_modified();
    });
    layout.addWidget(ssh_row);
}

void DecryptResultDialog::copy_code(const QString& code) {
    if (!prompts.copy_text(code)) {
        _simple_notification(
            QStringLiteral("Error copying one-time code, please copy manually..."));
        return;
    }
    prompts.notify(this, QStringLiteral("One-time code copied to clipboard!"));
}

void DecryptResultDialog::update_buttons() {
    const bool idle = session && !session->busy() && opened_on.is_open();
    for (QPushButton* b : {toggle_enabled_btn, delete_btn, edit_btn})
        if (b)
            b->setEnabled(idle);
}

void DecryptResultDialog::copy_account(const QString& text) {
    if (!prompts.copy_text(text)) {
        _simple_notification(QStringLiteral("Error copying account, please copy manually..."));
        return;
    }
    prompts.notify(this, QStringLiteral("Account copied to clipboard!"));
}

void DecryptResultDialog::copy_password(const QString& text) {
    if (!prompts.copy_text(text)) {
        _simple_notification(QStringLiteral("Error copying password, please copy manually..."));
        return;
    }
    prompts.notify(this, QStringLiteral("Password copied to clipboard!"));
}

void DecryptResultDialog::open_url(const QString& url) {
    if (!prompts.open_url(url)) {
        _simple_notification(
            QStringLiteral("Error occurred while opening link: the browser could not be started"));
        return;
    }
    _simple_notification(QStringLiteral("Opening link..."));
}

bool DecryptResultDialog::vault_still_open(const QString& failure) {
    if (session && opened_on.is_open())
        return true;
    _simple_notification(failure);
    return false;
}

void DecryptResultDialog::toggle_password_enabled() {
    if (!vault_still_open(QStringLiteral("failure: no password file is open")))
        return;
    const bool enable = result.status != EntryStatus::Enabled;
    session->set_enabled(opened_on, id, enable);
    close();
}

void DecryptResultDialog::delete_password() {
    if (!vault_still_open(QStringLiteral("failure: no password file is open")))
        return;
    // The question waits for the user; a lock may close the vault meanwhile.
    if (prompts.confirm_deletion(this, id.text()) && session && opened_on.is_open())
        session->remove(opened_on, id);
    close();
}

void DecryptResultDialog::toggle_edit_mode() {
    if (!is_editing) {
        enter_edit_mode();
        edit_btn->setText(QStringLiteral("Save"));
        is_editing = true;
    } else {
        save_edits();
        exit_edit_mode();
        edit_btn->setText(QStringLiteral("Editor"));
        is_editing = false;
    }
}

void DecryptResultDialog::enter_edit_mode() {
    for (int row = 0; row < 4; ++row) {
        auto* edit = new QLineEdit(result.*row_fields[row], result_table);
        edit->setAccessibleName(result_table->item(row, 0)->text());
        // The password shows while it is being edited, and is never read out.
        if (row == 1) {
            edit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
            key_file_load::fit_for_key_files(*edit);
        }
        connect(edit, &QLineEdit::editingFinished, this,
                [this, edit, row] { on_field_edited(row, edit->text()); });
        result_table->setCellWidget(row, 1, edit);
    }
    if (ssh_row)
        ssh_row->set_editing(true);
    load_key_btn->show();
    order_tab_stops();
}

void DecryptResultDialog::exit_edit_mode() {
    if (ssh_row)
        ssh_row->set_editing(false);
    load_key_btn->hide();
    for (int row = 0; row < 4; ++row) {
        result_table->removeCellWidget(row, 1);
        result_table->setItem(row, 1, value_item(row, result.*row_fields[row]));
    }
}

void DecryptResultDialog::on_field_edited(int row, const QString& text) {
    // A lock that is closing the dialog has staged what the fields hold already; a field that
    // loses the focus because its closed dialog goes away (Escape, the close button) finishes
    // no edit: the user threw it away.
    if (closing_for_lock || closed)
        return;
    result.*row_fields[row] = text;
    notify_data_modified();
}

void DecryptResultDialog::notify_data_modified() {
    if (!session || !opened_on.is_open()) {
        _simple_notification(
            QStringLiteral("Modify Status Failed: the password file is no longer open"));
        return;
    }
    session->set_modified(true);
    // Kept with the session until "Save" applies it or the user closes the dialog: a lock
    // that closes it applies it instead of losing it.
    session->stage_edit(opened_on, edit_of_record());
}

EntryEdit DecryptResultDialog::edit_of_record() const {
    const QString& password = result.password;
    return {id,
            result.account,
            result.purpose,
            result.remark,
            password != stored_password ? std::optional<QString>(password) : std::nullopt,
            ssh_passphrase.isEmpty() ? std::nullopt : std::optional<QString>(ssh_passphrase)};
}

void DecryptResultDialog::take_field_texts() {
    for (int row = 0; row < 4; ++row)
        if (auto* edit = qobject_cast<QLineEdit*>(result_table->cellWidget(row, 1)))
            result.*row_fields[row] = edit->text();
    if (ssh_row && ssh_row->passphrase->isEnabled() && !ssh_row->passphrase->text().isEmpty())
        ssh_passphrase = ssh_row->passphrase->text();
}

void DecryptResultDialog::close_for_lock() {
    if (is_editing && session && opened_on.is_open()) {
        take_field_texts();
        session->stage_edit(opened_on, edit_of_record());
    }
    closing_for_lock = true;
    reject();
}

void DecryptResultDialog::done(int code) {
    // The user's own close saves nothing: an edit not saved with "Save" is dropped, and the
    // fields' last word as the window hides is not heard.
    closed = true;
    if (!closing_for_lock && session)
        session->drop_staged_edit(id);
    QDialog::done(code);
}

void DecryptResultDialog::save_edits() {
    try {
        take_field_texts();
        _simple_notification(update_memory_data() ? QStringLiteral("Changes saved successfully")
                                                  : QStringLiteral("Save failed"));
    } catch (const std::exception& e) {
        _simple_notification(
            QStringLiteral("Failed to save edits: %1").arg(QString::fromStdString(e.what())));
    }
}

bool DecryptResultDialog::update_memory_data() {
    if (!session) {
        _simple_notification(QStringLiteral("Failed to get main window reference"));
        return false;
    }
    // The session refuses the edit while a task holds the document, once the vault has ended,
    // and once an earlier entry was deleted (the number names another entry then).
    if (!session->has_document()) {
        _simple_notification(QStringLiteral("Main window is missing memory data"));
        return false;
    }
    const EntryEdit edit = edit_of_record();
    const VaultSession::Outcome outcome = session->edit_entry(opened_on, edit);
    if (!outcome.ok) {
        // The session's text says what failed; a refused re-encryption keeps the old password.
        _simple_notification(outcome.error);
        return false;
    }
    stored_password = result.password;
    if (!ssh_passphrase.isEmpty() && ssh_row)
        ssh_row->passphrase_kept();
    secrets::wipe(ssh_passphrase);
    ssh_passphrase.clear();
    return true;
}

void DecryptResultDialog::_simple_notification(const QString& message) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        auto* tray = new QSystemTrayIcon(assets::icon(), this);
        tray->show();
        tray->showMessage(identity::title_text(), message, QSystemTrayIcon::Information, 1000);
        QTimer::singleShot(500, tray, [tray] {
            tray->hide();
            tray->deleteLater();
        });
        return;
    }
    prompts.message(this, Prompts::Icon::Information, QStringLiteral("Information"), message);
}
