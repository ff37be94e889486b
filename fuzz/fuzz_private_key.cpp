// The private key reader, PEM and DER, protected or not.
#include "FuzzSupport.h"
#include "vault/crypto/KeyFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        keyfiles::decode_private_key(bytes(data, size), QByteArray("fuzz passphrase"));
    } catch (const std::exception&) {
    }
    return 0;
}
