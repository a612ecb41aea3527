// The configuration-line reader: an environment file read line by line and
// every line applied, as ProcessArgs does.
#include <cstdint>

#include "fuzz/ravelstan_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Begin();
    FILE *f = fuzzenv::Stream(data, size);
    if (f) {
        int flag = 0;
        for (;;) {
            int n = ReadLine(f, STR_LINE);
            if (n == 0 && (feof(f) || ferror(f)))
                break;
            flag = ProcessLine(Dstrval(STR_LINE), flag);
        }
        fclose(f);
    }
    // What the lines set up: command templates, log names, insert list,
    // proxy; the run's settings start again from Begin.
    ArgsClose();
    Proxy_SetHost("none");
    Proxy_SetPort(0);
    RestStopTime = RestDuration = 0;
    fuzzenv::End();
    return 0;
}
