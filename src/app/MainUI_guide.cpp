// The main window's side of the first-run guide: when it is shown and what its buttons start
// (its status file is GuideStatusFile's).
#include "app/EntryPanel.h"
#include "app/GuideStatusFile.h"
#include "app/MainUI.h"
#include "app/UpdateCheckWiring.h"
#include "app/VaultFlows.h"

#include "guide/HelpGuideDialog.h"
#include "prompts/Config.h"
#include "prompts/Prompts.h"
#include "vault/base/Identity.h"

bool MainUI::should_show_guide() {
    return guide_status_file->due();
}

GuideActions MainUI::guide_actions() {
    GuideActions actions;
    actions.generate_keys = [this] { return generate_rsa_keys(); };
    // The guide stays open during the start-up key check: its button runs the flow after it.
    actions.create_vault = [this](const std::function<void()>& created) {
        flows->create_new_file(created);
    };
    // The last page asks about the update check, where this build has one.
    if (config::update_check_built && options.automatic_update_check)
        actions.update_check = [this](bool on) { update_check->set_consent(on); };
    actions.save_status = [this](bool completed, bool skipped) {
        guide_status_file->save(completed, skipped);
    };
    return actions;
}

void MainUI::show_config_not_found_message() {
    HelpGuideDialog guide(guide_actions(), identity::name, identity::version, config::HELP_URL,
                          this);
    const int result = Prompts::of(this).run_dialog(guide);
    // A vault made from the guide waits for its first entry: typing starts in its account.
    session->when_idle([this] {
        if (session->has_document())
            entry_panel->focus_account();
    });
    log_message(result == QDialog::Accepted ? QStringLiteral("User completed the usage guide")
                                            : QStringLiteral("User closed the usage guide"));
}
