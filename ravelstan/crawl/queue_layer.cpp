// Temporary stand-in for the crawl queue: nothing is ever queued, so every
// reference is left as it was written and the retrieval loop has no work.
#include "ravelstan/crawl/queue.h"

#include "core/dstr.h"

URL *Html = nullptr;
URL *Images = nullptr;
URL *Maps = nullptr;

int AddURL(const char *text, int, int key, long)
{
    Dstrcpy(key, text ? text : "");
    return ADD_NOTQUEUED;
}

int CheckDuplicateURL(URL *, URL *)
{
    return 0;
}

int RemoveURL(int queue)
{
    return queue >= 1 && queue <= 6 ? 0 : -1;
}

int ProcessURL(void)
{
    return 0;
}
