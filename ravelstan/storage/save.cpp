// Saving retrieved documents.
#include "ravelstan/storage/save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/analysis/css.h"
#include "ravelstan/analysis/html.h"
#include "ravelstan/analysis/imagemap.h"
#include "ravelstan/apps/commands.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"
#include "ravelstan/storage/mirrorfile.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/ui/screen.h"

static constexpr int K_RETRIEVED = 27;

static void SaveHtml(URL *url, FILE *file)
{
    int n = 1;
    while (n > 0 && IsRunning()) {
        n = SReadLine(url, STR_LINE, "\n<");
        if (n <= 0)
            break;
        // The piece may hold NUL bytes: write what was read, not the text.
        // (The program has one thread: the stream needs no lock.)
        const char *piece = Dstrval(STR_LINE);
        if (file)
            fwrite_unlocked(piece, 1, (size_t)n, file);
        if (piece[n - 1] == '<') {
            int flag = 0;
            ProcessToken(url, file, &flag);
            if (flag && url->Stream && url->Size > 0 && Gui_HasTerminal())
                Gui_DisplayPercent((double)(float)(ftell(url->Stream) * 100.0 / url->Size));
        }
    }
}

static void CopyRest(URL *url, FILE *file)
{
    if (!file || !url->Stream)
        return;
    char buf[16384];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, url->Stream)) > 0)
        fwrite(buf, 1, n, file);
}

// The local file cannot be written: said on standard error and in the logs
// with the reason, and counted.
static int FileError(URL *url, const std::string &why)
{
    const char *name = url->LocalName ? url->LocalName : "";
    fprintf(stderr, "  *** ERROR: Unable to write to file \"%s\": %s%s", name, why.c_str(), Gui_LineEnd());
    Log(LOG_BOTH, " <BR><B>ERROR: unable to write to file \"%s\": %s</B>\n", HtmlText(name).c_str(),
        HtmlText(why.c_str()).c_str());
    Gstats(STAT_FILEERRORS, 1);
    return SAVE_FAILED;
}

int SaveURL(URL *url)
{
    if (!url)
        return SAVE_FAILED;
    // The document is written beside its local file and takes its place
    // only when complete: a stop, a signal or a failure leaves the previous
    // copy as it was.
    MirrorFile out;
    bool store = !(url->Flags & URL_CHECKONLY) && Dstrlen(STR_LOCALPATH) > 0 && url->Status != 304;
    if (store) {
        std::string why;
        if (MirrorOpen(url->LocalName, out, why) != 0)
            return FileError(url, why);
        CommandSendPipe("FILE ", url->LocalName, 0);
    } else if (url->Status == 304) {
        Gstats(STAT_UNCHANGED, 1);
        CommandSendPipe("FILE ", url->LocalName ? url->LocalName : "", 0);
    }

    RetrievedForm(url, K_RETRIEVED);
    InsertName(MAP_RETRIEVED, Dstrval(K_RETRIEVED), Dstrval(K_RETRIEVED), 1);

    unsigned long stops = RunStops;
    FILE *file = out.stream;
    int result;
    if (url == Maps) {
        ProcessMap(url, file);
        result = SAVE_MAP;
    } else if (url->ContentType && strncasecmp(url->ContentType, "text/html", 9) == 0) {
        SaveHtml(url, file);
        result = SAVE_HTML;
    } else {
        // A stylesheet of an offline copy has its references rewritten.
        if (!ProcessStylesheet(url, file))
            CopyRest(url, file);
        result = SAVE_OTHER;
    }

    if (!file)
        return result;
    if (RunStops != stops) {
        MirrorDiscard(out);
        return SAVE_STOPPED;
    }
    if (MirrorCommit(out, url->ModTime) != 0)
        return FileError(url, strerror(errno));
    ForgetLocalFile(url->LocalName);
    Gstats(STAT_FILES, 1);
    return result;
}
