#pragma once

#include "secrets/Caller.h"
#include "secrets/SecretBackend.h"
#include "secrets/SecretTypes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <map>
#include <memory>
#include <optional>

class Clock;
class QDBusServiceWatcher;

namespace keyring {

class Consent;
class ConsentGate;
class Transport;

// The provider of org.freedesktop.secrets on a session bus: the Service, one Collection (the
// open vault, also named by the "default" alias), its Items, the clients' Sessions and the
// Prompts that wait for the vault to be read. Everything it shows comes from the backend;
// every read of a secret, creation, change and deletion passes the consent gate first.
class SecretProvider : public QDBusVirtualObject {
    Q_OBJECT
public:
    SecretProvider(SecretBackend& backend, Consent& consent, Clock* clock = nullptr,
                   QObject* parent = nullptr);
    ~SecretProvider() override;

    enum class Started { Serving, NameTaken, NoBus };
    // Serves on `connection` when nobody owns the name; never queues for it or takes it over.
    Started start(const QDBusConnection& connection);
    void stop();
    bool serving() const { return serving_; }
    // Why the provider does not serve, in words for the log and the settings; empty when it does.
    QString status_text() const { return status_; }

    // The executables that may read and write without a question (not delete).
    void set_allowed_programs(const QStringList& executables);
    QStringList allowed_programs() const;
    int open_sessions() const { return int(sessions_.size()); }
    ConsentGate& gate() { return *gate_; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

signals:
    // One line for the log: which program did what with which item (never a secret).
    void log(const QString& line);
    void allowed_programs_changed(const QStringList& executables);

private:
    struct Session {
        QString owner; // the client's unique bus name
        std::unique_ptr<Transport> transport;
    };
    struct Prompt {
        QString owner;
        QList<QDBusObjectPath> objects;
        bool started = false;
    };

    // ---- dispatch (SecretProvider.cpp) ----
    void service_call(const QDBusMessage& message);
    void session_call(const QString& path, const QDBusMessage& message);
    void prompt_call(const QString& path, const QDBusMessage& message);
    void open_session(const QDBusMessage& message);
    void unlock(const QDBusMessage& message);
    void lock(const QDBusMessage& message);
    void read_alias(const QDBusMessage& message);
    void complete_prompts(bool dismissed);
    void complete_prompt(const QString& path, bool dismissed);
    void on_locked();
    void on_items_changed();

    // ---- the collection and its items (SecretProvider_items.cpp) ----
    void collection_call(const QDBusMessage& message);
    void item_call(const ItemInfo& item, const QDBusMessage& message);
    void search(const QDBusMessage& message, bool service);
    void get_secrets(const QDBusMessage& message);
    void get_secret(const ItemInfo& item, const QDBusMessage& message);
    void create_item(const QDBusMessage& message);
    void set_secret(const ItemInfo& item, const QDBusMessage& message);
    void delete_item(const ItemInfo& item, const QDBusMessage& message);
    void write(const QDBusMessage& message, const QString& action, ItemWrite write, bool created);
    // Reads the secrets of `items` one after the other and seals them for `session`.
    void read_and_seal(const QDBusMessage& message, const QString& session, QVector<ItemInfo> items,
                       WireSecrets sealed, bool single);

    // ---- properties, signals, introspection (SecretProvider_properties.cpp) ----
    void properties_call(const QString& path, const QDBusMessage& message);
    QVariantMap properties_of(const QString& path) const;
    void set_property(const QString& path, const QDBusMessage& message);
    void emit_signal(const QString& path, const QString& interface, const QString& name,
                     const QVariantList& arguments);
    void emit_locked_changed();

    // ---- helpers ----
    std::optional<ItemInfo> item_at(const QString& path) const;
    static QString item_path(const QString& id);
    QList<QDBusObjectPath> item_paths() const;
    bool is_collection(const QString& path) const;
    Caller caller_of(const QDBusMessage& message) const;
    // The session `path` when `message`'s sender opened it.
    const Session* session_for(const QString& path, const QDBusMessage& message) const;
    void reply(const QDBusMessage& message, const QVariantList& arguments);
    void fail(const QDBusMessage& message, const QString& name, const QString& text);
    // The client's session `session`, when secrets may pass through it now: none (and an error
    // to the client) without that session or with the vault locked.
    const Session* secrets_open(const QString& session, const QDBusMessage& message);
    // The clear secret a client sent: none (and an error to the client) without its session,
    // with the vault locked, or when it does not unseal.
    std::optional<QByteArray> received_secret(const WireSecret& wire, const QDBusMessage& message);
    // Runs `allowed` when the caller may do `action`; otherwise answers AccessDenied. A lock or
    // Close before the answer ends the request with an error.
    void with_consent(const QDBusMessage& message, const QString& action, bool always_ask,
                      std::function<void()> allowed);

    SecretBackend& backend_;
    std::unique_ptr<ConsentGate> gate_;
    QDBusConnection connection_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool serving_ = false;
    QString status_;
    std::map<QString, Session> sessions_;
    std::map<QString, Prompt> prompts_;
    quint64 next_object_ = 1;
    // Changes every time the provider stops, so that late backend answers are dropped.
    quint64 round_ = 0;
    // Changes every time the vault leaves memory, so that requests made on it end.
    quint64 locks_ = 0;
};

} // namespace keyring
