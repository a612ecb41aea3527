// Image-map lines: one retrieved map body converted (to NCSA or to CERN as
// the input's size picks) with every target queued and rewritten; then the
// same bytes as the HTML behind a map anchor, where the ismap image is
// looked for.
#include <cstdint>
#include <cstdlib>

#include "fuzz/ravelstan_env.h"
#include "ravelstan/analysis/imagemap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Begin();
    Settings.MapType = size % 2 ? MAPTYPE_CERN : MAPTYPE_NCSA;
    URL *page = AllocURL("http://h/d/page.html", nullptr);
    URL *map = AllocURL("http://h/maps/nav.map", nullptr);
    if (page && map) {
        page->Depth = map->Depth = 1;
        Html = page;
        Maps = map;
        map->Stream = fuzzenv::Stream(data, size);
        char *text = nullptr;
        size_t textSize = 0;
        FILE *out = open_memstream(&text, &textSize);
        ProcessMap(map, out);
        if (out)
            fclose(out);
        free(text);

        page->Stream = fuzzenv::Stream(data, size);
        IsImageMap(page);
    } else {
        FreeURL(page);
        FreeURL(map);
    }
    fuzzenv::End();
    return 0;
}
