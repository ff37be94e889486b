#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QMap>
#include <QMetaType>
#include <QString>

// The values the session bus interface carries beyond Qt's own types.
namespace keyring {

using Attributes = QMap<QString, QString>;

// A secret on the bus: the session it is sealed for, the cipher's parameters (the IV of the
// encrypted transport, empty for the plain one), the sealed bytes and their content type.
struct WireSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString content_type;
};

using WireSecrets = QMap<QDBusObjectPath, WireSecret>;

// The bus's names for the objects and the errors.
inline const QString service_name = QStringLiteral("org.freedesktop.secrets");
inline const QString root_path = QStringLiteral("/org/freedesktop/secrets");
inline const QString collection_path =
    QStringLiteral("/org/freedesktop/secrets/collection/tessarin");
inline const QString default_alias_path =
    QStringLiteral("/org/freedesktop/secrets/aliases/default");
inline const QString service_interface = QStringLiteral("org.freedesktop.Secret.Service");
inline const QString collection_interface = QStringLiteral("org.freedesktop.Secret.Collection");
inline const QString item_interface = QStringLiteral("org.freedesktop.Secret.Item");
inline const QString session_interface = QStringLiteral("org.freedesktop.Secret.Session");
inline const QString prompt_interface = QStringLiteral("org.freedesktop.Secret.Prompt");
inline const QString properties_interface = QStringLiteral("org.freedesktop.DBus.Properties");

inline const QString error_locked = QStringLiteral("org.freedesktop.Secret.Error.IsLocked");
inline const QString error_no_session = QStringLiteral("org.freedesktop.Secret.Error.NoSession");
inline const QString error_no_object = QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject");
inline const QString error_denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
inline const QString error_not_supported =
    QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
inline const QString error_failed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
inline const QString error_arguments = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// Registers the types above with Qt's bus marshalling (once per process; repeated calls are
// harmless).
void register_types();

} // namespace keyring

QDBusArgument& operator<<(QDBusArgument& argument, const keyring::WireSecret& secret);
const QDBusArgument& operator>>(const QDBusArgument& argument, keyring::WireSecret& secret);

Q_DECLARE_METATYPE(keyring::WireSecret)
Q_DECLARE_METATYPE(keyring::WireSecrets)
