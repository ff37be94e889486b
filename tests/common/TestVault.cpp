#include "common/TestSupport.h"

#include "vault/file/VaultFile.h"

// Reading a vault back, for the tests of the vault file and all above it.

QStringList accounts_in_vault(const QString& vault, const QString& private_key,
                              const QString& passphrase) {
    RecordingSink read;
    vault_file::read_password(read, vault, private_key, passphrase);
    QStringList accounts;
    for (const StoredEntry& entry : *read.document->entries())
        accounts << entry.text(StoredEntry::Account);
    return accounts;
}
