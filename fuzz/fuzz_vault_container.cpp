// The vault container under a fixed test key: unwrap, EAX, JSON, then the list.
#include "FuzzSupport.h"
#include "vault/crypto/KeyFiles.h"
#include "vault/file/VaultFile.h"

#include <QFile>

namespace {

const Botan::Private_Key& key() {
    // The key file is read and decoded on the first call only; the static then owns the key, so
    // the returned reference stays valid for later inputs.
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
        // Parsing sees only bytes that opening accepted, since a throw there ends the run for this
        // input.
        const VaultDocument doc = vault_ops::parse(text);
        NullSink sink;
        vault_ops::load_password_list(sink, doc);
    } catch (const std::exception&) {
    }
    return 0;
}
