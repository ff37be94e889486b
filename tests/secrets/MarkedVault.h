#pragma once

#include "common/TestSupport.h"
#include "secrets/ExposedItems.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"

#include <QString>

// The vault the window's keyring tests read: "alice" (purpose "Build", password `secret`) marked
// as item "b1" ("Build server", service=build), and "dave" ("Wiki"), not marked: nothing of it
// may be offered.
inline void write_marked_vault(const QString& vault, const QByteArray& secret,
                               const QString& public_key) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, public_key);
    vault_ops::add_password(sink, sink.document, QStringLiteral("alice"),
                            QString::fromLatin1(secret), QStringLiteral("Build"), QString());
    entry_codec::entries_to_change(*sink.document).back().change([](Json& entry) {
        entry[keyring::entry_member] =
            keyring::item_member(QStringLiteral("b1"), QStringLiteral("Build server"),
                                 {{QStringLiteral("service"), QStringLiteral("build")}});
    });
    vault_ops::add_password(sink, sink.document, QStringLiteral("dave"), QStringLiteral("pw-d"),
                            QStringLiteral("Wiki"), QStringLiteral("note"));
    vault_file::write_password(sink, sink.document, vault, public_key);
}
