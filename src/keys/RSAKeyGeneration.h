#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// "{s} seconds", "{m} minutes {s} seconds" or "{h} hours {m} minutes {s} seconds", one decimal.
QString format_elapsed_time(double seconds);

// Generates an RSA key pair away from the interface thread and writes both key files
// atomically: the private key (protected by the given or the default passphrase), then the
// public key. A small ticker reports the elapsed time while it runs.
class RSAKeyGenerationWorker : public QThread {
    Q_OBJECT
public:
    RSAKeyGenerationWorker(int key_length, const QString& private_key_path,
                           const QString& public_key_path, const QString& passphrase,
                           QObject* parent = nullptr);
    ~RSAKeyGenerationWorker() override;

    const int key_length;
    const QString private_key_path;
    const QString public_key_path;

signals:
    void finished_signal(const QString& private_key_path, const QString& public_key_path);
    void error_signal(const QString& error);
    void progress_signal(const QString& text);

protected:
    void run() override;

private:
    const QString passphrase;
};

class RSAKeyGenerationDialog : public QDialog {
    Q_OBJECT
public:
    explicit RSAKeyGenerationDialog(QWidget* parent = nullptr);

    void browse_private_key();
    void browse_public_key();
    void generate_keys();
    void update_elapsed_time();
    void on_generation_finished(const QString& private_key_path, const QString& public_key_path);
    void on_generation_error(const QString& error_text);
    bool is_generating() const { return start_time.has_value(); }

    // Shown instead of the proposed length once "Other Lengths" is pressed.
    QComboBox* key_length_combo = nullptr;
    QLabel* proposed_length_label = nullptr;
    QPushButton* other_lengths_btn = nullptr;
    QLineEdit* private_key_path = nullptr;
    QLineEdit* public_key_path = nullptr;
    QLineEdit* passphrase_input = nullptr;
    QLineEdit* confirm_input = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* generate_btn = nullptr;
    QPushButton* close_btn = nullptr;
    QTimer* timer = nullptr;
    std::optional<QElapsedTimer> start_time;
    QPointer<RSAKeyGenerationWorker> worker_thread;

signals:
    // The running generation ended, successfully or not (after its box).
    void generation_ended();
    // Both key files were written (before generation_ended); the dialog then closes itself.
    void keys_generated(const QString& private_key_path, const QString& public_key_path);

private:
    // Fills the path fields with free names in the Desktop folder for the chosen length, as
    // long as they hold no path of the user's.
    void suggest_paths();
    // An empty passphrase: says what that means and asks; false goes back to the field.
    bool confirm_no_passphrase();
    QString suggested_private;
    QString suggested_public;
    int running_length = 0;
    bool running_custom = false;
    int selected_length() const;
};
