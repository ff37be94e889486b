#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

class PasswordStrengthChecker;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class UnlockRow;

// The left panel of the main window: the vault's buttons, the inputs of a new entry with the
// strength meter, the operations on one entry by number and the quick generator. Its widgets
// are its own (with object names); the window hears what was asked for through the signals
// and takes what was typed through the readers.
class EntryPanel : public QWidget {
    Q_OBJECT
public:
    explicit EntryPanel(QWidget* parent);
    ~EntryPanel() override;

    // Read may be asked for during the key check; the others need an open vault and no task.
    void set_state(bool can_read, bool can_save, bool open_and_idle);
    // Ctrl+S: Save, when the button allows it.
    void press_save();
    QList<QWidget*> tab_order() const;

    // The four inputs of a new entry: account, password, purpose, remark.
    QStringList typed_entry() const;
    void clear_entry();
    // The account field takes the keyboard: the first thing to type into a new vault.
    void focus_account();
    QString status_index() const;
    // 0 none chosen, 1 enable, 2 disable.
    int status_action() const;
    void clear_status_inputs();
    QString delete_index() const;
    void clear_delete_index();
    int decrypt_index() const;
    // Puts an entry number into the decrypt field; false when the field cannot hold it.
    bool choose_decrypt_index(int id);
    // The decrypt field reaches every entry of the vault (and at least 9999).
    void set_entry_count(int count);
    int password_length() const;
    // The length the field shows now, even while it is being typed (16 when empty).
    int shown_password_length() const;
    int password_type() const;
    // The passphrase question below "Read".
    UnlockRow* unlock() const { return unlock_row; }
    // The theme changed: the strength meter takes the new shades.
    void refresh_colours();

signals:
    void read_requested();
    void save_requested();
    void close_requested();
    void refresh_requested();
    void clear_requested();
    void add_requested();
    void add_and_write_requested();
    void status_requested();
    void delete_requested();
    void decrypt_requested();
    void generate_requested();
    void advanced_requested();
    void log(const QString& line);

private:
    void name_parts();
    void describe_for_screen_readers();
    void show_strength(const QString& password);
    void generate_random_password();

    std::unique_ptr<PasswordStrengthChecker> checker;
    QPushButton* decrypt_file_btn = nullptr;
    QPushButton* encrypt_file_btn = nullptr;
    QPushButton* clear_data_btn = nullptr;
    QPushButton* refresh_password_btn = nullptr;
    UnlockRow* unlock_row = nullptr;
    QLineEdit* account_input = nullptr;
    QLineEdit* password_input = nullptr;
    QPushButton* show_password_btn = nullptr;
    QPushButton* generate_random_btn = nullptr;
    QPushButton* load_key_file_btn = nullptr;
    QLabel* strength_label = nullptr;
    QProgressBar* strength_bar = nullptr;
    QLabel* strength_status = nullptr;
    QLineEdit* purpose_input = nullptr;
    QLineEdit* remark_input = nullptr;
    QPushButton* clear_input_btn = nullptr;
    QPushButton* add_password_btn = nullptr;
    QPushButton* add_and_write_btn = nullptr;
    QLineEdit* manage_index_input = nullptr;
    QComboBox* enable_combo = nullptr;
    QPushButton* manage_password_btn = nullptr;
    QLineEdit* delete_index_input = nullptr;
    QPushButton* delete_password_btn = nullptr;
    QSpinBox* decrypt_index_input = nullptr;
    QPushButton* decrypt_text_btn = nullptr;
    QSpinBox* password_length_input = nullptr;
    QComboBox* password_type_combo = nullptr;
    QPushButton* generate_password_btn = nullptr;
    QPushButton* advanced_password_btn = nullptr;
};
