#pragma once

#include "vault/VaultDocument.h"

#include <QDialog>

class MainUI;
class QLabel;
class QPushButton;
class QTableWidget;

// Shows one decrypted entry: copy, open links, edit in place (written into the window's
// document), and hand enable, disable and delete to the main window.
class DecryptResultDialog : public QDialog {
    Q_OBJECT
public:
    DecryptResultDialog(DecryptResult& result, int index, MainUI* parent);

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
    // Replaces the entry's ciphertext for the record's password under the entry's key pair.
    // Throws TaskError when the cipher refuses the pair.
    void reencrypt_password(MainUI* main_window, Json& entry);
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
    MainUI* main_window;
    QString stored_password;
};
