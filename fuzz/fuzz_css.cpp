// The stylesheet reference scanner over one CSS text: the references found
// must lie in order inside the text, and rewriting hands each to the crawl
// queue, as saving a stylesheet of an offline copy does.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/ravelstan_env.h"
#include "ravelstan/analysis/css.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Begin();
    Settings.Offline = 1;
    std::string css(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    for (const CssRef &r : CssReferences(css)) {
        if (r.Start < at || r.End < r.Start || r.End > css.size() || r.Url.empty())
            abort();
        at = r.End;
    }
    URL *doc = AllocURL("http://h/d/_static/style.css?v=1", nullptr);
    if (doc) {
        doc->Depth = 1;
        Html = doc;
        CssRewrite(css);
    }
    fuzzenv::End();
    return 0;
}
