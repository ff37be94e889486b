#pragma once

#include "vault/VaultDocument.h"

#include <QDialog>
#include <QPointer>

class Prompts;
class QLabel;
class VaultSession;
class QPushButton;
class QTableWidget;

// Shows one decrypted entry: copy, open links, edit in place, enable, disable and delete; the
// changes go through the session that owns the open vault, questions through the prompts.
class DecryptResultDialog : public QDialog {
    Q_OBJECT
public:
    DecryptResultDialog(DecryptResult& result, int index, VaultSession& session, Prompts& prompts,
                        QWidget* parent = nullptr);

    void copy_account(const QString& text);
    void copy_password(const QString& text);
    void open_url(const QString& url);
    void toggle_password_enabled();
    void delete_password();
    void toggle_edit_mode();
    void enter_edit_mode();
    void exit_edit_mode();
    void on_field_edited(const QString& field, const QString& text);
    void notify_data_modified();
    void save_edits();
    bool update_memory_data();
    void _simple_notification(const QString& message);

    DecryptResult& result;
    const int index;
    bool is_editing = false;
    QTableWidget* result_table = nullptr;
    QPushButton* toggle_enabled_btn = nullptr;
    QPushButton* delete_btn = nullptr;
    QPushButton* edit_btn = nullptr;
    QLabel* aes_label = nullptr;

private:
    // The buttons that change the vault wait while a task runs.
    void update_buttons();

    QPointer<VaultSession> session;
    Prompts& prompts;
    QString stored_password;
};
