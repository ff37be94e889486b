#pragma once

#include <QDialog>
#include <QMap>
#include <functional>

#include "guide/GuideStatus.h"
#include "vault/base/TaskError.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// What the guide's buttons start in the program around it.
struct GuideActions {
    // True when a key pair was made: the guide then goes on to the next page.
    std::function<bool()> generate_keys;
    // `created` runs once the new vault file has been written.
    std::function<void(const std::function<void()>& created)> create_vault;
    // (completed, skipped)
    std::function<void(bool, bool)> save_status;
    // The answer of the last page's "check for updates" box on "Finish"; without it the box
    // is not shown.
    std::function<void(bool)> update_check;
};

// The five-page first-run guide. Pages are built once, on first view.
class HelpGuideDialog : public QDialog {
    Q_OBJECT
public:
    HelpGuideDialog(GuideActions actions, const QString& name, const QString& version,
                    const QString& help_url, QWidget* parent = nullptr);

    QWidget* get_step_widget(int step);
    void update_step();
    void next_step();
    void previous_step();
    void skip_guide();
    void finish_guide();

    int current_step = 0;
    QMap<int, QWidget*> step_widgets;
    QLabel* step_indicator = nullptr;
    QPushButton* prev_btn = nullptr;
    QPushButton* next_btn = nullptr;
    QPushButton* skip_btn = nullptr;
    QPushButton* finish_btn = nullptr;
    QCheckBox* update_check_box = nullptr;

private:
    QWidget* create_welcome_step();
    QWidget* create_rsa_step();
    QWidget* create_config_step();
    QWidget* create_usage_step();
    QWidget* create_complete_step();
    QWidget* page(const QString& title, const QStringList& paragraphs, bool centred = false);
    // A link under the page's text that Tab reaches and Enter opens.
    QPushButton* link_button(const QString& text, const QString& url, QWidget* page);
    void create_vault();
    // The control that takes the keyboard when the page shows.
    QWidget* first_control(QWidget* page) const;

    GuideActions actions;
    const QString name;
    const QString version;
    const QString help_url;
    QVBoxLayout* content_layout = nullptr;
};
