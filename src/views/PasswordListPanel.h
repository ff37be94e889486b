#pragma once

#include "vault/model/VaultDocument.h"

#include <QGroupBox>
#include <functional>
#include <optional>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTableView;
class PasswordFilterProxyModel;
class PasswordTableModel;

// The password list of the main window: the search row (text, status filter, "Clear") and the
// table, with the column widths of the settings. Its parts carry object names for lookups.
class PasswordListPanel : public QGroupBox {
    Q_OBJECT
public:
    // Where the stored column widths come from (nothing: the layout's defaults).
    using WidthSource = std::function<std::optional<Json>()>;
    PasswordListPanel(WidthSource widths, QWidget* parent);

    void show_list(const PasswordList& list);
    // An empty list (a closed vault): nothing of the old rows stays in the models.
    void clear_list();
    // One entry changed, was added or removed: the table follows it by row.
    void update_entry(const PasswordListItem& item);
    void append_entry(const PasswordListItem& item);
    void remove_entry(int number);
    int entry_count() const;
    bool has_list() const { return model_ != nullptr; }
    void clear_search();
    void focus_search();
    // The list takes the keyboard with a row chosen (the first one when none was), so Enter,
    // Ctrl+C and Ctrl+B act at once.
    void focus_list();
    // Sets the table's columns from the stored widths and its width now.
    void apply_column_widths();
    // A double-click on a row: entry_opened with the row's entry number (0 when it has none).
    void open_entry(const QModelIndex& index);
    // The row the keys act on: the selected one, else the current one (invalid: none).
    QModelIndex chosen_row() const;
    // The entry number of a row of the table (0 when it has none).
    int entry_number_at(const QModelIndex& index) const { return entry_number(index); }

    // For the window's tab order and shortcuts.
    QLineEdit* search_field() const { return search_input_; }
    QComboBox* status_filter() const { return status_filter_combo_; }
    QPushButton* clear_search_button() const { return clear_search_btn_; }
    QTableView* table() const { return table_; }

signals:
    void entry_opened(int id);
    // Ctrl+C and Ctrl+B in the table: the chosen row's password (decrypted by whoever
    // listens) or its account.
    void password_copy_requested(int id);
    void account_copy_requested(const QString& account);

protected:
    // The table's keys (Enter, Ctrl+C, Ctrl+B) and Down in the search field.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set_models(const PasswordList& list, bool keep_filters);
    bool table_key(const QKeyEvent& key);
    int entry_number(const QModelIndex& index) const;

    WidthSource widths_;
    QLineEdit* search_input_ = nullptr;
    QComboBox* status_filter_combo_ = nullptr;
    QPushButton* clear_search_btn_ = nullptr;
    QTableView* table_ = nullptr;
    PasswordTableModel* model_ = nullptr;
    PasswordFilterProxyModel* proxy_ = nullptr;
};
