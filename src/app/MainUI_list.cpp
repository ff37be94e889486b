// The main window's password table: display, clear, filter, search and double-click.
#include "app/MainUI.h"

#include "prompts/Prompts.h"
#include "views/ColumnWidthDialog.h"
#include "views/PasswordTableModel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>

void MainUI::display_password_list(const PasswordList& list) {
    auto* old_model = password_table_model;
    auto* old_proxy = proxy_model;
    password_table_model = new PasswordTableModel(list, this);
    password_table_model->setObjectName(QStringLiteral("password_table_model"));
    proxy_model = new PasswordFilterProxyModel();
    proxy_model->setParent(this);
    proxy_model->status_filter = status_filter_combo->currentData().toString();
    proxy_model->set_search_text(search_input->text());
    proxy_model->setSourceModel(password_table_model);
    password_table->setModel(proxy_model);
    password_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    password_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    set_password_table_column_widths();
    password_table->verticalHeader()->hide();
    delete old_proxy;
    delete old_model;
    log_message(
        QStringLiteral("Password list loading completed, total %1 records").arg(list.size()));
}

void MainUI::clear_password_list() {
    if (!password_table_model)
        return;
    auto* old_model = password_table_model;
    auto* old_proxy = proxy_model;
    password_table_model = new PasswordTableModel(PasswordList(), this);
    password_table_model->setObjectName(QStringLiteral("password_table_model"));
    proxy_model = new PasswordFilterProxyModel();
    proxy_model->setParent(this);
    proxy_model->setSourceModel(password_table_model);
    password_table->setModel(proxy_model);
    delete old_proxy;
    delete old_model;
}

void MainUI::filter_passwords_by_status(int index) {
    Q_UNUSED(index);
    if (proxy_model)
        proxy_model->set_status_filter(status_filter_combo->currentData().toString());
}

void MainUI::search_passwords(const QString& text) {
    if (proxy_model)
        proxy_model->set_search_text(text);
}

void MainUI::on_password_double_clicked(const QModelIndex& index) {
    if (!password_table_model || !proxy_model || !index.isValid())
        return;
    const int row = proxy_model->mapToSource(index).row();
    bool ok = false;
    const int id = password_table_model->get_password_data(row).id.toInt(&ok);
    // The decrypt field holds 1 to 9999: a row beyond it is refused rather than opening
    // another entry.
    if (!ok || id < decrypt_index_input->minimum() || id > decrypt_index_input->maximum()) {
        log_message(QStringLiteral("Entry %1 cannot be opened by double-click").arg(id));
        return;
    }
    decrypt_index_input->setValue(id);
    decrypt_text();
}

void MainUI::set_password_table_column_widths() {
    QHeaderView* header = password_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    const auto percent =
        column_widths::usable(load_column_widths_config()).value_or(column_widths::layout_defaults);
    const auto px = column_widths::pixels(percent, password_table->viewport()->width());
    for (int c = 0; c < 6; ++c)
        password_table->setColumnWidth(c, px[size_t(c)]);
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
