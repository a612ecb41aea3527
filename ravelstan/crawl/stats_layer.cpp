// TEMPORARY stand-in for the run statistics until the real module replaces
// it: the counters and the execution summary as the logs expect them.
#include "ravelstan/crawl/stats.h"

#include <cstdio>
#include <ctime>

#include "ravelstan/logs/logs.h"
#include "ravelstan/ui/screen.h"

// Counters indexed by the STAT_ constants from stats.h.
double Values[STAT_VALUES];

void Gstats_init(int which)
{
    // An index outside -1 and 0..STAT_VALUES-1 falls through every branch and changes nothing.
    if (which == -1) {
        for (double &v : Values)
            v = 0;
        Values[STAT_START] = (double)time(nullptr);
    } else if (which == STAT_START) {
        Values[STAT_START] = (double)time(nullptr);
    } else if (which >= 0 && which < STAT_VALUES) {
        Values[which] = 0;
    }
}

void Gstats(int which, long amount)
{
    if (which >= 0 && which < STAT_VALUES)
        Values[which] += (double)amount;
}

// The screen gets the bare text, and both logs get it through format.
static void Line(const char *format, const char *text)
{
    Gui_DisplayLink(-1, text);
    Log(LOG_BOTH, format, text);
}

// Writes the summary straight from Values. It keeps no failure list, and nothing is inserted into
// the local log.
void Gstats_close(void)
{
    char line[256];
    Values[STAT_END] = (double)time(nullptr);
    Log(LOG_BOTH, "\n<hr>\n<H3>Execution summary</H3>\n");
    Gui_DisplayLink(-1, " ");
    snprintf(line, sizeof line, "Total servers encountered: %.0f", Values[0]);
    Line("%s\n", line);
    // Values[0] and Values[1] are STAT_SERVERS and STAT_BADSERVERS. With no servers the share is
    // 0.
    double share = Values[0] ? Values[1] * 100 / Values[0] : 0;
    snprintf(line, sizeof line, "Total invalid servers: %.0f (%.1f%%)", Values[1], share);
    Line("<BR>%s\n", line);
    static const char *const names[] = {"URLs found", "URLs failed", "files retrieved",
                                        "files unchanged", "file errors"};
    // Paired with names by position: 6 found, 7 failed, 3 files, 4 unchanged, 5 file errors.
    static const int which[] = {6, 7, 3, 4, 5};
    for (int i = 0; i < 5; i++) {
        snprintf(line, sizeof line, "Total %s: %.0f", names[i], Values[which[i]]);
        Line("<BR>%s\n", line);
    }
    double bytes = Values[STAT_BYTES];
    int n = snprintf(line, sizeof line, "Total bytes retrieved: %.0f", bytes);
    if (bytes >= 1048576)
        snprintf(line + n, sizeof line - n, " (%.2fM)", bytes / 1048576);
    else if (bytes >= 1024)
        snprintf(line + n, sizeof line - n, " (%.2fK)", bytes / 1024);
    Line("<BR>%s\n", line);
    // Truncated to whole seconds; 3725 s prints as 01:02:05.
    long elapsed = (long)(Values[STAT_END] - Values[STAT_START]);
    long h = elapsed / 3600;
    snprintf(line, sizeof line, "Total elapsed time: %02d:%02d:%02d", (int)h,
             (int)((elapsed - 3600 * h) / 60), (int)(elapsed % 60));
    Line("<BR>%s\n", line);
}
