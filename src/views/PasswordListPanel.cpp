/*
 * Shows the password entries in a table behind a filtering proxy, with a search field and a status
 * filter above it. Each new list gets a fresh model and proxy, while single changes go to the
 * present model. Indexes from the table belong to the proxy and are mapped to the source before an
 * entry is read. The panel acts on no entry itself: keys and double clicks become signals that
 * carry an entry's number or its account text. Until the first list is shown there is no model,
 * hence the null checks.
 */
#include "views/PasswordListPanel.h"

#include "prompts/Accessible.h"
#include "views/ColumnWidthDialog.h"
#include "views/PasswordTableModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

PasswordListPanel::PasswordListPanel(WidthSource widths, QWidget* parent)
    : QGroupBox(QStringLiteral("Password List"), parent), widths_(std::move(widths)) {
    setObjectName(QStringLiteral("password_list_group"));
    auto* list_layout = new QVBoxLayout(this);
    list_layout->setContentsMargins(5, 5, 5, 5);
    list_layout->setSpacing(5);
    auto* search_row = new QHBoxLayout();
    search_row->setSpacing(5);
    search_input_ = new QLineEdit(this);
    search_input_->setObjectName(QStringLiteral("search_input"));
    search_input_->setMinimumHeight(30);
    search_input_->setPlaceholderText(QStringLiteral("Account/Purpose/Remarks"));
    status_filter_combo_ = new QComboBox(this);
    status_filter_combo_->setObjectName(QStringLiteral("status_filter_combo"));
    status_filter_combo_->setMinimumHeight(30);
    status_filter_combo_->setFixedWidth(125);
    // The second argument is the value the proxy's filter is given; the first is only the text on
    // screen.
    status_filter_combo_->addItem(QStringLiteral("All"), QStringLiteral("all"));
    status_filter_combo_->addItem(QStringLiteral("True"), QStringLiteral("enabled"));
    status_filter_combo_->addItem(QStringLiteral("False"), QStringLiteral("disabled"));
    clear_search_btn_ = new QPushButton(QStringLiteral("Clear"), this);
    clear_search_btn_->setObjectName(QStringLiteral("clear_search_btn"));
    clear_search_btn_->setMinimumHeight(30);
    clear_search_btn_->setFixedWidth(100);
    search_row->addWidget(new QLabel(QStringLiteral("Search:"), this));
    search_row->addWidget(search_input_);
    search_row->addWidget(new QLabel(QStringLiteral("Enable:"), this));
    search_row->addWidget(status_filter_combo_);
    search_row->addWidget(clear_search_btn_);
    list_layout->addLayout(search_row);
    connect(search_input_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (proxy_)
            proxy_->set_search_text(text);
    });
    connect(status_filter_combo_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] {
                if (proxy_)
                    proxy_->set_status_filter(status_filter_combo_->currentData().toString());
            });
    connect(clear_search_btn_, &QPushButton::clicked, this, &PasswordListPanel::clear_search);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("password_table"));
    table_->setAlternatingRowColors(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Holds until apply_column_widths() switches to Interactive; while sections stretch, widths
    // set by hand have no effect.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Tab leaves the list for the next control instead of walking its cells.
    accessible::tab_leaves(table_);
    connect(table_, &QTableView::doubleClicked, this, &PasswordListPanel::open_entry);
    list_layout->addWidget(table_);
    // The panel sees the events of both widgets before they do, so it can take keys they would
    // handle themselves.
    table_->installEventFilter(this);
    search_input_->installEventFilter(this);
}

// Returning true ends an event here; returning false, or what the base class returns, lets it go
// on to the widget. Only key presses and shortcut overrides are looked at.
bool PasswordListPanel::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress;
    const bool override = event->type() == QEvent::ShortcutOverride;
    if (!key && !override)
        return QGroupBox::eventFilter(watched, event);
    const auto& press = static_cast<const QKeyEvent&>(*event);
    // A count above 0 also means that the model and the proxy exist, so the proxy is used below
    // without a check. The count ignores the filter: when it hides every entry, the focus still
    // moves but no row is selected.
    if (watched == search_input_ && key && press.key() == Qt::Key_Down &&
        press.modifiers() == Qt::NoModifier && entry_count() > 0) {
        // Down from the search field goes on into the list it filters.
        const QModelIndex current = chosen_row();
        table_->setFocus(Qt::TabFocusReason);
        // An existing selection is kept. Without one, the current row is taken, or the first row
        // when there is none.
        if (table_->selectionModel()->selectedRows().isEmpty() && proxy_->rowCount() > 0)
            table_->selectRow(current.isValid() ? current.row() : 0);
        return true;
    }
    if (watched != table_)
        return QGroupBox::eventFilter(watched, event);
    // Return and the keypad's Enter are two different keys. Ctrl+B must come with no other
    // modifier, so Ctrl+Shift+B is left to others.
    const bool ours = press.matches(QKeySequence::Copy) || press.key() == Qt::Key_Return ||
                      press.key() == Qt::Key_Enter ||
                      (press.key() == Qt::Key_B && press.modifiers() == Qt::ControlModifier);
    // Qt asks with a ShortcutOverride before it fires a shortcut. Accepting it makes the same key
    // arrive as a plain KeyPress, which then reaches table_key().
    if (override) {
        // The table's keys win over shortcuts of the window.
        if (ours)
            event->accept();
        return ours;
    }
    // Other keys give false and reach the table, so arrows and paging work as usual.
    return ours && table_key(press);
}

