// The HTML scanner and link rewriter over one retrieved page: the page is
// read in pieces up to each '<' and every tag goes through ProcessToken, as
// saving does; references reach the crawl queue and are freed again.
#include <cstdint>
#include <cstdlib>

#include "fuzz/ravelstan_env.h"
#include "ravelstan/analysis/html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzenv::Begin();
    // The last byte picks the settings that change what the scanner writes.
    unsigned char opt = size ? data[size - 1] : 0;
    Settings.RemoveRestricted = opt & 1;
    Settings.CommentTag = (opt & 2) ? 'S' : 'M';
    Settings.XObject = (opt & 4) ? 0 : 1;
    Settings.FatFormat = (opt & 8) ? 3 : 0;
    Settings.LinkChecking = (opt >> 4) & 1;
    Settings.FileCaseFormat = (opt >> 5) % 3;
    if (opt & 0x80)
        Dstrclr(STR_LOCALPATH);  // a mapping run: nothing stored
    // The first byte's low bit: an offline copy (requisites, styles, srcset).
    Settings.Offline = size > 1 && (data[0] & 1);

    URL *doc = AllocURL("http://h/d/page.html", nullptr);
    if (!doc) {
        fuzzenv::End();
        return 0;
    }
    doc->Stream = fuzzenv::Stream(data, size);
    doc->Size = (int)size;
    doc->Depth = 1;
    Html = doc;

    char *text = nullptr;
    size_t textSize = 0;
    FILE *out = (opt & 0x80) ? nullptr : open_memstream(&text, &textSize);
    for (;;) {
        int n = SReadLine(doc, STR_LINE, "\n<");
        if (n <= 0)
            break;
        const char *piece = Dstrval(STR_LINE);
        if (out)
            fwrite(piece, 1, (size_t)n, out);
        if (piece[n - 1] == '<') {
            int flag = 0;
            ProcessToken(doc, out, &flag);
        }
    }
    if (out)
        fclose(out);
    free(text);
    fuzzenv::End();
    return 0;
}
