/*
 * Builds the title string and hands out the build's default key passphrase as bytes.
 */
#include "vault/base/Identity.h"

#include "BuildSettings.h"

namespace identity {

QString title_text() {
    return QStringLiteral("%1 v%2").arg(name, version);
}

QByteArray default_key_passphrase() {
    return QByteArray(TESSARIN_DEFAULT_KEY_PASSPHRASE_VALUE);
}

} // namespace identity
