#pragma once

#include "vault/model/VaultDocument.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QStringList>

// Read-only table over the password list: No., Account, Purpose, Remarks, Enabled, Time.
// Disabled rows ("False") are grey and struck out. The password column is never shown, nor a
// one-time code seed in the purpose or remarks: such an address shows as "[One-time code: …]".
class PasswordTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PasswordTableModel(const PasswordList& data = PasswordList(),
                                QObject* parent = nullptr);

    const QStringList headers;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    PasswordListItem get_password_data(int row) const;

    // One entry changed, was added, or was removed: only its row changes (and, for a removal,
    // the numbers of the rows after it).
    void update_entry(const PasswordListItem& item);
    void append_entry(const PasswordListItem& item);
    void remove_entry(int number);
    EntryStatus get_password_status(int row) const;

    // Lower-cased account, purpose and remarks of a row as shown, made once per list at the
    // first search (showing a list does not wait for them).
    const QString& search_text_of(int row, int column) const;

private:
    // The row of entry `number`: rows are in entry order, so it is row number - 1 unless the
    // list is not the vault's whole list.
    int row_of(int number) const;
    static std::array<QString, 3> lowered_of(const PasswordListItem& item);

    PasswordList items;
    mutable QVector<std::array<QString, 3>> lowered;
};

// Narrows the rows by enabled state and by a case-insensitive search over account, purpose
// and remarks.
class PasswordFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    PasswordFilterProxyModel();

    QString search_text;
    QString status_filter = QStringLiteral("enabled");

    void set_search_text(const QString& text);
    void set_status_filter(const QString& status);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    QString lowered_search;
};
