// Run statistics: the counters any module adds to, and the execution summary
// written at the end of a run.
#include "ravelstan/crawl/stats.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "ravelstan/logs/logs.h"
#include "ravelstan/ui/screen.h"

// Counters indexed by the STAT_ constants. STAT_START and STAT_END hold seconds since the epoch,
// and every other entry is a running sum that Gstats adds to.
double Values[STAT_VALUES];

namespace {

// The documents that failed, in the order they failed, and where each is.
struct Failure {
    std::string url, anchor, reason;
};
std::vector<Failure> Failures;
// Maps a URL to its index in Failures. A repeated failure is then caught, and a reason found,
// without scanning the list, while Failures keeps the order for the summary and the log.
std::unordered_map<std::string, size_t> FailedAt;

// Both are cleared together because FailedAt's indexes point into Failures and would otherwise
// point past its end.
void ForgetFailures(void)
{
    Failures.clear();
    FailedAt.clear();
}

}  // namespace

// Resetting STAT_FAILED also forgets the failure list, so the count and the listed URLs stay in
// step. An index outside -1 and 0..STAT_VALUES-1 changes nothing.
void Gstats_init(int which)
{
    if (which == -1 || which == STAT_FAILED)
        ForgetFailures();
    if (which == -1) {
        for (double &v : Values)
            v = 0;
        // The start time is stamped after the zeroing, so the elapsed time counts from this call.
        Values[STAT_START] = static_cast<double>(time(nullptr));
    } else if (which >= 0 && which < STAT_VALUES) {
        Values[which] = which == STAT_START ? static_cast<double>(time(nullptr)) : 0;
    }
}

// An index out of range is ignored. Counters are doubles, and a negative amount subtracts.
void Gstats(int which, long amount)
{
    if (which >= 0 && which < STAT_VALUES)
        Values[which] += static_cast<double>(amount);
}

namespace {

// The screen gets the bare text. The logs get it through format, which adds the <BR> and the
// newline.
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
    // With no servers the share is 0 rather than a division by zero; 4 bad out of 20 servers gives
    // 20.0%.
    double share = Values[STAT_SERVERS] != 0 ? Values[STAT_BADSERVERS] * 100 / Values[STAT_SERVERS] : 0;
    snprintf(line, sizeof line, "Total invalid servers: %.0f (%.1f%%)", Values[STAT_BADSERVERS], share);
    SummaryLine("<BR>%s\n", line);

    struct Counter {
        const char *format;
        int which;
    };
    // Each format must hold exactly one %.0f for the counter's value. The table's order is the
    // order of the summary lines.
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
    // The suffix is appended only when the first text fitted, so line + n stays inside the buffer.
    // For example, 3145728 bytes gives " (3.00M)", 1536 gives " (1.50K)", and under 1024 there is
    // no suffix.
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
    // With elapsed 3725 s, hours is 1, minutes is floor(125/60) = 2 and seconds is fmod(3725, 60)
    // = 5, printed as 01:02:05. Hours may run past two digits.
    double hours = std::floor(elapsed / 3600);
    double minutes = std::floor((elapsed - 3600 * hours) / 60);
    double seconds = std::fmod(std::floor(elapsed), 60);
    snprintf(line, sizeof line, "Total elapsed time: %02.0f:%02.0f:%02.0f", hours, minutes, seconds);
    SummaryLine("<BR>%s\n", line);

    // The local log lists them near its top instead (Gstats_close).
    if (!Failures.empty())
        Gui_DisplayLink(-1, "Failed URLs:");
    // URL and reason pass through Gui_Printable before they reach the screen.
    for (const Failure &f : Failures)
        Gui_DisplayLink(-1, ("  " + Gui_Printable(f.url.c_str()) + ": " + Gui_Printable(f.reason.c_str())).c_str());
}

void Gstats_fail(const char *url, const char *anchor, const char *reason)
{
    // A null URL is ignored. A URL already listed keeps its first reason and anchor and is counted
    // only once.
    if (!url || FailedAt.count(url))
        return;
    // The index is taken before push_back, so it equals the new entry's position.
    FailedAt.emplace(url, Failures.size());
    Failures.push_back({url, anchor ? anchor : "", reason ? reason : ""});
    Gstats(STAT_FAILED, 1);
}

const char *Gstats_failure(const char *url)
{
    // A null URL yields nullptr. The returned pointer lives inside Failures until that list
    // changes.
    auto it = url ? FailedAt.find(url) : FailedAt.end();
    return it == FailedAt.end() ? nullptr : Failures[it->second].reason.c_str();
}

namespace {

// The failed documents, each linked to its entry, go in front of the list of
// entries: read where a reader starts, though known only now. The entries
// behind are moved along in pieces, however long the log has grown.
void ListFailuresInLocalLog(void)
{
    FILE *log = LOGFILES[LOG_LOCAL];
    // The flush puts everything logged so far on disk before the file is reopened by name and
    // edited.
    if (Failures.empty() || !log || fflush(log) != 0)
        return;
    FILE *f = fopen(LOGNAMES[LOG_LOCAL], "r+b");
    if (!f)
        return;
    static const char mark[] = "<hr>\n<ul>\n";
    static char buf[65536];
    std::string head;
    size_t at = std::string::npos, n;
    // Reads until the first "<hr>\n<ul>\n" appears or 1 MiB has been scanned. Without the mark
    // nothing is inserted.
    while (at == std::string::npos && head.size() < (1u << 20) && (n = fread(buf, 1, sizeof buf, f)) > 0) {
        head.append(buf, n);
        at = head.find(mark);
    }
    if (at != std::string::npos && fseek(f, 0, SEEK_END) == 0) {
        std::string list = "<H3>Failed URLs</H3>\n<ul>\n";
        for (const Failure &fl : Failures) {
            list += "<li>";
            if (fl.anchor.empty())
                list += HtmlText(fl.url.c_str());
            else
                list += "<a href=\"#" + HtmlText(fl.anchor.c_str()) + "\">" + HtmlText(fl.url.c_str()) + "</a>";
            list += " " + HtmlText(fl.reason.c_str()) + "\n";
        }
        list += "</ul>\n";
        long end = ftell(f), start = (long)at, shift = (long)list.size();
        for (long p = end; p > start;) {
            // The tail is moved from the back in blocks of up to 64 KiB, so no block overwrites
            // bytes not yet moved. With start 1000 and end 150000, the blocks are 84464–150000,
            // then 18928–84464, then 1000–18928.
            long from = p - start > (long)sizeof buf ? p - (long)sizeof buf : start;
            size_t len = (size_t)(p - from);
            if (fseek(f, from, SEEK_SET) != 0 || fread(buf, 1, len, f) != len || fseek(f, from + shift, SEEK_SET) != 0)
                break;
            fwrite(buf, 1, len, f);
            p = from;
        }
        // The list fills the gap opened at the mark, so it stands just before the list of entries.
        if (fseek(f, start, SEEK_SET) == 0)
            fwrite(list.data(), 1, list.size(), f);
    }
    fclose(f);
    // Moves the log stream to the end of the file, which has grown by the list, so later Log calls
    // append behind it.
    fseek(log, 0, SEEK_END);
}

}  // namespace

void Gstats_close(void)
{
    // The end time is set before the summary so the elapsed time runs up to this call. The failure
    // list goes into the log only after the summary has been written there.
    Values[STAT_END] = static_cast<double>(time(nullptr));
    Gstats_summary();
    ListFailuresInLocalLog();
}
