#pragma once

// The main window under test: no single-instance guard, no update check, scripted prompts.
#include "app/MainUI.h"
#include "common/ScriptedPrompts.h"
#include "common/WindowParts.h"

// Start-up options for a window under test: no single-instance guard, no update check, and
// scripted prompts (handed back through `prompts`).
inline MainUI::Options test_window_options(ScriptedPrompts*& prompts) {
    MainUI::Options options;
    options.single_instance_guard = false;
    options.automatic_update_check = false;
    prompts = new ScriptedPrompts();
    options.prompts = prompts;
    return options;
}

inline MainUI::Options test_window_options() {
    ScriptedPrompts* ignored = nullptr;
    return test_window_options(ignored);
}
