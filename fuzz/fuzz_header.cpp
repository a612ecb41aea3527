// The response-header reader over one stored response, then ScanTime over the
// same bytes as one date text.
#include <cstdint>
#include <string>

#include "fuzz/ravelstan_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Begin();
    URL *url = AllocURL("http://h/d/page.html", nullptr);
    if (url) {
        url->Stream = fuzzenv::Stream(data, size);
        url->Size = -1;
        url->Depth = 1;
        // The first meeting with a server and an unfollowed redirection read
        // the header differently.
        unsigned char opt = size ? data[0] : 0;
        if (opt & 1)
            url->Flags |= URL_NEWSERVER;
        if (opt & 2)
            url->Flags |= URL_NOREDIRECT;
        Html = url;
        ReadHeader(url, 1);
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    ScanTime(text.c_str());
    fuzzenv::End();
    return 0;
}
