/*
 * Ties the update controller to the Help menu, the stored consent, a start-up timer and a link in
 * the footer. start() arms the timer, whose timeout leads to auto_check(), and that goes on only
 * with a stored yes. The menu item and the first-time question both end in set_consent(), which
 * can also make up for a check whose moment has passed. A newer version comes back as a signal and
 * becomes the link.
 */
#include "app/UpdateCheckWiring.h"

#include "app/Settings.h"
#include "assets/Ink.h"
#include "prompts/Clock.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"
#include "vault/base/Identity.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>

UpdateCheckWiring::UpdateCheckWiring(Prompts& prompts_, Needs needs_, QObject* parent)
    : QObject(parent), prompts(prompts_), needs(std::move(needs_)) {
    updates = new UpdateController(prompts, needs.controller_window, needs.window);
    connect(updates, &UpdateController::update_available, this,
            &UpdateCheckWiring::show_update_link);
    // The check after start-up runs only once the user has agreed to it (auto_check).
    auto_check_timer = new ClockTimer(needs.clock, this);
    auto_check_timer->set_single_shot(true);
    connect(auto_check_timer, &ClockTimer::timeout, this, &UpdateCheckWiring::auto_check);
}

void UpdateCheckWiring::start() {
    if (config::update_check_built && needs.automatic_check)
        auto_check_timer->start(std::chrono::milliseconds(needs.check_delay_ms));
}

void UpdateCheckWiring::add_actions(QMenu* help_menu) {
    if (!config::update_check_built)
        return;
    connect(help_menu->addAction(QStringLiteral("Check for Updates")), &QAction::triggered, this,
            &UpdateCheckWiring::check);
    auto_update_check_action =
        help_menu->addAction(QStringLiteral("Check for Updates Automatically"));
    auto_update_check_action->setCheckable(true);
    // Set before toggled is connected, so showing the stored choice does not run set_consent() and
    // save it again. No stored choice counts as off.
    auto_update_check_action->setChecked(settings::auto_update_check().value_or(false));
    connect(auto_update_check_action, &QAction::toggled, this, &UpdateCheckWiring::set_consent);
}

void UpdateCheckWiring::auto_check() {
    // Nothing is sent before the user has said yes.
    if (!config::update_check_built || !settings::auto_update_check().value_or(false))
        return;
    // Stays false when the consent was missing above, which is how set_consent() knows that this
    // start's check is still owed.
    auto_check_done = true;
    updates->auto_check();
}

// With a delay of 30000 ms, a yes after 10 seconds finds the timer still active and leaves the
// check to it. A yes after 60 seconds finds it stopped and auto_check_done false, so the check
// runs at once. A later off and on starts no second one.
void UpdateCheckWiring::set_consent(bool on) {
    needs.keep_setting(QStringLiteral("Failed to save update check configuration"),
                       [on] { settings::save_auto_update_check(on); });
    if (auto_update_check_action) {
        // Without the blocker, an answer from ask_consent() that changes the tick would call
        // set_consent() a second time through toggled, saving and logging twice.
        const QSignalBlocker quiet(auto_update_check_action);
        auto_update_check_action->setChecked(on);
    }
    needs.log(on ? QStringLiteral("Updates will be checked automatically after each start")
                 : QStringLiteral("Updates will not be checked automatically"));
    // A yes given after the moment of this start's check: the check runs now, once.
    if (on && needs.automatic_check && !auto_check_done && !auto_check_timer->is_active())
        auto_check();
}

// Asks only while no choice is stored: a stored no has a value too, so it is not asked about
// again.
void UpdateCheckWiring::ask_consent() {
    if (!config::update_check_built || !needs.automatic_check ||
        settings::auto_update_check().has_value())
        return;
    const auto answer = Prompts::question(
        needs.window, QStringLiteral("Automatic Update Check"),
        QStringLiteral("Should %1 look for a newer version by itself, 30 seconds after each "
                       "start?\n\nThe check sends only the program's version number to the "
                       "update service; nothing is sent until you answer Yes. You can change this "
                       "at any time with Help, \"Check for Updates Automatically\".")
            .arg(identity::name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    set_consent(answer == QMessageBox::Yes);
}

// Does not look at the stored consent, because the menu item and the footer link are the user's
// own request.
void UpdateCheckWiring::check() {
    updates->check();
}

// The first call makes the link; later ones return early and leave its text as it is. Without a
// footer layout there is neither a link nor a log line.
void UpdateCheckWiring::show_update_link(const QString& latest_version) {
    if (update_label || !footer_layout)
        return;
    // The label is rich text, so the version is escaped before it goes in. Both values go into one
    // arg() call, so a % sign in the version is not taken for a placeholder.
    update_label =
        new QLabel(QStringLiteral("<a href=\"#update\" style=\"color: %2; text-decoration: none; "
                                  "font-size: 12px;\">* Latest version v%1 available</a>")
                       .arg(latest_version.toHtmlEscaped(), ink::css(ink::Use::UpdateLink)),
                   needs.window);
    update_label->setObjectName(QStringLiteral("update_label"));
    update_label->setTextFormat(Qt::RichText);
    update_label->setToolTip(QStringLiteral("Click to view details and update"));
    update_label->setCursor(Qt::PointingHandCursor);
    connect(update_label, &QLabel::linkActivated, this, [this] { check(); });
    // The link goes right behind the footer's first item, and the stretch after it pushes the rest
    // away.
    footer_layout->insertWidget(1, update_label);
    footer_layout->insertStretch(2);
    needs.log(QStringLiteral("Update check successful: Latest version v%1 available")
                  .arg(latest_version));
}

// Swaps the colour inside the finished text, so the version need not be kept. The pattern relies
// on the "color: ...;" form that show_update_link() writes, with a # and hex digits; a change of
// style there has to be matched here.
void UpdateCheckWiring::refresh_colours() {
    if (update_label)
        update_label->setText(update_label->text().replace(
            QRegularExpression(QStringLiteral("color: #[0-9a-fA-F]+;")),
            QStringLiteral("color: %1;").arg(ink::css(ink::Use::UpdateLink))));
}
