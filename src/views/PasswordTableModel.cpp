/*
 * Serves the password list as a read-only table and narrows it for the search row. The model keeps
 * its own list of entries plus a cache of lower-cased search texts, which is empty until the first
 * search and counts as built while it has as many rows as the list. The edit methods keep both in
 * step, so a single change costs no rebuild. The proxy asks the model for a row's status and
 * cached texts, not for its display data, and runs its filter again whenever the text or status
 * changes.
 */
#include "views/PasswordTableModel.h"

#include "assets/Ink.h"
#include "vault/exchange/OneTimeCode.h"

#include <QColor>
#include <QFont>

namespace {

// "GMT+0800 2024-03-05 14:07:09" shows as "2024-03-05 14:07:09 GMT+0800": a narrow column
// still shows the date and time. Other texts show as they are.
QString time_first(const QString& stored) {
    const int blank = stored.indexOf(QLatin1Char(' '));
    // Only the first blank splits the text, so the blank between date and time stays where it is.
    if (blank < 0 || !stored.startsWith(QLatin1String("GMT")))
        return stored;
    return stored.mid(blank + 1) + QLatin1Char(' ') + stored.left(blank);
}

} // namespace

PasswordTableModel::PasswordTableModel(const PasswordList& data, QObject* parent)
    : QAbstractTableModel(parent),
      headers({QStringLiteral("No."), QStringLiteral("Account"), QStringLiteral("Purpose"),
               QStringLiteral("Remarks"), QStringLiteral("Enabled"), QStringLiteral("Time")}),
      items(data) {}

int PasswordTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : items.size();
}

int PasswordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : headers.size();
}

QVariant PasswordTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items.size())
        return QVariant();
    const PasswordListItem& item = items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return QString::number(item.number);
        case 1:
            return item.account;
        case 2:
            // The seed is taken out here, before a view can get the text, and lowered_of() does
            // the same for searching.
            return otp::without_seeds(item.purpose);
        case 3:
            return otp::without_seeds(item.remark);
        case 4:
            return status_text(item.status);
        case 5:
            return time_first(item.time);
        default:
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        return index.column() == 0 ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        if (item.status == EntryStatus::Disabled)
            return ink::colour(ink::Use::DisabledRow);
        return QVariant();
    case Qt::FontRole:
        if (item.status == EntryStatus::Disabled) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant PasswordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers.size())
        return headers.at(section);
    return QVariant();
}

Qt::ItemFlags PasswordTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

PasswordListItem PasswordTableModel::get_password_data(int row) const {
    // A row outside the list gives a default item instead of failing.
    return row >= 0 && row < items.size() ? items.at(row) : PasswordListItem();
}

EntryStatus PasswordTableModel::get_password_status(int row) const {
    if (row < 0 || row >= items.size())
        return EntryStatus::Enabled;
    return items.at(row).status;
}

// Tries the direct place first: in a whole list entry 5 sits at row 4. In a list holding only
// entries 3 and 7, number 7 is past the size, so the scan finds it at row 1. Gives -1 when no row
// has the number.
int PasswordTableModel::row_of(int number) const {
    if (number >= 1 && number <= items.size() && items.at(number - 1).number == number)
        return number - 1;
    for (int row = 0; row < items.size(); ++row)
        if (items.at(row).number == number)
            return row;
    return -1;
}

void PasswordTableModel::update_entry(const PasswordListItem& item) {
    const int row = row_of(item.number);
    if (row < 0)
        return;
    items[row] = item;
    // Before the first search there is no cache to follow, and the later build reads the new item
    // anyway.
    if (lowered.size() == items.size())
        lowered[row] = lowered_of(item);
    // No roles are named, so views also fetch font and colour again, which a changed status
    // alters.
    emit dataChanged(index(row, 0), index(row, headers.size() - 1));
}

void PasswordTableModel::append_entry(const PasswordListItem& item) {
    // Compared before the list grows, since afterwards the sizes differ by one even with a built
    // cache. An empty list counts as built (0 and 0), so its first entry is cached at once.
    const bool searched = lowered.size() == items.size();
    beginInsertRows(QModelIndex(), items.size(), items.size());
    items.append(item);
    if (searched)
        lowered.append(lowered_of(item));
    endInsertRows();
}

// Removing entry 2 of 1, 2, 3 drops row 1, and the old entry 3 becomes number 2 in that row. The
// cached texts hold no numbers, so renumbering leaves them valid.
void PasswordTableModel::remove_entry(int number) {
    const int row = row_of(number);
    if (row < 0)
        return;
    const bool searched = lowered.size() == items.size();
    beginRemoveRows(QModelIndex(), row, row);
    items.remove(row);
    if (searched)
        lowered.remove(row);
    endRemoveRows();
    // The entries after it move up by one.
    for (int r = row; r < items.size(); ++r)
        if (items.at(r).number > number)
            --items[r].number;
    // Only the number column of the rows that moved up needs painting again.
    if (row < items.size())
        emit dataChanged(index(row, 0), index(items.size() - 1, 0), {Qt::DisplayRole});
}

std::array<QString, 3> PasswordTableModel::lowered_of(const PasswordListItem& item) {
    return {item.account.toLower(), otp::without_seeds(item.purpose).toLower(),
            otp::without_seeds(item.remark).toLower()};
}

const QString& PasswordTableModel::search_text_of(int row, int column) const {
    // Builds all rows at once when the sizes differ. The columns 1 to 3 map to places 0 to 2 of
    // the array; another column makes at() throw.
    if (lowered.size() != items.size()) {
        lowered.clear();
        lowered.reserve(items.size());
        for (const PasswordListItem& item : items)
            lowered.append(lowered_of(item));
    }
    return lowered.at(row).at(size_t(column - 1));
}

PasswordFilterProxyModel::PasswordFilterProxyModel() = default;

void PasswordFilterProxyModel::set_search_text(const QString& text) {
    search_text = text;
    // Lowered once here, so the filter does not do it again for each row.
    lowered_search = text.toLower();
    invalidate(); // a full rebuild: far faster than updating the row mapping for large lists
}

void PasswordFilterProxyModel::set_status_filter(const QString& status) {
    status_filter = status;
    invalidate(); // a full rebuild: far faster than updating the row mapping for large lists
}

bool PasswordFilterProxyModel::filterAcceptsRow(int source_row,
                                                const QModelIndex& source_parent) const {
    Q_UNUSED(source_parent);
    const auto* model = qobject_cast<const PasswordTableModel*>(sourceModel());
    if (!model)
        return true;
    if (!vault_ops::passes_status(model->get_password_status(source_row), status_filter))
        return false;
    // Leaving before search_text_of() keeps the cache unbuilt while nobody searches.
    if (search_text.isEmpty())
        return true;
    for (int column = 1; column <= 3; ++column)
        if (model->search_text_of(source_row, column).contains(lowered_search))
            return true;
    return false;
}
