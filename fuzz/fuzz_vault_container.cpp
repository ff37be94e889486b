// The vault container under a fixed test key: unwrap, EAX, JSON, then the list.
#include "FuzzSupport.h"
#include "vault/KeyFiles.h"
#include "vault/VaultFile.h"

#include <QFile>

namespace {
struct Null : TaskSink {
    void result(const QString&) override {}
    void memory_data(const VaultDocument&) override {}
    void file_status(bool) override {}
    void password_list(const PasswordList&) override {}
    void decrypt_result(const DecryptResult&) override {}
};

const Botan::Private_Key& key() {
    static const auto k = [] {
        QFile f(QStringLiteral(TESSARIN_FUZZ_DIR "/keys/fuzz_private.pem"));
        f.open(QIODevice::ReadOnly);
        return keyfiles::decode_private_key(f.readAll(), QByteArray());
    }();
    return *k;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const QByteArray text = vault_file::open(key(), bytes(data, size), "v", "k");
        const VaultDocument doc = vault_ops::parse(text);
        Null sink;
        vault_ops::load_password_list(sink, doc);
    } catch (const std::exception&) {
    }
    return 0;
}
