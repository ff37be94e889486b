// guide_config.json: whether the guide is due.
#include "FuzzSupport.h"
#include "guide/GuideStatus.h"
#include "vault/base/JsonText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // The parser gets a begin and an end pointer, so the input needs no terminating zero and
        // may hold zero bytes.
        const char* text = reinterpret_cast<const char*>(data);
        guide_due(json_text::parse(text, text + size, 256), QStringLiteral("7.2.3"));
    } catch (const std::exception&) {
    }
    return 0;
}
