// The entry cipher's decryption of a stored ciphertext under key texts from the input.
#include "FuzzSupport.h"
#include "vault/crypto/EntryCipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(bytes(data, size));
    const QString key = text.left(32), iv = text.mid(32, 16), cip = text.mid(48);
    try {
        entry_cipher::decrypt(iv, key, cip);
    } catch (const std::exception&) {
    }
    return 0;
}
