// TEMPORARY stand-in for image maps until the real module lands: no anchor
// is a map, no map file is found, a map body is copied unchanged.
#include "ravelstan/analysis/imagemap.h"

#include "ravelstan/crawl/url.h"

int IsImageMap(URL *) { return 0; }

int QueryMapFile(URL *) { return 0; }

int ProcessMap(URL *url, FILE *file)
{
    if (!url->Stream)
        return 0;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, url->Stream)) > 0)
        if (file)
            fwrite(buf, 1, n, file);
    return 0;
}
