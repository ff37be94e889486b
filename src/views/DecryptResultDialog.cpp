#include "views/DecryptResultDialog.h"

#include "app/MainUI.h"
#include "app/Prompts.h"
#include "assets/ImageBase64.h"
#include "vault/Identity.h"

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

namespace {

const char* const field_names[4] = {"account", "password", "purpose", "remark"};

bool is_web_address(const QString& text) {
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

} // namespace

DecryptResultDialog::DecryptResultDialog(DecryptResult& record, int sequence, MainUI* parent)
    : QDialog(parent), result(record), index(sequence), main_window(parent),
      stored_password(record.value(QStringLiteral("password"))) {
    setWindowTitle(QStringLiteral("Decryption Result"));
    setFixedSize(550, 450);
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
    result_table->setColumnWidth(0, 130);
    result_table->setColumnWidth(1, 280);
    result_table->horizontalHeader()->setStretchLastSection(true);
    result_table->setWordWrap(true);
    result_table->setTextElideMode(Qt::ElideNone);
    result_table->setSelectionMode(QAbstractItemView::SingleSelection);
    result_table->setSelectionBehavior(QAbstractItemView::SelectItems);

    const QString enabled = result.value(QStringLiteral("enabled"));
    const QStringList attributes = {"Account Name", "Account Password", "Account Purpose",
                                    "Remarks",      "Record Time",      "Enabled Status"};
    const QStringList values = {result.value("account"), result.value("password"),
                                result.value("purpose"), result.value("remark"),
                                result.value("time"),    enabled};
    for (int row = 0; row < 6; ++row) {
        result_table->setItem(row, 0, new QTableWidgetItem(attributes[row]));
        result_table->setItem(row, 1, new QTableWidgetItem(values[row]));
    }
    auto action = [this](int row, const QString& caption, auto handler) {
        auto* b = new QPushButton(caption, result_table);
        connect(b, &QPushButton::clicked, this, handler);
        result_table->setCellWidget(row, 2, b);
    };
    action(0, QStringLiteral("Copy"),
           [this] { copy_account(result.value(QStringLiteral("account"))); });
    action(1, QStringLiteral("Copy"),
           [this] { copy_password(result.value(QStringLiteral("password"))); });
    for (int row : {2, 3}) {
        const QString value = values[row];
        if (is_web_address(value))
            action(row, QStringLiteral("Open"), [this, value] { open_url(value); });
    }
    result_table->resizeRowsToContents();
    result_table->item(5, 1)->setForeground(enabled == QLatin1String("True") ? QColor(Qt::green)
                                                                             : QColor(Qt::red));
    if (enabled == QLatin1String("False"))
        for (int row = 0; row < 6; ++row)
            for (int col = 0; col < 2; ++col)
                result_table->item(row, col)->setForeground(QColor(Qt::red));
    layout->addWidget(result_table);

    aes_label = new QLabel(
        QStringLiteral("Encryption Method: %1").arg(result.value(QStringLiteral("aes_type"))),
        this);
    aes_label->setWordWrap(true);
    layout->addWidget(aes_label);

    auto* buttons = new QHBoxLayout();
    auto button = [this, buttons](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setMinimumHeight(30);
        buttons->addWidget(b);
        return b;
    };
    if (enabled == QLatin1String("True")) {
        toggle_enabled_btn = button(QStringLiteral("Disable"));
    } else {
        toggle_enabled_btn = button(QStringLiteral("Enable"));
        delete_btn = button(QStringLiteral("Delete"));
        connect(delete_btn, &QPushButton::clicked, this, &DecryptResultDialog::delete_password);
    }
    connect(toggle_enabled_btn, &QPushButton::clicked, this,
            &DecryptResultDialog::toggle_password_enabled);
    edit_btn = button(QStringLiteral("Editor"));
    connect(edit_btn, &QPushButton::clicked, this, &DecryptResultDialog::toggle_edit_mode);
    layout->addLayout(buttons);
}

void DecryptResultDialog::copy_account(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        _simple_notification(QStringLiteral("Error copying account, please copy manually..."));
        return;
    }
    clipboard->setText(text);
    _simple_notification(QStringLiteral("Account copied to clipboard!"));
}

void DecryptResultDialog::copy_password(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        _simple_notification(QStringLiteral("Error copying password, please copy manually..."));
        return;
    }
    clipboard->setText(text);
    _simple_notification(QStringLiteral("Password copied to clipboard!"));
}

void DecryptResultDialog::open_url(const QString& url) {
    if (!Prompts::of(this).open_url(url)) {
        _simple_notification(
            QStringLiteral("Error occurred while opening link: the browser could not be started"));
        return;
    }
    _simple_notification(QStringLiteral("Opening link..."));
}

