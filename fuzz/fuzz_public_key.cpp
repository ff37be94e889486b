// The public key reader, PEM and DER.
#include "FuzzSupport.h"
#include "vault/crypto/KeyFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        keyfiles::decode_public_key(bytes(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
