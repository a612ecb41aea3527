// TEMPORARY stand-in for the HTML scanner until the real one lands: the tag
// is copied unchanged and nothing is queued.
#include "ravelstan/analysis/html.h"

#include "core/dstr.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/net/net.h"

static constexpr int K_TAG = 31;

int ProcessToken(URL *url, FILE *file, int *flag)
{
    *flag = 0;
    int n = SReadLineSkip(url, K_TAG, "<>");
    // A '<' before any '>' starts the next tag: give it back.
    if (n > 0 && Dstrpeek(K_TAG, -1) == '<' && url->Stream && fseek(url->Stream, -1, SEEK_CUR) == 0) {
        Dstrcut(K_TAG, -1, 1);
        n--;
    }
    if (file)
        fwrite(Dstrval(K_TAG), 1, (size_t)Dstrlen(K_TAG), file);
    return n;
}
