// Run statistics: the counters any module adds to, and the execution summary
// written at the end of a run.
#include "ravelstan/crawl/stats.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "ravelstan/logs/logs.h"
#include "ravelstan/ui/screen.h"

double Values[STAT_VALUES];

void Gstats_init(int which)
{
    if (which == -1) {
        for (double &v : Values)
            v = 0;
        Values[STAT_START] = static_cast<double>(time(nullptr));
    } else if (which >= 0 && which < STAT_VALUES) {
        Values[which] = which == STAT_START ? static_cast<double>(time(nullptr)) : 0;
    }
}

void Gstats(int which, long amount)
{
    if (which >= 0 && which < STAT_VALUES)
        Values[which] += static_cast<double>(amount);
}

namespace {

void SummaryLine(const char *format, const char *line)
{
    Gui_DisplayLink(-1, line);
    Log(LOG_BOTH, format, line);
}

}  // namespace

void Gstats_summary(void)
{
    char line[160];
    Log(LOG_BOTH, "\n<hr>\n<H3>Execution summary</H3>\n");
    Gui_DisplayLink(-1, " ");

    snprintf(line, sizeof line, "Total servers encountered: %.0f", Values[STAT_SERVERS]);
    SummaryLine("%s\n", line);
    double share = Values[STAT_SERVERS] != 0 ? Values[STAT_BADSERVERS] * 100 / Values[STAT_SERVERS] : 0;
    snprintf(line, sizeof line, "Total invalid servers: %.0f (%.1f%%)", Values[STAT_BADSERVERS], share);
    SummaryLine("<BR>%s\n", line);

    struct Counter {
        const char *format;
        int which;
    };
    static constexpr Counter counters[] = {
        {"Total URLs found: %.0f", STAT_FOUND},
        {"Total URLs failed: %.0f", STAT_FAILED},
        {"Total files retrieved: %.0f", STAT_FILES},
        {"Total files unchanged: %.0f", STAT_UNCHANGED},
        {"Total file errors: %.0f", STAT_FILEERRORS},
    };
    for (const Counter &c : counters) {
        snprintf(line, sizeof line, c.format, Values[c.which]);
        SummaryLine("<BR>%s\n", line);
    }

    double bytes = Values[STAT_BYTES];
    int n = snprintf(line, sizeof line, "Total bytes retrieved: %.0f", bytes);
    if (n > 0 && n < static_cast<int>(sizeof line)) {
        if (bytes >= 1048576)
            snprintf(line + n, sizeof line - n, " (%.2fM)", bytes / 1048576);
        else if (bytes >= 1024)
            snprintf(line + n, sizeof line - n, " (%.2fK)", bytes / 1024);
    }
    SummaryLine("<BR>%s\n", line);

    // A clock set back during the run shows as no time rather than a
    // negative one.
    double elapsed = Values[STAT_END] - Values[STAT_START];
    if (!(elapsed > 0))
        elapsed = 0;
    double hours = std::floor(elapsed / 3600);
    double minutes = std::floor((elapsed - 3600 * hours) / 60);
    double seconds = std::fmod(std::floor(elapsed), 60);
    snprintf(line, sizeof line, "Total elapsed time: %02.0f:%02.0f:%02.0f", hours, minutes, seconds);
    SummaryLine("<BR>%s\n", line);
}

void Gstats_close(void)
{
    Values[STAT_END] = static_cast<double>(time(nullptr));
    Gstats_summary();
}
