/*
 * Shows the kept versions of a vault as rows of a tree, together with a spin box for how many to
 * keep. Rows are added in the order of the vector, so a row number doubles as an index into it,
 * and that is how a selected row is turned back into a version. Restore and a double click merely
 * accept the dialog; nothing is restored or stored here. The caller reads the choice and the count
 * from the dialog.
 */
#include "views/EarlierVersionsDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

// `found` is moved into `versions_` before the body runs, so the body has to read the member: the
// parameter may be empty by then.
EarlierVersionsDialog::EarlierVersionsDialog(const QString& vault,
                                             std::vector<versions::Version> found, int kept,
                                             QWidget* parent)
    : QDialog(parent), versions_(std::move(found)) {
    setWindowTitle(QStringLiteral("Earlier Versions"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Password file: %1\n\n%2")
            .arg(vault, versions_.empty()
                            ? QStringLiteral("No earlier versions are kept yet. Each save keeps "
                                             "the file it replaces.")
                            : QStringLiteral("Each save kept the file it replaced, newest first. "
                                             "Restore puts the selected one back; what the file "
                                             "holds then is kept as a version too, so a restore "
                                             "can be undone.")),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    list = new QTreeWidget(this);
    list->setAccessibleName(QStringLiteral("Earlier versions"));
    list->setAccessibleDescription(QStringLiteral("Number, the time the version was replaced, "
                                                  "and its size; newest first"));
    list->setRootIsDecorated(false);
    list->setColumnCount(3);
    list->setHeaderLabels(
        {QStringLiteral("No."), QStringLiteral("Replaced"), QStringLiteral("Size")});
    for (const versions::Version& v : versions_) {
        // The tree's own sorting stays off. Were it turned on, a row could stand at another place
        // than its version in `versions_`, and chosen() would return the wrong one.
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::number(v.number));
        item->setText(1, versions::replaced_text(v));
        item->setText(2, locale().formattedDataSize(v.size));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The sizes line up on the right, under their header.
    list->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list);

    auto* keep_row = new QHBoxLayout;
    auto* keep_label = new QLabel(QStringLiteral("Versions to keep:"), this);
    kept_box = new QSpinBox(this);
    // The range comes before the value, since a spin box clamps what it is given: a count above
    // `most_kept` is shown as `most_kept`, a negative one as 0.
    kept_box->setRange(0, versions::most_kept);
    kept_box->setValue(kept);
    kept_box->setToolTip(QStringLiteral("Older versions are removed at the next save, oldest "
                                        "first, but never one younger than a day. 0 keeps "
                                        "none."));
    keep_label->setBuddy(kept_box);
    kept_box->setAccessibleName(QStringLiteral("Versions to keep"));
    keep_row->addWidget(keep_label);
    keep_row->addWidget(kept_box);
    keep_row->addStretch();
    layout->addLayout(keep_row);

    auto* buttons = new QDialogButtonBox(this);
    restore_btn = buttons->addButton(QStringLiteral("Restore..."), QDialogButtonBox::AcceptRole);
    close_btn = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    // Nothing is selected at first. The selection signal below enables the button, and disables it
    // again if the selection is emptied.
    restore_btn->setEnabled(false);
    layout->addWidget(buttons);
    connect(list, &QTreeWidget::itemSelectionChanged, this,
            [this] { restore_btn->setEnabled(!list->selectedItems().isEmpty()); });
    connect(list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(520, 380);
}

// The row is -1 when there is no current item. A current item can also be there without being
// selected, so the selection is checked as well; otherwise a version the user had not picked could
// be returned.
std::optional<versions::Version> EarlierVersionsDialog::chosen() const {
    const int row = list->currentIndex().row();
    if (row < 0 || row >= int(versions_.size()) || list->selectedItems().isEmpty())
        return std::nullopt;
    return versions_[size_t(row)];
}

// Gives the spin box's value however the dialog was closed; whether a count counts after "Close"
// is up to the caller.
int EarlierVersionsDialog::kept() const {
    return kept_box->value();
}
