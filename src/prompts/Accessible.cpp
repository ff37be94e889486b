/*
 * Walks the layouts below a widget in item order and carries the last caption met to the control
 * that follows it, setting that control's accessible name and making it the label's buddy. A
 * nested layout is walked by itself, so a caption never crosses its edge. Names and buddies
 * already set are kept.
 */
#include "prompts/Accessible.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace {

bool takes_a_label(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QTextEdit*>(w);
}

// The label's words without markup, mnemonic or the trailing colon.
QString caption_of(const QLabel* label) {
    QString text = label->textFormat() == Qt::PlainText
                       ? label->text()
                       : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    text = text.remove(QLatin1Char('&')).trimmed();
    // Trimming first puts the colon at the very end, and the last trim takes the space left before
    // it: "&Name :" becomes "Name :", then "Name ", then "Name".
    while (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

void name_in(QLayout* layout) {
    const QLabel* pending = nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* inner = item->layout()) {
            name_in(inner);
            pending = nullptr;
            continue;
        }
        QWidget* w = item->widget();
        // A spacer leaves the pending caption in place, so a label still names the field beyond a
        // gap.
        if (!w)
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            pending = label->text().isEmpty() ? nullptr : label;
            continue;
        }
        if (pending && takes_a_label(w)) {
            if (w->accessibleName().isEmpty())
                w->setAccessibleName(caption_of(pending));
            // The label is the control's label for a screen reader too (a list box is named
            // by it, not by its current choice).
            if (!pending->buddy())
                const_cast<QLabel*>(pending)->setBuddy(w);
        }
        // One caption serves one widget at most: whatever widget follows the label uses it up,
        // even a button that takes no name from it.
        pending = nullptr;
    }
}

} // namespace

namespace accessible {

void name_from_labels(QWidget* root) {
    if (root->layout())
        name_in(root->layout());
    for (QWidget* child : root->findChildren<QWidget*>())
        if (child->layout() && child->layout()->parent() == child)
            name_in(child->layout());
}

void describe(QWidget* widget, const QString& name, const QString& description) {
    widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

} // namespace accessible
