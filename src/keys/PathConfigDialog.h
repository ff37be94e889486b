#pragma once

#include <QDialog>
#include <QString>
#include <tuple>

class QLabel;
class QLineEdit;
class QPushButton;

// Collects the vault path, the two key paths and an optional key passphrase. Reads no file and
// stores nothing: the caller takes what it needs. While a vault is open the vault path is frozen.
class PathConfigDialog : public QDialog {
    Q_OBJECT
public:
    PathConfigDialog(const QString& path_keys2, const QString& path_pris, const QString& path_pubs,
                     QWidget* parent = nullptr, bool is_file_decrypted = false);

    std::tuple<QString, QString, QString> get_paths() const;
    QString get_passphrase() const;

    void browse_keys2();
    void browse_pris();
    void browse_pubs();
    void accept() override;

    QString path_keys2;
    const bool is_file_decrypted;
    QLabel* keys2_label = nullptr;
    QPushButton* keys2_btn = nullptr;
    QLineEdit* pris_edit = nullptr;
    QLineEdit* pubs_edit = nullptr;
    QLineEdit* passphrase_edit = nullptr;
    QPushButton* ok_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

private:
    void browse_key(QLineEdit* edit, const QString& caption, const QString& filter);
};
