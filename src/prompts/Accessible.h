#pragma once

#include <QString>

class QWidget;

// What a screen reader says about the program's controls.
namespace accessible {

// Gives every field, list and bar under `root` that has no name of its own the caption of the
// label just before it in its layout row ("Private Key:" names the field beside it), as a
// screen reader's label would.
void name_from_labels(QWidget* root);

// A name and, where the caption alone does not say what the control does, a description.
void describe(QWidget* widget, const QString& name, const QString& description = QString());

} // namespace accessible
