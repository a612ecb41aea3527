#include "ravelstan/crawl/stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <ctime>
#include <string>

#include "ravelstan/logs/logs.h"
#include "ravelstan/ui/screen.h"

namespace {

// Flushes first, since the summary wrote through this same handle, then rewinds and reads the
// whole temporary file.
std::string ReadAll(FILE *f)
{
    std::string out;
    fflush(f);
    rewind(f);
    int c;
    while ((c = fgetc(f)) != EOF)
        out += static_cast<char>(c);
    return out;
}

// What the summary wrote to the screen and to both HTML logs.
struct Summary {
    std::string screen, local, remote;
};

// Sets the run's start and end, points both logs at fresh temporary files and captures stdout
// around the summary. The saved handles go back only after the temporaries are read and closed, so
// later tests write to the original logs.
Summary RunSummary(double start, double end)
{
    Values[STAT_START] = start;
    Values[STAT_END] = end;
    FILE *saved[2] = {LOGFILES[LOG_LOCAL], LOGFILES[LOG_REMOTE]};
    LOGFILES[LOG_LOCAL] = tmpfile();
    LOGFILES[LOG_REMOTE] = tmpfile();
    // The screen is pretended on only for the summary call and switched off again before the logs
    // are read.
    Gui_PretendScreen(1);
    ::testing::internal::CaptureStdout();
    Gstats_summary();
    Summary s;
    s.screen = ::testing::internal::GetCapturedStdout();
    Gui_PretendScreen(0);
    s.local = ReadAll(LOGFILES[LOG_LOCAL]);
    s.remote = ReadAll(LOGFILES[LOG_REMOTE]);
    fclose(LOGFILES[LOG_LOCAL]);
    fclose(LOGFILES[LOG_REMOTE]);
    LOGFILES[LOG_LOCAL] = saved[0];
    LOGFILES[LOG_REMOTE] = saved[1];
    return s;
}

TEST(Stats, InitAndAdd)
{
    time_t before = time(nullptr);
    Gstats_init(-1);
    for (int i = 0; i < STAT_VALUES; i++) {
        if (i != STAT_START) {
            EXPECT_EQ(Values[i], 0) << i;
        }
    }
    EXPECT_GE(Values[STAT_START], static_cast<double>(before));
    // Negative amounts subtract: 1 + 1 - 1 leaves one server.
    Gstats(STAT_SERVERS, 1);
    Gstats(STAT_SERVERS, 1);
    Gstats(STAT_SERVERS, -1);
    // Values holds doubles, so 3000000000 + 5 sums exactly to 3000000005, past the range of a
    // 32-bit int.
    Gstats(STAT_BYTES, 3000000000L);
    Gstats(STAT_BYTES, 5);
    EXPECT_EQ(Values[STAT_SERVERS], 1);
    EXPECT_EQ(Values[STAT_BYTES], 3000000005.0);
    // Resetting one index clears only that counter: the bytes go to 0 and the servers stay at 1.
    Gstats_init(STAT_BYTES);
    EXPECT_EQ(Values[STAT_BYTES], 0);
    EXPECT_EQ(Values[STAT_SERVERS], 1);
    // Cleared by hand first, so the check proves that Gstats_init(STAT_START) stamps the time
    // again.
    Values[STAT_START] = 0;
    Gstats_init(STAT_START);
    EXPECT_GE(Values[STAT_START], static_cast<double>(before));
    EXPECT_EQ(Values[STAT_SERVERS], 1);
    // Indexes outside the table are ignored.
    Gstats(STAT_VALUES, 1);
    Gstats(-2, 1);
    Gstats_init(42);
}

TEST(Stats, SummaryLines)
{
    Gstats_init(-1);
    Gstats(STAT_SERVERS, 4);
    Gstats(STAT_BADSERVERS, 1);
    Gstats(STAT_FOUND, 120);
    Gstats(STAT_FILES, 17);
    Gstats(STAT_UNCHANGED, 3);
    Gstats(STAT_FILEERRORS, 2);
    Gstats(STAT_BYTES, 2048);
    // Worked figures: 1 of 4 servers is 25.0%, 2048 bytes is 2.00K, and 3725 seconds is 1 h 2 min
    // 5 s, shown as 01:02:05. STAT_FAILED was never added to, so it reads 0.
    Summary s = RunSummary(1000, 1000 + 3725);
    const char *lines[] = {
        "Total servers encountered: 4",   "Total invalid servers: 1 (25.0%)",
        "Total URLs found: 120",          "Total URLs failed: 0",
        "Total files retrieved: 17",      "Total files unchanged: 3",
        "Total file errors: 2",           "Total bytes retrieved: 2048 (2.00K)",
        "Total elapsed time: 01:02:05",
    };
    // The screen copy opens with a blank line and ends each line with \n\r. The log copy opens
    // with a rule and the Execution summary heading, and puts <BR> before every line after the
    // first.
    std::string screen = " \n\r", log = "\n<hr>\n<H3>Execution summary</H3>\n";
    bool first = true;
    for (const char *l : lines) {
        screen += std::string(l) + "\n\r";
        log += (first ? "" : "<BR>") + std::string(l) + "\n";
        first = false;
    }
    EXPECT_EQ(s.screen, screen);
    EXPECT_EQ(s.local, log);
    EXPECT_EQ(s.remote, log);
}

TEST(Stats, EdgeFigures)
{
    Gstats_init(-1);
    // With everything at zero, the invalid share of zero servers prints as 0.0%, and the bytes
    // print with no unit.
    Summary s = RunSummary(50, 50);
    EXPECT_NE(s.screen.find("Total servers encountered: 0\n\r"), std::string::npos);
    EXPECT_NE(s.screen.find("Total invalid servers: 0 (0.0%)\n\r"), std::string::npos);
    EXPECT_NE(s.screen.find("Total bytes retrieved: 0\n\r"), std::string::npos);
    EXPECT_NE(s.screen.find("Total elapsed time: 00:00:00\n\r"), std::string::npos);

    // Unit boundaries: below 1024 there is no unit, from 1024 the unit is kilobytes, and 1048575
    // is still kilobytes (1024.00K) until 1048576 turns it into 1.00M; values show two decimals.
    struct {
        long bytes;
        const char *line;
    } sizes[] = {
        {1023, "Total bytes retrieved: 1023\n\r"},
        {1024, "Total bytes retrieved: 1024 (1.00K)\n\r"},
        {1048575, "Total bytes retrieved: 1048575 (1024.00K)\n\r"},
        {1048576, "Total bytes retrieved: 1048576 (1.00M)\n\r"},
        {3145728, "Total bytes retrieved: 3145728 (3.00M)\n\r"},
    };
    for (auto &c : sizes) {
        // Clears the bytes each round so the cases do not add up; the other counters stay at zero.
        Gstats_init(STAT_BYTES);
        Gstats(STAT_BYTES, c.bytes);
        s = RunSummary(0, 0);
        EXPECT_NE(s.screen.find(c.line), std::string::npos) << c.line << s.screen;
    }

    // Two of three servers invalid is 66.67%, printed as 66.7%. A run of 59.9 seconds prints
    // 00:00:59, so fractions of a second are dropped, not rounded.
    Gstats(STAT_SERVERS, 3);
    Gstats(STAT_BADSERVERS, 2);
    s = RunSummary(100, 100 + 59.9);
    EXPECT_NE(s.screen.find("Total invalid servers: 2 (66.7%)\n\r"), std::string::npos);
    EXPECT_NE(s.screen.find("Total elapsed time: 00:00:59\n\r"), std::string::npos);
    // Hours are not capped at two digits: 360061 seconds prints as 100:01:01.
    s = RunSummary(0, 100 * 3600 + 61);
    EXPECT_NE(s.screen.find("Total elapsed time: 100:01:01\n\r"), std::string::npos);
    s = RunSummary(500, 400);  // clock set back
    EXPECT_NE(s.screen.find("Total elapsed time: 00:00:00\n\r"), std::string::npos);
}

// With both log handles null, Gstats_close still prints the summary to the screen and stamps
// STAT_END no earlier than STAT_START.
TEST(Stats, CloseSetsEndTime)
{
    Gstats_init(-1);
    FILE *saved[2] = {LOGFILES[LOG_LOCAL], LOGFILES[LOG_REMOTE]};
    LOGFILES[LOG_LOCAL] = LOGFILES[LOG_REMOTE] = nullptr;
    ::testing::internal::CaptureStdout();
    Gstats_close();
    std::string screen = ::testing::internal::GetCapturedStdout();
    LOGFILES[LOG_LOCAL] = saved[0];
    LOGFILES[LOG_REMOTE] = saved[1];
    EXPECT_GE(Values[STAT_END], Values[STAT_START]);
    EXPECT_NE(screen.find("Total elapsed time: "), std::string::npos);
}

// The failures go in front of the entries of the local log, however long it
// has grown, each once, linked to its entry.
TEST(Stats, FailuresListedNearTheTopOfTheLocalLog)
{
    Gstats_init(-1);
    char path[] = "/tmp/stats_log_XXXXXX";
    // mkstemp creates the file and its unique name; only the name is kept, and the descriptor is
    // closed at once.
    close(mkstemp(path));
    std::string head = "<html>\n<hr>\n<ul>\n", body;
    // Pads the log past 300000 bytes with named entries, so the failure list must be placed ahead
    // of a long body; each anchor name is /e followed by its number.
    for (int i = 0; body.size() < 300000; i++)
        body += "<LI><a name=\"/e" + std::to_string(i) + "\">entry</a>\n";
    FILE *saved[2] = {LOGFILES[LOG_LOCAL], LOGFILES[LOG_REMOTE]};
    // The log's name is switched to the temporary file along with its handle, and it is copied
    // back afterwards; the buffer is sized from the table entry itself.
    char savedName[sizeof LOGNAMES[LOG_LOCAL]];
    memcpy(savedName, LOGNAMES[LOG_LOCAL], sizeof savedName);
    snprintf(LOGNAMES[LOG_LOCAL], sizeof LOGNAMES[LOG_LOCAL], "%s", path);
    LOGFILES[LOG_LOCAL] = fopen(path, "w");
    LOGFILES[LOG_REMOTE] = nullptr;
    fputs((head + body).c_str(), LOGFILES[LOG_LOCAL]);
    Gstats_fail("http://h/a\"<b>", "/e7", "404 Not Found");
    // Same URL again: only the first reason, 404 Not Found, is listed, and STAT_FAILED counts the
    // two distinct URLs.
    Gstats_fail("http://h/a\"<b>", "/e7", "again");
    // An empty anchor gives a list line without a link.
    Gstats_fail("http://h/c", "", "Unable to resolve host");
    // Gstats_failure returns the reason recorded for a URL, and nullptr for one that never failed.
    EXPECT_STREQ(Gstats_failure("http://h/c"), "Unable to resolve host");
    EXPECT_EQ(Gstats_failure("http://h/d"), nullptr);
    ::testing::internal::CaptureStdout();
    Gstats_close();
    std::string screen = ::testing::internal::GetCapturedStdout();
    // The handle is still writable after Gstats_close, and the test closes it itself; this closing
    // tag must land at the very end of the rewritten file.
    fputs("</body>\n", LOGFILES[LOG_LOCAL]);
    fclose(LOGFILES[LOG_LOCAL]);
    LOGFILES[LOG_LOCAL] = saved[0];
    LOGFILES[LOG_REMOTE] = saved[1];
    memcpy(LOGNAMES[LOG_LOCAL], savedName, sizeof savedName);
    EXPECT_EQ(Values[STAT_FAILED], 2);
    EXPECT_NE(screen.find("Failed URLs:"), std::string::npos);
    std::string log;
    FILE *in = fopen(path, "rb");
    for (int c; (c = fgetc(in)) != EOF;)
        log += (char)c;
    fclose(in);
    unlink(path);
    // The summary follows the entries.
    std::string want = "<html>\n<H3>Failed URLs</H3>\n<ul>\n"
                       "<li><a href=\"#/e7\">http://h/a&quot;&lt;b&gt;</a> 404 Not Found\n"
                       "<li>http://h/c Unable to resolve host\n</ul>\n" +
                       head.substr(7) + body + "\n<hr>\n<H3>Execution summary</H3>\n";
    // The list goes right after the first line, <html>, ahead of the rest of the old head
    // (substr(7) skips those 7 characters). The URL's quote and angle brackets are escaped, and
    // the entry links to #/e7.
    EXPECT_TRUE(log.compare(0, want.size(), want) == 0)
        << "first difference at " << std::mismatch(want.begin(), want.end(), log.begin(), log.end()).first - want.begin();
    EXPECT_EQ(log.substr(log.size() - 8), "</body>\n");
}

}  // namespace
