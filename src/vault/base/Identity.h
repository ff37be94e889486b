#pragma once

#include <QString>

// The program's identity and the build settings the vault core needs.
namespace identity {

inline const QString name = QStringLiteral("Tessarin");
// The project version of the build (CMake's project()).
inline const QString version = QStringLiteral(TESSARIN_VERSION);
inline const QString language_version = QStringLiteral("en-US");
// Names the per-user settings directory under the home directory.
inline const QString name_md5 = QStringLiteral("5e8a71c2d94b06f3a1c7e2b980d4f615");
// Written into the header of every new vault and sent with update checks.
inline const QString program_uuid = QStringLiteral("a3c4e0d2-7b19-4f6e-9d85-2e1f60b7c4a9");

// "{name} v{version}": window title, notification title and user agent.
QString title_text();

// The default key passphrase (a build setting). Opens private keys whenever no custom
// passphrase is given and protects new keys whose owner typed none. Never log or show it.
QByteArray default_key_passphrase();

} // namespace identity
