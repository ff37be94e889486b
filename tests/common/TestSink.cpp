#include "common/TestSupport.h"

// The recording sink, for the tests of the vault model and all above it.

void RecordingSink::result(const QString& text) {
    events << QStringLiteral("result: ") + text;
    results << text;
}
void RecordingSink::memory_data(const VaultDocument& d) {
    events << QStringLiteral("memory_data");
    document = d;
}
void RecordingSink::file_status(bool s) {
    events << QStringLiteral("file_status: %1").arg(s ? "true" : "false");
    status = s;
    ++status_count;
}
void RecordingSink::password_list(const PasswordList& l) {
    events << QStringLiteral("password_list");
    list = l;
}
void RecordingSink::decrypt_result(const DecryptResult& r) {
    events << QStringLiteral("decrypt_result");
    decrypted = r;
}
