// guide_config.json: whether the guide is due.
#include "FuzzSupport.h"
#include "guide/GuideStatus.h"
#include "vault/model/VaultDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        guide_due(*vault_ops::parse(bytes(data, size)), QStringLiteral("7.2.3"));
    } catch (const std::exception&) {
    }
    return 0;
}
