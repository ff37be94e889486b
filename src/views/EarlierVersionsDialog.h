#pragma once

#include "vault/storage/Versions.h"

#include <QDialog>
#include <optional>
#include <vector>

class QPushButton;
class QSpinBox;
class QTreeWidget;

// The earlier versions of one vault, newest first (time replaced, size), and how many are kept.
// "Restore" accepts the dialog with the selected version; the caller asks before it acts.
class EarlierVersionsDialog : public QDialog {
    Q_OBJECT
public:
    EarlierVersionsDialog(const QString& vault, std::vector<versions::Version> found, int kept,
                          QWidget* parent = nullptr);

    // The selected version (what "Restore" restores); nothing when none is selected.
    std::optional<versions::Version> chosen() const;
    int kept() const;

    QTreeWidget* list = nullptr;
    QSpinBox* kept_box = nullptr;
    QPushButton* restore_btn = nullptr;
    QPushButton* close_btn = nullptr;

private:
    std::vector<versions::Version> versions_;
};
