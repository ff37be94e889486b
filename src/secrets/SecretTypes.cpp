/*
 * Lets Qt carry WireSecret over D-Bus as one structure of four fields, and registers it with the
 * two map types for use in messages.
 */
#include "secrets/SecretTypes.h"

#include <QDBusMetaType>

QDBusArgument& operator<<(QDBusArgument& argument, const keyring::WireSecret& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.content_type;
    argument.endStructure();
    return argument;
}

// The fields must be read in the order operator<< writes them, which gives the signature (oayays).
const QDBusArgument& operator>>(const QDBusArgument& argument, keyring::WireSecret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.content_type;
    argument.endStructure();
    return argument;
}

namespace keyring {

void register_types() {
    qDBusRegisterMetaType<Attributes>();
    qDBusRegisterMetaType<WireSecret>();
    qDBusRegisterMetaType<WireSecrets>();
}

} // namespace keyring
