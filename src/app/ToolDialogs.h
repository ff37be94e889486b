#pragma once

#include <QMap>
#include <QObject>
#include <functional>

class EntryPanel;
class QWidget;

// The password and key tools the window opens: the quick generator (with the entry panel's
// length and type), the advanced generator and the key pair generation.
class ToolDialogs : public QObject {
    Q_OBJECT
public:
    struct Needs {
        QWidget* window = nullptr; // the parent of the dialogs
        EntryPanel* panel = nullptr;
        std::function<void(const QString&)> log;
        // A new key pair and its passphrase, for the next path dialog or new vault.
        std::function<void(const QString& pri, const QString& pub, const QString& passphrase)>
            carry_generated_keys;
    };
    ToolDialogs(Needs needs, QObject* parent);

    void generate_password();
    void advanced_password_generation();
    // True when a key pair was made.
    bool generate_rsa_keys();
    // A quick-generator record for the length and type the panel shows now.
    QMap<QString, QString> panel_quick_password();

private:
    Needs needs;
};
