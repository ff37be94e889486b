#pragma once

#include "common/TestSupport.h"
#include "secrets/ExposedItems.h"
#include "vault/file/VaultFile.h"
#include "vault/model/EntryCodec.h"

#include <QString>

// Marks the document's last entry as keyring item `item`, labelled "Build server" with the
// attribute service=build.
inline void mark_last_as_build_server(Vault& document, const QString& item) {
    entry_codec::entries_to_change(document).back().change([&item](Json& entry) {
        entry[keyring::entry_member] =
            keyring::item_member(item, QStringLiteral("Build server"),
                                 {{QStringLiteral("service"), QStringLiteral("build")}});
    });
}

// The vault the window's keyring tests read: "alice" (purpose "Build", password `secret`) marked
// as item "b1" ("Build server", service=build), and "dave" ("Wiki"), not marked: nothing of it
// may be offered.
inline void write_marked_vault(const QString& vault, const QByteArray& secret,
                               const QString& public_key) {
    RecordingSink sink;
    vault_file::create_new_password_file(sink, vault, public_key);
    vault_ops::add_password(sink, sink.document, QStringLiteral("alice"),
                            QString::fromLatin1(secret), QStringLiteral("Build"), QString());
    mark_last_as_build_server(*sink.document, QStringLiteral("b1"));
    vault_ops::add_password(sink, sink.document, QStringLiteral("dave"), QStringLiteral("pw-d"),
                            QStringLiteral("Wiki"), QStringLiteral("note"));
    vault_file::write_password(sink, sink.document, vault, public_key);
}
