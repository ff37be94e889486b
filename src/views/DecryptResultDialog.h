#pragma once

#include "vault/model/Entry.h"
#include "vault/model/VaultDocument.h"
#include "vault/session/OpenVault.h"
#include "views/SshKeyRow.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class OneTimeCodeRow;
class Prompts;
class QLabel;
class QVBoxLayout;
class VaultSession;
class QPushButton;
class QTableWidget;

// Shows one decrypted entry: copy, open links, edit in place, enable, disable and delete; the
// changes go through the session that owns the open vault, questions through the prompts. It
// keeps the handle of the vault it was opened on and changes nothing once that vault is gone.
// Every finished field edit is staged with the session, so a lock that closes the dialog
// applies it (as "Save" would) instead of losing it; the user's own close drops it.
class DecryptResultDialog : public QDialog {
    Q_OBJECT
public:
    DecryptResultDialog(DecryptResult& result, EntryId id, VaultSession& session, Prompts& prompts,
                        QWidget* parent = nullptr);
    ~DecryptResultDialog() override;

    // Closes the dialog for a lock: what the fields hold is staged with the session first.
    void close_for_lock();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

public:
    void copy_account(const QString& text);
    void copy_password(const QString& text);
    // The one-time code shown (from an otpauth://totp/ address in the remark or purpose).
    void copy_code(const QString& code);
    void open_url(const QString& url);
    void toggle_password_enabled();
    void delete_password();
    void toggle_edit_mode();
    void enter_edit_mode();
    void exit_edit_mode();
    void on_field_edited(int row, const QString& text);
    void notify_data_modified();
    void save_edits();
    bool update_memory_data();
    void _simple_notification(const QString& message);

    DecryptResult& result;
    const EntryId id;
    bool is_editing = false;
    QTableWidget* result_table = nullptr;
    QPushButton* toggle_enabled_btn = nullptr;
    QPushButton* delete_btn = nullptr;
    QPushButton* edit_btn = nullptr;
    // "Load Key File...", shown in the Editor.
    QPushButton* load_key_btn = nullptr;
    QLabel* aes_label = nullptr;
    // The current one-time code; null when the entry has no address.
    OneTimeCodeRow* code_row = nullptr;
    // The SSH key's row; null when the password is no SSH private key.
    SshKeyRow* ssh_row = nullptr;

signals:
    // "Add to SSH Agent": the window adds the key of entry `id` of the vault the dialog was
    // opened on (with the passphrase typed for it, when one was) and tells `answer` how it went.
    void ssh_add_wanted(const OpenVault& vault, EntryId id, const QString& passphrase,
                        const SshAnswer& answer);

private:
    void add_one_time_code(QVBoxLayout& layout);
    void add_ssh_key(QVBoxLayout& layout);
    void order_tab_stops();
    // The rows that wrap fitted to the value column's width, and the table as tall as its rows.
    void fit_rows();
    // The buttons that change the vault wait while a task runs.
    void update_buttons();
    // The vault it was opened on is still the open one; when not, says so.
    bool vault_still_open(const QString& failure);
    // The record as an edit of the entry (the password only when it changed).
    EntryEdit edit_of_record() const;
    // The field texts into the record, in edit mode.
    void take_field_texts();

    QPointer<VaultSession> session;
    const OpenVault opened_on;
    bool closing_for_lock = false;
    // Set as the dialog closes: a field that loses the focus as its window goes away stages
    // nothing.
    bool closed = false;
    Prompts& prompts;
    QString stored_password;
    // The SSH key's passphrase typed to be kept, until "Save" keeps it.
    QString ssh_passphrase;
};
