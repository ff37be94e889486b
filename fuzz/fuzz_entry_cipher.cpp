// The entry cipher's decryption of a stored ciphertext under key texts from the input.
#include "FuzzSupport.h"
#include "vault/Base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(bytes(data, size));
    const QString key = text.left(32), iv = text.mid(32, 16), cip = text.mid(48);
    try {
        decrypt(iv, key, cip);
    } catch (const std::exception&) {
    }
    return 0;
}