void DecryptResultDialog::toggle_password_enabled() {
    if (main_window) {
        main_window->manage_index_input->setText(QString::number(index));
        main_window->enable_combo->setCurrentIndex(
            result.value(QStringLiteral("enabled")) == QLatin1String("True") ? 2 : 1);
        main_window->manage_password();
    }
    close();
}

void DecryptResultDialog::delete_password() {
    if (main_window) {
        main_window->delete_index_input->setText(QString::number(index));
        main_window->delete_password();
    }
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
        const QString field = QLatin1String(field_names[row]);
        auto* edit = new QLineEdit(result.value(field), result_table);
        connect(edit, &QLineEdit::editingFinished, this,
                [this, edit, field] { on_field_edited(field, edit->text()); });
        result_table->setCellWidget(row, 1, edit);
    }
}

void DecryptResultDialog::exit_edit_mode() {
    for (int row = 0; row < 4; ++row) {
        result_table->removeCellWidget(row, 1);
        result_table->setItem(row, 1,
                              new QTableWidgetItem(result.value(QLatin1String(field_names[row]))));
    }
}

void DecryptResultDialog::on_field_edited(const QString& field, const QString& text) {
    result.insert(field, text);
    notify_data_modified();
}

void DecryptResultDialog::notify_data_modified() {
    if (!main_window)
        return;
    main_window->data_modified = true;
    main_window->update_window_title();
}

void DecryptResultDialog::save_edits() {
    for (int row = 0; row < 4; ++row)
        if (auto* edit = qobject_cast<QLineEdit*>(result_table->cellWidget(row, 1)))
            result.insert(QLatin1String(field_names[row]), edit->text());
    _simple_notification(update_memory_data() ? QStringLiteral("Changes saved successfully")
                                              : QStringLiteral("Save failed"));
}

bool DecryptResultDialog::update_memory_data() {
    if (!main_window) {
        _simple_notification(QStringLiteral("Failed to get main window reference"));
        return false;
    }
    // No task may hold the document while it changes.
    main_window->wait_for_task();
    const VaultDocument& document = main_window->memory_data;
    if (!document) {
        _simple_notification(QStringLiteral("Main window is missing memory data"));
        return false;
    }
    if (!document->is_object() || document->empty()) {
        _simple_notification(QStringLiteral("Main window memory data is empty"));
        return false;
    }
    try {
        Json& doc = *document;
        const bool has_list = doc.contains("cip_list") && doc["cip_list"].is_array();
        const int length = has_list ? int(doc["cip_list"].size()) : 0;
        if (index < 1 || index > length) {
            _simple_notification(QStringLiteral("Invalid password index: %1, list length: %2")
                                     .arg(index)
                                     .arg(length));
            return false;
        }
        Json& entry = doc["cip_list"][size_t(index - 1)];
        if (!entry.is_object())
            throw TaskError(QStringLiteral("the entry is damaged"));
        entry["acc"] = result.value(QStringLiteral("account")).toStdString();
        entry["pur"] = result.value(QStringLiteral("purpose")).toStdString();
        entry["rem"] = result.value(QStringLiteral("remark")).toStdString();
        entry["tim"] = VornikClass::gettime().toStdString();
        bool reencrypted = true;
        const QString password = result.value(QStringLiteral("password"));
        if (password != stored_password) {
            try {
                reencrypt_password(main_window, entry);
            } catch (const std::exception& e) {
                // The entry keeps its previous ciphertext, and the save says so.
                _simple_notification(QStringLiteral("Password re-encryption failed: %1")
                                         .arg(QString::fromStdString(e.what())));
                reencrypted = false;
            }
        }
        main_window->data_modified = true;
        main_window->update_window_title();
        main_window->load_password_list();
        if (!reencrypted)
            return false;
        stored_password = password;
        return true;
    } catch (const std::exception& e) {
        _simple_notification(QStringLiteral("Failed to update memory data: %1")
                                 .arg(QString::fromStdString(e.what())));
        return false;
    }
}

void DecryptResultDialog::reencrypt_password(MainUI* window, Json& entry) {
    QString key = vault_ops::member_text(entry, "cky");
    QString iv = vault_ops::member_text(entry, "civ");
    if (key.isEmpty() || iv.isEmpty())
        std::tie(key, iv) = VornikClass::loadini(*window->memory_data);
    entry["cip"] = Aes::encrypt(key, iv, result.value(QStringLiteral("password"))).toStdString();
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
    Prompts::information(this, QStringLiteral("Information"), message);
}
