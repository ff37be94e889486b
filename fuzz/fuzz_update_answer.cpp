// The update service's answer to a version check.
#include "FuzzSupport.h"
#include "guide/Updates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    updates::interpret(bytes(data, size));
    return 0;
}
