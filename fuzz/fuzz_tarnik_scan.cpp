// tarnik's document scan: one document (with an optional URL line and HTTP
// response in front) checked against the bundled rules.
#include "fuzz/tarnik_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Check(fuzzenv::BundledRules(), std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}
