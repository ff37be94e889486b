#pragma once

#include "secrets/VaultBackend.h"

#include <QObject>
#include <functional>
#include <memory>

class Clock;
class ConsentQuestion;
class QAction;
class QMainWindow;
class VaultFlows;
class VaultSession;
namespace keyring {
class SecretProvider;
}

// The window's keyring provider: the Tools menu's "Offer Passwords to Other Programs" (kept in
// config.json as `secret_service`) and its settings ("Passwords for Other Programs...": the
// programs always allowed, `secret_service_allowed`), the consent question, and the window's
// part in a client's unlock: it comes forward and reads the vault (its passphrase question).
// The lock (Ctrl+L, idle, screen lock) reaches the provider through the session.
class SecretServiceOption : public QObject, public keyring::VaultReader {
    Q_OBJECT
public:
    struct Needs {
        QMainWindow* window = nullptr;
        VaultSession* session = nullptr;
        VaultFlows* flows = nullptr;
        QAction* lock_action = nullptr;
        Clock* clock = nullptr;
        std::function<void(const QString&)> log;
    };
    explicit SecretServiceOption(Needs needs, QObject* parent = nullptr);
    ~SecretServiceOption() override;

    void set_offered(bool on);
    bool serving() const;
    // Why the provider does not serve, or that it does.
    QString status_text() const;
    // The settings dialog; applies what the user chose.
    void edit_settings();
    keyring::SecretProvider& provider() { return *provider_; }

    // The window comes forward and reads the vault; the lock a client asks for.
    void read_vault(std::function<void(bool read)> done) override;
    void lock_vault() override;

private:
    void check_read_ended();
    // Stops the provider for good (the window closes).
    void end();
    void keep(const QString& failure, const std::function<void()>& save);

    Needs needs_;
    QAction* offer_action_ = nullptr;
    ConsentQuestion* consent_ = nullptr;
    std::unique_ptr<keyring::VaultBackend> backend_;
    std::unique_ptr<keyring::SecretProvider> provider_;
    std::vector<std::function<void(bool)>> waiting_reads_;
};
