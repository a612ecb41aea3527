// Saving retrieved documents.
#include "ravelstan/storage/save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <utime.h>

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
#include "ravelstan/storage/naming.h"
#include "ravelstan/ui/screen.h"

static constexpr int K_RETRIEVED = 27;

namespace {
struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
}

static void SaveHtml(URL *url, FILE *file)
{
    int n = 1;
    while (n > 0 && IsRunning()) {
        n = SReadLine(url, STR_LINE, "\n<");
        if (n <= 0)
            break;
        // The piece may hold NUL bytes: write what was read, not the text.
        const char *piece = Dstrval(STR_LINE);
        if (file)
            fwrite(piece, 1, (size_t)n, file);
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

int SaveURL(URL *url)
{
    if (!url)
        return SAVE_FAILED;
    File file;
    bool store = !(url->Flags & URL_CHECKONLY) && Dstrlen(STR_LOCALPATH) > 0 && url->Status != 304;
    if (store) {
        // Nothing is written outside the local directory, whatever the name.
        errno = 0;
        if (IsInsideLocalPath(url->LocalName))
            file.reset(Fopen(url->LocalName, "wb"));
        if (!file) {
            const char *name = url->LocalName ? url->LocalName : "";
            const char *reason = errno ? strerror(errno) : "outside the local path";
            fprintf(stderr, "  *** ERROR: Unable to write to file \"%s\": %s%s", name, reason, Gui_LineEnd());
            Log(LOG_BOTH, " <BR><B>ERROR: unable to write to file \"%s\": %s</B>\n", name, reason);
            Gstats(STAT_FILEERRORS, 1);
            return SAVE_FAILED;
        }
        CommandSendPipe("FILE ", url->LocalName, 0);
        Gstats(STAT_FILES, 1);
    } else if (url->Status == 304) {
        Gstats(STAT_UNCHANGED, 1);
        CommandSendPipe("FILE ", url->LocalName ? url->LocalName : "", 0);
    }

    RetrievedForm(url, K_RETRIEVED);
    InsertName(MAP_RETRIEVED, Dstrval(K_RETRIEVED), Dstrval(K_RETRIEVED), 1);

    int result;
    if (url == Maps) {
        ProcessMap(url, file.get());
        result = SAVE_MAP;
    } else if (url->ContentType && strncasecmp(url->ContentType, "text/html", 9) == 0) {
        SaveHtml(url, file.get());
        result = SAVE_HTML;
    } else {
        // A stylesheet of an offline copy has its references rewritten.
        if (!ProcessStylesheet(url, file.get()))
            CopyRest(url, file.get());
        result = SAVE_OTHER;
    }

    // A stopped save is closed and timed like a complete one.
    if (file) {
        file.reset();
        struct utimbuf times;
        times.actime = url->ModTime;
        times.modtime = url->ModTime;
        utime(url->LocalName, &times);
        ForgetLocalFile(url->LocalName);
    }
    return result;
}
