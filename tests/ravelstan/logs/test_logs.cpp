// Log table, the writing operation, the HTML frame and the update lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/ui/screen.h"

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test runs inside its own temporary directory, with default settings, a known user, an empty
// local path, every log name set to none and the statistics cleared. TearDown closes every kind,
// frees the name maps and the string table, and returns to the old working directory before
// removing the temporary tree.
class LogsTest : public ::testing::Test {
protected:
    std::string dir;
    std::string cwd;

    void SetUp() override
    {
        char tmpl[] = "/tmp/logstestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Logs without a local path go to the working directory.
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        cwd = here;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        DstrInit();
        SetNames();  // log names are mapped like local file names
        strcpy(INDEX, "index.html");
        Settings = SettingsRecord{};
        Settings.RemoteMapping = 0;
        Dstrcpy(STR_USER, "tester@localhost");
        Dstrcpy(STR_LOCALPATH, "");
        // Clearing each name keeps LogsOpen from opening logs that a test did not ask for.
        for (int k = 0; k < LOG_KINDS; k++)
            LogSetName(k, "none");
        Gstats_init(-1);
    }

    void TearDown() override
    {
        for (int k = 0; k < LOG_KINDS; k++)
            LogClose(k);
        FreeMapsName();
        DstrClose();
        ASSERT_EQ(chdir(cwd.c_str()), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
};

TEST_F(LogsTest, WritesWithoutAnOpenFileAreDropped)
{
    // Log returns -1 when the kind's file is not open or the kind lies outside 0 to LOG_KINDS - 1;
    // LOG_BOTH returns 0 even with neither HTML log open.
    EXPECT_EQ(Log(LOG_LOCAL, "x"), -1);
    EXPECT_EQ(Log(LOG_REMOTE, "%s", "x"), -1);
    EXPECT_EQ(Log(LOG_BOTH, "x"), 0);
    EXPECT_EQ(Log(LOG_UPDATE, "update %d\n", 1), -1);
    EXPECT_EQ(Log(-1, "x"), -1);
    EXPECT_EQ(Log(LOG_KINDS, "x"), -1);
}

TEST_F(LogsTest, NamesNoneAndLength)
{
    EXPECT_EQ(LogSetName(LOG_SERVER, "servers.txt"), 0);
    EXPECT_STREQ(LogGetName(LOG_SERVER), "servers.txt");
    // The name none, in any letter case, clears the name to an empty string.
    EXPECT_EQ(LogSetName(LOG_SERVER, "NONE"), 0);
    EXPECT_STREQ(LogGetName(LOG_SERVER), "");

    std::string longest(LOG_NAME_MAX, 'a');
    // A name of exactly LOG_NAME_MAX characters is kept whole.
    EXPECT_EQ(LogSetName(LOG_UPDATE, longest.c_str()), 0);
    EXPECT_EQ(LogGetName(LOG_UPDATE), longest);

    // One more character would not fit: refused, with a message, no file.
    std::string tooLong(LOG_NAME_MAX + 1, 'b');
    testing::internal::CaptureStderr();
    // The refusal returns -1, reports the 254-character limit on stderr, and leaves the update
    // name empty rather than keeping the longer name set before.
    EXPECT_EQ(LogSetName(LOG_UPDATE, tooLong.c_str()), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("update file name longer than 254 characters"), std::string::npos) << err;
    EXPECT_STREQ(LogGetName(LOG_UPDATE), "");
}

TEST_F(LogsTest, SettingANameClosesTheFile)
{
    std::string path = dir + "/a.txt";
    // LogOpen returns 1 once the file is open.
    ASSERT_EQ(LogOpen(LOG_SERVER, path.c_str(), "w"), 1);
    EXPECT_EQ(Log(LOG_SERVER, "%s  %s\n", "h", "Server: x"), 0);
    // A new name closes the old file: the handle becomes null, later writes give -1, and what was
    // already written is on disk.
    LogSetName(LOG_SERVER, "other.txt");
    EXPECT_EQ(LOGFILES[LOG_SERVER], nullptr);
    EXPECT_EQ(Log(LOG_SERVER, "late\n"), -1);
    EXPECT_EQ(ReadFile(path), "h  Server: x\n");
}

TEST_F(LogsTest, OpenCreatesDirectoriesUnderTheLocalPath)
{
    // With a local path set, LogOpen creates the missing x/y directories below it before opening
    // in append mode.
    Dstrcpy(STR_LOCALPATH, dir.c_str());
    std::string path = dir + "/x/y/log.txt";
    ASSERT_EQ(LogOpen(LOG_MAILTO, path.c_str(), "a"), 1);
    Log(LOG_MAILTO, "%s\n", "a@b");
    LogClose(LOG_MAILTO);
    EXPECT_EQ(ReadFile(path), "a@b\n");
}

TEST_F(LogsTest, UnopenablePathStaysClosed)
{
    std::string path = dir + "/missing/dir/f.txt";  // no local path: MkDirs makes nothing
    // A failed open returns 0 and leaves the kind closed.
    EXPECT_EQ(LogOpen(LOG_MAILTO, path.c_str(), "a"), 0);
    EXPECT_EQ(Log(LOG_MAILTO, "x\n"), -1);
}

TEST_F(LogsTest, UpdateLinesReachTheFileAtOnce)
{
    std::string path = dir + "/update.cfg";
    ASSERT_EQ(LogOpen(LOG_UPDATE, path.c_str(), "w"), 1);
    Log(LOG_UPDATE, "mapfile %s %s\n", "a", "b");
    // Still open: a run killed now must leave the line on disk.
    EXPECT_EQ(ReadFile(path), "mapfile a b\n");

    URL url{};
    url.Service = "http:";
    url.Host = "example.org";
    url.Port = 80;
    char p[] = "/dir/page.html";
    url.Path = p;
    url.Depth = 3;
    // The second argument picks the word after the depth: 1 gives html, 2 image and 3 map. Port 80
    // is left out of the URL.
    LogUpdate(&url, 1);
    LogUpdate(&url, 2);
    LogUpdate(&url, 3);
    EXPECT_EQ(ReadFile(path), "mapfile a b\n"
                              "update 3 html http://example.org/dir/page.html\n"
                              "update 3 image http://example.org/dir/page.html\n"
                              "update 3 map http://example.org/dir/page.html\n");
}

TEST_F(LogsTest, UpdateLineNeverCarriesALineBreak)
{
    std::string path = dir + "/update.cfg";
    ASSERT_EQ(LogOpen(LOG_UPDATE, path.c_str(), "w"), 1);
    URL url{};
    url.Service = "http:";
    url.Host = "h";
    url.Port = 8080;
    char p[] = "/a\nadd http://evil/\r%x";
    url.Path = p;
    url.Depth = 1;
    // A line feed and a carriage return in the path become %0A and %0D, so the path cannot start a
    // new update line; a '%' already present is kept as it is.
    LogUpdate(&url, 1);
    EXPECT_EQ(ReadFile(path), "update 1 html http://h:8080/a%0Aadd http://evil/%0D%x\n");
}

TEST_F(LogsTest, ServerFileIsAppendedAcrossRuns)
{
    std::string path = dir + "/servers.txt";
    // Two open and close rounds on the same name: LogsOpen reports Appending for the server file,
    // and each round adds its line after the last one.
    for (int run = 0; run < 2; run++) {
        LogSetName(LOG_SERVER, path.c_str());
        testing::internal::CaptureStdout();
        LogsOpen();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Appending: Server file: " + path), std::string::npos) << out;
        Log(LOG_SERVER, "%s  no information provided\n", "host");
        testing::internal::CaptureStdout();
        LogsClose();
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(ReadFile(path), "host  no information provided\nhost  no information provided\n");
}

// Replaces the header times by "@T@" so a run compares whatever the clock.
std::string MaskTimes(const std::string &text)
{
    // Matches a time written as hh:mm:ss, followed by ' on ', a day name, a comma, a two-digit
    // day, a month name and a four-digit year.
    static const std::regex when(
        "[0-9]{2}:[0-9]{2}:[0-9]{2} on [A-Za-z]+, [0-9]{2} [A-Za-z]+ [0-9]{4}");
    // The elapsed time is masked on its own, as @E@, after the header times are replaced.
    static const std::regex elapsed("elapsed time: [0-9]{2}:[0-9]{2}:[0-9]{2}");
    return std::regex_replace(std::regex_replace(text, when, "@T@"), elapsed, "elapsed time: @E@");
}

TEST_F(LogsTest, HtmlFrameOfBothLogs)
{
    // With a local path, both HTML logs are created inside it as locindex.html and mapindex.html.
    // RemoteMapping asks for the remote one, and the stop time and link removal each add a header
    // line.
    Dstrcpy(STR_LOCALPATH, dir.c_str());
    Settings.RemoteMapping = 1;
    Settings.RemoveRestricted = 1;
    Settings.StopTime = time(nullptr) + 3600;
    testing::internal::CaptureStdout();
    LogsOpen();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Creating: Local map file: " + dir + "/locindex.html"), std::string::npos) << out;
    EXPECT_NE(out.find("Creating: Remote map file: " + dir + "/mapindex.html"), std::string::npos) << out;
    EXPECT_EQ(LogGetName(LOG_LOCAL), dir + "/locindex.html");

    // LOG_BOTH writes the same entry to both logs.
    Log(LOG_BOTH, "<li>entry\n");
    // Raw indexes: as the expected summary shows, 3 counts files retrieved and 2 counts bytes, so
    // 2048 prints as 2.00K.
    Gstats(3, 2);
    Gstats(2, 2048);
    testing::internal::CaptureStdout();
    // LogsClose prints the summary to the screen and ends each log with the list close, the
    // summary and the closing tags.
    LogsClose();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Total bytes retrieved: 2048 (2.00K)"), std::string::npos) << out;

    const std::string common =
        "<!-- Ravelstan/3.500 for Solaris -->\n"
        "<B>Started by tester@localhost</B>\n"
        "<BR>Automatic stopping at: @T@\n"
        "<BR>Unretrieved links are removed.\n"
        "<hr>\n<ul>\n"
        "<li>entry\n"
        "</ul>\n"
        "\n<hr>\n<H3>Execution summary</H3>\n"
        "Total servers encountered: 0\n"
        "<BR>Total invalid servers: 0 (0.0%)\n"
        "<BR>Total URLs found: 0\n"
        "<BR>Total URLs failed: 0\n"
        "<BR>Total files retrieved: 2\n"
        "<BR>Total files unchanged: 0\n"
        "<BR>Total file errors: 0\n"
        "<BR>Total bytes retrieved: 2048 (2.00K)\n"
        "<BR>Total elapsed time: @E@\n"
        "</body>\n</html>\n";
    // The two frames differ only in the title and the second heading; everything from the version
    // comment on is shared.
    EXPECT_EQ(MaskTimes(ReadFile(dir + "/locindex.html")),
              "<html>\n"
              "<head>\n<title>Ravelstan/3.500 Local Logfile</title>\n</head>\n"
              "<body bgcolor=#FFFFFF>\n"
              "<H1>Ravelstan/3.500</H1>\n<H2>Downloads from @T@</H2>\n" + common);
    EXPECT_EQ(MaskTimes(ReadFile(dir + "/mapindex.html")),
              "<html>\n"
              "<head>\n<title>Ravelstan/3.500 Remote Logfile</title>\n</head>\n"
              "<body bgcolor=#FFFFFF>\n"
              "<H1>Ravelstan/3.500</H1>\n<H2>Remote site(s) mapping from @T@</H2>\n" + common);
}

// Without a local path only the remote log is opened, by its bare name in the working directory,
// and no local log file appears.
TEST_F(LogsTest, NoLocalPathPutsOnlyTheRemoteLogInTheCurrentDirectory)
{
    Settings.RemoteMapping = 1;
    testing::internal::CaptureStdout();
    LogsOpen();
    LogsClose();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Creating: Remote map file: mapindex.html"), std::string::npos) << out;
    EXPECT_EQ(out.find("Local map file"), std::string::npos) << out;
    EXPECT_EQ(access((dir + "/locindex.html").c_str(), F_OK), -1);
    EXPECT_NE(ReadFile(dir + "/mapindex.html").find("<H3>Execution summary</H3>"), std::string::npos);
}

TEST_F(LogsTest, UnopenableLogsAreReported)
{
    // The local path is a regular file, so opening any log below it fails with ENOTDIR. LogsOpen
    // reports each failure on stderr with the system message and goes on, and the local log stays
    // closed.
    Dstrcpy(STR_LOCALPATH, (dir + "/file").c_str());
    { std::ofstream(dir + "/file") << "x"; }  // a file where a directory is wanted
    Settings.RemoteMapping = 0;
    LogSetName(LOG_UPDATE, (dir + "/file/update.cfg").c_str());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    LogsOpen();
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to open local map file: " + dir + "/file/locindex.html: Not a directory\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("Unable to open update file: " + dir + "/file/update.cfg: Not a directory\n"),
              std::string::npos) << err;
    EXPECT_EQ(Log(LOG_LOCAL, "x"), -1);
    testing::internal::CaptureStdout();
    LogsClose();
    testing::internal::GetCapturedStdout();
}

TEST_F(LogsTest, LogPathTooLongForItsNameIsNotOpened)
{
    // 240 characters of directory, plus the temporary path and /locindex.html, pass the
    // 254-character limit, so the local log name is refused, nothing is created and writes give
    // -1.
    std::string local = dir + "/" + std::string(240, 'd');
    Dstrcpy(STR_LOCALPATH, local.c_str());
    Settings.RemoteMapping = 0;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    LogsOpen();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("Creating: Local map file"), std::string::npos) << out;
    EXPECT_NE(err.find("local map file name longer than 254 characters"), std::string::npos) << err;
    EXPECT_NE(err.find("Unable to open local map file: " + local + "/locindex.html"),
              std::string::npos) << err;
    EXPECT_EQ(Log(LOG_LOCAL, "x"), -1);
    testing::internal::CaptureStdout();
    LogsClose();
    testing::internal::GetCapturedStdout();
}

TEST_F(LogsTest, QueueSummaryCountsTheHeadDepth)
{
    // Stack records chained as queues: three html entries with the head at depth 2, one image at
    // depth 5 and one map at depth 1.
    URL h1{}, h2{}, h3{}, i1{}, m1{};
    h1.Depth = 2; h2.Depth = 2; h3.Depth = 3;
    h1.Next = &h2; h2.Next = &h3;
    i1.Depth = 5; m1.Depth = 1;
    // The global queue heads are saved and put back, since otherwise they would still point at
    // these stack records after the test.
    URL *oldHtml = Html, *oldImages = Images, *oldMaps = Maps;
    Html = &h1; Images = &i1; Maps = &m1;
    Settings.RestrictDepth = 0;
    Gui_PretendScreen(1);
    testing::internal::CaptureStdout();
    // With the queues filled, the display reports the head's depth of 2, 4 links at that depth and
    // all 5 entries remaining; with them empty, every figure is 0.
    DisplayQueue();
    std::string out = testing::internal::GetCapturedStdout();
    Html = nullptr; Images = nullptr; Maps = nullptr;
    testing::internal::CaptureStdout();
    DisplayQueue();
    std::string empty = testing::internal::GetCapturedStdout();
    Gui_PretendScreen(0);
    Html = oldHtml; Images = oldImages; Maps = oldMaps;
    EXPECT_NE(out.find("Current Depth: 2\n\rLinks at current depth: 4\n\rTotal links remaining:  5"),
              std::string::npos) << out;
    EXPECT_NE(empty.find("Current Depth: 0\n\rLinks at current depth: 0\n\rTotal links remaining:  0"),
              std::string::npos) << empty;
}

}  // namespace
