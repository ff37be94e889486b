// The main window's passphrase question: the field below "Read" that every read asks through,
// and what follows a read (the list takes the keyboard).
#include "app/EntryPanel.h"
#include "app/MainUI.h"
#include "app/UnlockRow.h"
#include "app/VaultFlows.h"

#include "app/Settings.h"
#include "views/PasswordListPanel.h"

void MainUI::init_unlock() {
    UnlockRow* row = entry_panel->unlock();
    connect(flows, &VaultFlows::key_opening, this, [row] {
        // Typed ahead while the key is tried without a passphrase, it lands here, masked.
        row->ask(QStringLiteral("Opening the private key. If it has a passphrase of its own, "
                                "type it here and press Enter."));
    });
    connect(flows, &VaultFlows::passphrase_wanted, this, [this, row](const QString& why) {
        row->ask(why);
        // Typed and entered before the question came: that is the answer.
        if (row->answered() && row->has_text())
            flows->answer_passphrase(row->take());
    });
    connect(flows, &VaultFlows::key_passphrase_known, this, [this](const QString& key, bool own) {
        keep_setting(QStringLiteral("Failed to save configuration file"),
                     [&key, own] { settings::save_key_needs_passphrase(key, own); });
        // The key opened as it is now: the start-up key check can run without a new derivation.
        const bool opened = own == session->passphrase().has_value();
        if (opened && std::exchange(key_check_after_open, false))
            session->verify_keys();
    });
    connect(flows, &VaultFlows::state_changed, this, [this, row] {
        if (!flows->reading() && !flows->waiting_for_passphrase())
            row->dismiss();
    });
    // After a read the keyboard is where the next step is: the list with its first entry
    // chosen (Ctrl+C copies at once), or the account of a first entry in an empty vault.
    connect(flows, &VaultFlows::vault_read, this, [this] {
        if (list_panel->entry_count() > 0)
            list_panel->focus_list();
        else
            entry_panel->focus_account();
    });
    connect(row, &UnlockRow::submitted, this, [this, row] {
        if (flows->waiting_for_passphrase())
            flows->answer_passphrase(row->take());
        else if (!flows->reading())
            decrypt_file();
        // While the key is tried without it, the answer waits in the field.
    });
    connect(row, &UnlockRow::declined, this, [this, row] {
        row->dismiss();
        flows->answer_passphrase(std::nullopt);
    });
}

void MainUI::decrypt_file() {
    UnlockRow* row = entry_panel->unlock();
    if (row->has_text()) {
        if (flows->waiting_for_passphrase()) {
            flows->answer_passphrase(row->take());
            return;
        }
        session->set_passphrase(row->take());
    }
    flows->read(VaultFlows::WhenBusy::Ask);
}
