#pragma once

#include "secrets/SecretTypes.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

namespace keyring {

// One item the provider shows other programs. The id names it on the bus (letters, digits and
// '_' only) and stays the same while the vault is open.
struct ItemInfo {
    QString id;
    QString label;
    Attributes attributes;
    quint64 created = 0;  // seconds since the epoch
    quint64 modified = 0; // seconds since the epoch
};

// What a new or changed item holds; the secret is wiped by whoever receives it.
struct ItemWrite {
    QString id; // empty: a new item
    QString label;
    Attributes attributes;
    QByteArray secret;
    QString content_type;
    // Only the label and the attributes change; the secret stays as it is.
    bool keep_secret = false;
};

// The narrow view of the vault the provider works through: the items that are exposed, one
// secret at a time read off the interface thread, and writes that end when the vault file
// holds them. Every callback runs on the interface thread, once.
class SecretBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // No vault is open for reading (never opened, or locked).
    virtual bool locked() const = 0;
    // The exposed items. While locked: the ones known when the vault was last open, or none
    // when it never was.
    virtual QVector<ItemInfo> items() const = 0;

    struct Read {
        bool ok = false;
        QByteArray secret; // the receiver wipes it
        QString content_type;
        QString error; // never holds the secret
    };
    virtual void read_secret(const QString& id, std::function<void(Read)> done) = 0;

    struct Written {
        bool ok = false;
        QString id;
        QString error;
    };
    // Creates the item (write.id empty) or replaces its label, attributes and secret.
    virtual void write_item(ItemWrite write, std::function<void(Written)> done) = 0;
    virtual void remove_item(const QString& id, std::function<void(Written)> done) = 0;

    // Asks for the vault to be read (the window comes forward with its passphrase question);
    // unlocked() or unlock_dismissed() tells how it ended.
    virtual void request_unlock() = 0;
    // A client asked for the lock.
    virtual void request_lock() = 0;

signals:
    void unlocked();
    void unlock_dismissed();
    void locked_now();
    // The list of items changed (an entry marked or unmarked, the vault read again).
    void items_changed();
};

} // namespace keyring
