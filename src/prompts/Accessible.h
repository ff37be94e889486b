#pragma once

#include <QString>

class QAbstractItemView;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// What a screen reader says about the program's controls.
namespace accessible {

// Gives every field, list and bar under `root` that has no name of its own the caption of the
// label just before it in its layout row ("Private Key:" names the field beside it), as a
// screen reader's label would.
void name_from_labels(QWidget* root);

// A name and, where the caption alone does not say what the control does, a description.
void describe(QWidget* widget, const QString& name, const QString& description = QString());

// Tab moves on from the table to the next control instead of from cell to cell (the arrow keys
// move between the cells): no table keeps the keyboard.
void tab_leaves(QAbstractItemView* view);

// A table whose cells hold buttons or fields: a screen reader finds each control in the place
// of its cell, and Tab moves on from the table (and from a control in it) to the next control
// instead of from cell to cell.
void table_with_controls(QTableWidget* table);

// A cell whose text is a secret (a password, a one-time code seed): a screen reader says
// `words` instead of the text.
void secret_cell(QTableWidgetItem* item, const QString& words);

} // namespace accessible
