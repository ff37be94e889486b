// Tables whose cells hold buttons and fields, as a screen reader meets them: the toolkit's own
// table presents cells only, so a control placed in a cell is nowhere in the accessible tree.
// Here the table presents its cells in the toolkit's order (the column headers first, each row
// led by its row header) with the control of a cell in that cell's place.
#include "prompts/Accessible.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QTableWidget>

namespace {

// Dynamic property that marks a table as opted in; table_factory looks for it, so other tables
// keep the toolkit's interface.
const char* const controls_property = "tessarin_controls_in_cells";

// One cell, header or corner of such a table (row -1: the column headers; column -1: the row
// headers).
class TableCell : public QAccessibleInterface {
public:
    TableCell(QTableWidget* owner, int at_row, int at_column)
        : table(owner), row(at_row), column(at_column) {}

    // The interface can outlive its table or its row, so both are checked before the model is
    // read. Only upper bounds are tested, because -1 is a legal header position.
    bool isValid() const override {
        return table && row < table->rowCount() && column < table->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table ? table->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(table.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return QString();
        const QAbstractItemModel* model = table->model();
        if (row < 0 || column < 0) {
            // Headers answer with a name only, and the corner with nothing.
            if (t != QAccessible::Name || (row < 0 && column < 0))
                return QString();
            return row < 0 ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                           : model->headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
        }
        const QModelIndex index = model->index(row, column);
        switch (t) {
        case QAccessible::Name: {
            // The spoken text wins over the displayed one; this is what lets secret_cell replace
            // what is read out.
            const QString spoken = index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? index.data(Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description:
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return QString();
        }
    }

    QRect rect() const override {
        if (!isValid())
            return QRect();
        if (row >= 0 && column >= 0) {
            // visualRect gives viewport coordinates, while accessibility clients expect screen
            // coordinates, hence the shift.
            const QRect r = table->visualRect(table->model()->index(row, column));
            return r.translated(table->viewport()->mapToGlobal(QPoint(0, 0)));
        }
        if (row < 0 && column < 0)
            return QRect();
        const QHeaderView* header = row < 0 ? table->horizontalHeader() : table->verticalHeader();
        const int section = row < 0 ? column : row;
        // A section's position already takes scrolling into account. A column header spans the
        // header's full height and a row header its full width.
        const QRect r = row < 0 ? QRect(header->sectionViewportPosition(section), 0,
                                        header->sectionSize(section), header->height())
                                : QRect(0, header->sectionViewportPosition(section),
                                        header->width(), header->sectionSize(section));
        return r.translated(header->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override {
        if (row < 0)
            return QAccessible::ColumnHeader;
        return column < 0 ? QAccessible::RowHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid())
            return s;
        // The corner counts as hidden in every case, the other headers only when their header view
        // is hidden.
        const bool hidden_header =
            (row < 0 && (column < 0 || table->horizontalHeader()->isHidden())) ||
            (column < 0 && table->verticalHeader()->isHidden());
        const QRect shown = rect();
        // The headers lie outside the viewport, so the viewport is united with the whole table's
        // area before the overlap is tested. A cell scrolled out of both is reported as invisible,
        // though it stays in the tree.
        if (hidden_header || !table->isVisible() || shown.isEmpty() ||
            !QRect(table->viewport()->mapToGlobal(QPoint(0, 0)), table->viewport()->size())
                 .united(QRect(table->mapToGlobal(QPoint(0, 0)), table->size()))
                 .intersects(shown)) {
            s.invisible = true;
        }
        if (row < 0 || column < 0)
            return s;
        const QModelIndex index = table->model()->index(row, column);
        s.readOnly = !(index.flags() & Qt::ItemIsEditable);
        s.selectable = (index.flags() & Qt::ItemIsSelectable) != 0;
        s.selected = table->selectionModel() && table->selectionModel()->isSelected(index);
        s.focusable = table->focusPolicy() != Qt::NoFocus;
        s.focused = table->hasFocus() && table->currentIndex() == index;
        return s;
    }

    // Becomes null by itself when the table is destroyed, which isValid() relies on.
    const QPointer<QTableWidget> table;
    const int row;
    const int column;
};

// The table itself: its children are its cells, a control standing in for the cell it sits in.
class TableWithControls : public QAccessibleWidget {
public:
    explicit TableWithControls(QTableWidget* table)
        : QAccessibleWidget(table, QAccessible::Table) {}
    // The cells were registered with QAccessible, which holds them by id, so they are released
    // through it and not with a plain delete.
    ~TableWithControls() override {
        for (QAccessible::Id id : qAsConst(cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTableWidget* table() const { return static_cast<QTableWidget*>(widget()); }
    // Columns with the row header's.
    int width() const { return table()->columnCount() + 1; }

    // One row is added for the column headers: 3 rows and 2 columns give (3 + 1) * 3 = 12
    // children.
    int childCount() const override { return (table()->rowCount() + 1) * width(); }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Children are numbered row by row, starting from the corner at 0. With 2 columns the
        // width is 3, so index 7 gives row 7 / 3 - 1 = 1 and column 7 % 3 - 1 = 0.
        return at(index / width() - 1, index % width() - 1);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        // The inverse of child(): row 1, column 0 at width 3 gives 2 * 3 + 0 + 1 = 7. The two
        // formulas must change together.
        if (const auto* cell = dynamic_cast<const TableCell*>(child))
            return cell->table == table() ? (cell->row + 1) * width() + cell->column + 1 : -1;
        // A control's own interface doesn't know its cell, so the cells are searched for the
        // widget it stands for.
        for (int row = 0; row < table()->rowCount(); ++row)
            for (int column = 0; column < table()->columnCount(); ++column)
                if (QWidget* w = table()->cellWidget(row, column); w && w == child->object())
                    return (row + 1) * width() + column + 1;
        return -1;
    }

    // Takes screen coordinates and finds body cells and their controls only; a point over a header
    // or outside the viewport gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint in_viewport = table()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = table()->indexAt(in_viewport);
        if (!index.isValid() || !table()->viewport()->rect().contains(in_viewport))
            return nullptr;
        return at(index.row(), index.column());
    }

    QAccessibleInterface* focusChild() const override {
        // Focus may sit on a widget nested inside a cell's control, so the walk goes up until it
        // reaches the one placed directly on the viewport, which is the child the tree knows.
        for (QWidget* w = QApplication::focusWidget(); w && w != table(); w = w->parentWidget())
            if (w->parentWidget() == table()->viewport())
                return QAccessible::queryAccessibleInterface(w);
        if (table()->hasFocus() && table()->currentIndex().isValid())
            return at(table()->currentIndex().row(), table()->currentIndex().column());
        return nullptr;
    }

private:
    // Controls are looked up afresh on each call, so one placed in or taken out of a cell later is
    // noticed. Plain cells and headers are created on first request and then reused, which keeps
    // their ids stable for the client.
    QAccessibleInterface* at(int row, int column) const {
        if (row >= 0 && column >= 0)
            if (QWidget* w = table()->cellWidget(row, column))
                return QAccessible::queryAccessibleInterface(w);
        const auto key = qMakePair(row, column);
        auto found = cells.constFind(key);
        if (found == cells.constEnd())
            found = cells.insert(
                key, QAccessible::registerAccessibleInterface(new TableCell(table(), row, column)));
        return QAccessible::accessibleInterface(*found);
    }

    // Keyed by (row, column), with -1 for headers. An entry stands for a position and not for its
    // content, which TableCell reads from the model each time, so edits need no update here.
    mutable QHash<QPair<int, int>, QAccessible::Id> cells;
};

// Qt asks this for objects that have no interface yet; null leaves the object to the other
// factories.
QAccessibleInterface* table_factory(const QString&, QObject* object) {
    auto* table = qobject_cast<QTableWidget*>(object);
    if (table && table->property(controls_property).toBool())
        return new TableWithControls(table);
    return nullptr;
}

} // namespace

namespace accessible {

void tab_leaves(QAbstractItemView* view) {
    view->setTabKeyNavigation(false);
}

void table_with_controls(QTableWidget* table) {
    // The static initializer runs on the first call only; later tables share the installed
    // factory.
    static const bool factory_installed = [] {
        QAccessible::installFactory(&table_factory);
        return true;
    }();
    Q_UNUSED(factory_installed);
    // Tab leaves the table (and the controls in it: Tab in one goes to the table first).
    tab_leaves(table);
    // This has to come before the query below, which may run the factory: without the mark, the
    // toolkit's interface would be created and cached.
    table->setProperty(controls_property, true);
    // The toolkit's table may already stand for it.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(table);
    // QAccessible keeps an interface once made, so the toolkit's one is dropped here and the next
    // query builds a TableWithControls.
    if (made && !dynamic_cast<TableWithControls*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// The displayed text stays as it is. `words` must not be empty, since TableCell::text falls back
// to the displayed text when this role is empty.
void secret_cell(QTableWidgetItem* item, const QString& words) {
    item->setData(Qt::AccessibleTextRole, words);
}

} // namespace accessible
