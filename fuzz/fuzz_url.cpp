// URL resolution: a reference resolved against a parent record (and, when
// the input asks, a base URL), expanded, and refilled in place.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/ravelstan_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Begin();
    // Input: reference [NUL second reference [NUL base]]; the base, when
    // there is one, stands in the document's base string.
    std::string in(reinterpret_cast<const char *>(data), size);
    std::string first = in.substr(0, in.find('\0'));
    std::string second, base;
    if (first.size() < in.size()) {
        std::string rest = in.substr(first.size() + 1);
        second = rest.substr(0, rest.find('\0'));
        if (second.size() < rest.size())
            base = rest.substr(second.size() + 1);
    }
    if (!base.empty())
        Dstrcpy(STR_BASE, base.c_str());

    URL *parent = AllocURL("http://h:8080/d/e/page.html?q=1", nullptr);
    URL *url = AllocURL(first.c_str(), parent);
    if (url) {
        ExpandURL(url, STR_SCRATCH);
        HasService(first.c_str());
        HasHost(first.c_str());
        NoServerService(url);
        FillURL(url, second.c_str(), parent);
        ExpandURL(url, STR_SCRATCH);
        // A record resolved against a relative one.
        URL *child = AllocURL(second.c_str(), url);
        if (child)
            ExpandURL(child, STR_SCRATCH);
        FreeURL(child);
    }
    FreeURL(url);
    FreeURL(parent);
    fuzzenv::End();
    return 0;
}
