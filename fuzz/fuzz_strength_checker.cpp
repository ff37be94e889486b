// The strength checker on any text.
#include "FuzzSupport.h"
#include "tools/PasswordStrengthChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PasswordStrengthChecker checker(6, 128);
    const PasswordValidationResult r = checker.validate(QString::fromUtf8(bytes(data, size)));
    // Both ends of the range are valid scores; one outside it traps, which stops the run as a
    // finding.
    if (r.score < 0 || r.score > 100)
        __builtin_trap();
    return 0;
}