// Gives true even when no row is chosen, so the table never runs its own action for these keys,
// such as copying the current cell's text on Ctrl+C. The last branch needs no test: the event
// filter passes on only Enter, Copy and Ctrl+B.
bool PasswordListPanel::table_key(const QKeyEvent& key) {
    const QModelIndex row = chosen_row();
    if (!row.isValid() || !model_)
        return true;
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        open_entry(row);
    else if (key.matches(QKeySequence::Copy))
        emit password_copy_requested(entry_number(row));
    else
        emit account_copy_requested(
            model_->get_password_data(proxy_->mapToSource(row).row()).account);
    return true;
}

// The selected row wins over the current one, which may be elsewhere or unselected. The result is
// an index of the proxy, and is invalid when there is neither.
QModelIndex PasswordListPanel::chosen_row() const {
    if (!proxy_ || !table_->selectionModel())
        return {};
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (!selected.isEmpty())
        return selected.first();
    return table_->currentIndex();
}

// Needs both models and a valid proxy index; callers check first. If the filter hides source rows
// 0 and 1, row 0 of the table maps to source row 2, and the number is read there.
int PasswordListPanel::entry_number(const QModelIndex& index) const {
    return model_->get_password_data(proxy_->mapToSource(index).row()).number;
}

// Replaces both models. The table gets a new selection model with them, so the selection is lost.
void PasswordListPanel::set_models(const PasswordList& list, bool keep_filters) {
    auto* old_model = model_;
    auto* old_proxy = proxy_;
    model_ = new PasswordTableModel(list, this);
    model_->setObjectName(QStringLiteral("password_table_model"));
    proxy_ = new PasswordFilterProxyModel();
    proxy_->setParent(this);
    // The new proxy starts without the user's filters; they are copied from the controls before it
    // gets its source, so the table never shows the unfiltered list.
    if (keep_filters) {
        proxy_->status_filter = status_filter_combo_->currentData().toString();
        proxy_->set_search_text(search_input_->text());
    }
    proxy_->setSourceModel(model_);
    table_->setModel(proxy_);
    // Deleted only once the table uses the new pair, and the proxy before the model it reads from.
    delete old_proxy;
    delete old_model;
}

void PasswordListPanel::show_list(const PasswordList& list) {
    set_models(list, true);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    apply_column_widths();
    table_->verticalHeader()->hide();
}

void PasswordListPanel::clear_list() {
    // An empty list is shown by an empty model, not by none, so later calls still find one. Before
    // the first list there is nothing to clear.
    if (model_)
        set_models(PasswordList(), false);
}

void PasswordListPanel::update_entry(const PasswordListItem& item) {
    if (model_)
        model_->update_entry(item);
}

void PasswordListPanel::append_entry(const PasswordListItem& item) {
    if (model_)
        model_->append_entry(item);
}

void PasswordListPanel::remove_entry(int number) {
    if (model_)
        model_->remove_entry(number);
}

// Counts the entries of the model, not the rows shown: with 3 of 10 matching a search this is 10.
int PasswordListPanel::entry_count() const {
    return model_ ? model_->rowCount() : 0;
}

// The field emits textChanged only if it held text, so the proxy is also reset directly. The
// status filter stays as it is.
void PasswordListPanel::clear_search() {
    search_input_->clear();
    if (proxy_)
        proxy_->set_search_text(QString());
}

void PasswordListPanel::focus_search() {
    search_input_->setFocus(Qt::ShortcutFocusReason);
    search_input_->selectAll();
}

// Selects the first row only when none is selected, so coming back to the list keeps the user's
// place.
void PasswordListPanel::focus_list() {
    table_->setFocus(Qt::OtherFocusReason);
    if (proxy_ && proxy_->rowCount() > 0 && table_->selectionModel() &&
        table_->selectionModel()->selectedRows().isEmpty())
        table_->selectRow(0);
}

void PasswordListPanel::apply_column_widths() {
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The defaults step in both when no width source was given and when its widths are not usable.
    const auto percent = column_widths::usable(widths_ ? widths_() : std::nullopt)
                             .value_or(column_widths::layout_defaults);
    // Computed from the viewport's width at this moment, so the pixel widths are fixed until the
    // next call.
    const auto px = column_widths::pixels(percent, table_->viewport()->width());
    for (int c = 0; c < 6; ++c)
        table_->setColumnWidth(c, px[size_t(c)]);
}

// Reached by double click and by Enter; an invalid index, or a call before the first list, emits
// nothing.
void PasswordListPanel::open_entry(const QModelIndex& index) {
    if (!model_ || !proxy_ || !index.isValid())
        return;
    emit entry_opened(entry_number(index));
}
