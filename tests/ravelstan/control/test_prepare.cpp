// Run preparation: local path, user address, stop time, update-file name and
// the queuing of the insert list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "core/adt.h"
#include "core/dstr.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/prepare.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/ui/screen.h"

// The insert list's container, set up by ArgsInit in a run.
extern ADT InsertADT;
// Each test that queues inserts re-initialises InsertADT and sets this root to null, which gives
// it an empty list.
extern void *InsertRoot;

namespace {

// Saves TZ so that tests switching zones can put the caller's zone back; the tear-down also
// empties the three queues, resets the update-file name to "none" and frees the name tables and
// strings.
class PrepareTest : public ::testing::Test {
protected:
    std::string oldTz;
    bool hadTz = false;

    void SetUp() override
    {
        DstrInit();
        SetNames();  // the tear-down frees the tables, whichever test ran before
        Gstats_init(-1);
        if (const char *tz = getenv("TZ")) {
            hadTz = true;
            oldTz = tz;
        }
    }

    void TearDown() override
    {
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        // tzset makes mktime and localtime pick up the restored TZ; without it later tests would
        // still see the test zone.
        tzset();
        LogSetName(LOG_UPDATE, "none");
        // Each RemoveURL call takes at most one record from its queue, so the loop repeats until
        // hypertext, images and maps are all empty.
        while (Html || Images || Maps) {
            RemoveURL(1);
            RemoveURL(2);
            RemoveURL(3);
        }
        FreeMapsName();
        DstrClose();
    }

    static void Zone(const char *tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

    // Seconds since the epoch of a local clock reading.
    static time_t Local(int year, int month, int day, int hour, int min, int sec = 0)
    {
        struct tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = min;
        t.tm_sec = sec;
        // A tm_isdst of -1 lets mktime decide whether daylight saving applies, so a reading in a
        // DST zone gets its real offset.
        t.tm_isdst = -1;
        return mktime(&t);
    }

    // PrepareLocalPath works on STR_LOCALPATH in place, so the path is stored there first and read
    // back afterwards.
    static std::string Normalised(const char *path)
    {
        Dstrcpy(STR_LOCALPATH, path);
        PrepareLocalPath();
        return Dstrval(STR_LOCALPATH);
    }
};

TEST_F(PrepareTest, LocalPathNormalisation)
{
    // Trailing slashes go, backslashes become slashes and . and .. segments are resolved; the root
    // is kept as "/." rather than an empty string, while an empty path stays empty.
    EXPECT_EQ(Normalised("/mirror///"), "/mirror");
    EXPECT_EQ(Normalised("/"), "/.");
    EXPECT_EQ(Normalised("///"), "/.");
    EXPECT_EQ(Normalised(""), "");
    EXPECT_EQ(Normalised("."), ".");
    EXPECT_EQ(Normalised(".."), "..");
    EXPECT_EQ(Normalised("./"), ".");
    EXPECT_EQ(Normalised("\\m\\a\\"), "/m/a");
    EXPECT_EQ(Normalised("/m/./a/../b/"), "/m/b");
    EXPECT_EQ(Normalised("./mirror"), "mirror");
    // A relative path keeps the ".." that climb out of the working directory.
    EXPECT_EQ(Normalised("../mirror"), "../mirror");
    EXPECT_EQ(Normalised("./../m/"), "../m");
    EXPECT_EQ(Normalised("../../x/./y/../z"), "../../x/z");
    EXPECT_EQ(Normalised("a\\b\\..\\c"), "a/c");
    // Normalised to nothing, the mirror would silently be switched off.
    EXPECT_EQ(Normalised("a/.."), ".");
    EXPECT_EQ(Normalised("/.."), "/.");
    EXPECT_EQ(Normalised("/m/.."), "/.");
}

TEST_F(PrepareTest, UserAddress)
{
    Dstrcpy(STR_USER, "me@host.example");
    testing::internal::CaptureStderr();
    // An address with an '@' passes with nothing written to standard error.
    EXPECT_EQ(CheckUserAddress(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    Dstrcpy(STR_USER, "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckUserAddress(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nError: 'User' environment variable not set.\n"
              "  'User' must be set in the configuration file.  Aborting.\n");

    // A name without '@' adds two lines to the message and is echoed exactly as given, %s
    // included.
    Dstrcpy(STR_USER, "bob %s");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckUserAddress(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nError: 'User' environment variable not set.\n"
              "The user name should contain an '@'.\n"
              "\"bob %s\" is not a valid username\n"
              "  'User' must be set in the configuration file.  Aborting.\n");
}

TEST_F(PrepareTest, StopTimeOfDay)
{
    // UTC has no daylight-saving shifts, so local readings map one to one onto epoch seconds; the
    // second argument is a minute of the day, the third a duration in minutes, and 0 for both
    // means no stop time.
    Zone("UTC");
    time_t now = Local(2026, 1, 10, 2, 0);
    EXPECT_EQ(ComputeStopTime(now, 0, 0), 0);
    // 1:30 has passed at 02:00: tomorrow's 01:30.
    EXPECT_EQ(ComputeStopTime(now, 90, 0), Local(2026, 1, 11, 1, 30));
    // Later today.
    EXPECT_EQ(ComputeStopTime(now, 23 * 60 + 59, 0), Local(2026, 1, 10, 23, 59));
    // 24:00 is the coming midnight.
    EXPECT_EQ(ComputeStopTime(now, 1440, 0), Local(2026, 1, 11, 0, 0));
    // At 23:59:59, 24:00 is one second away, not a day.
    EXPECT_EQ(ComputeStopTime(Local(2026, 1, 10, 23, 59, 59), 1440, 0), Local(2026, 1, 11, 0, 0));
    // Just after midnight, midnight is a day away.
    EXPECT_EQ(ComputeStopTime(Local(2026, 1, 11, 0, 0, 1), 1440, 0), Local(2026, 1, 12, 0, 0));
    // The present minute itself: the next such moment is tomorrow.
    EXPECT_EQ(ComputeStopTime(now, 120, 0), Local(2026, 1, 11, 2, 0));
    // Out of range: no stop time.
    EXPECT_EQ(ComputeStopTime(now, 1441, 0), 0);
    // Minutes above 1440 or below 0 give no stop time rather than wrapping.
    EXPECT_EQ(ComputeStopTime(now, -5, 0), 0);
    // Month and year ends roll over.
    EXPECT_EQ(ComputeStopTime(Local(2026, 12, 31, 23, 0), 30, 0), Local(2027, 1, 1, 0, 30));
}

TEST_F(PrepareTest, StopTimeWithDuration)
{
    Zone("UTC");
    time_t now = Local(2026, 1, 10, 2, 0);
    EXPECT_EQ(ComputeStopTime(now, 0, 45), now + 45 * 60);
    // Both set: the earlier wins.
    EXPECT_EQ(ComputeStopTime(now, 90, 45), now + 45 * 60);
    // 150 minutes is 02:30, half an hour after now, which comes before the 45-minute duration
    // ending at 02:45.
    EXPECT_EQ(ComputeStopTime(now, 150, 45), Local(2026, 1, 10, 2, 30));
    // A duration is not capped at a day: 48 hours gives now plus 172800 seconds.
    EXPECT_EQ(ComputeStopTime(now, 0, 48 * 60), now + 48 * 3600);
}

TEST_F(PrepareTest, StopTimeAcrossDaylightSaving)
{
    // Central European time, clocks go forward on 29 March 2026.
    Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // From 12:00 on 28 March to 10:00 the next day is 22 clock hours, but the skipped hour makes
    // it 21 real hours, so the stop is a wall-clock time, not a fixed offset.
    time_t now = Local(2026, 3, 28, 12, 0);
    time_t stop = ComputeStopTime(now, 10 * 60, 0);
    struct tm t;
    ASSERT_NE(localtime_r(&stop, &t), nullptr);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_hour, 10);
    EXPECT_EQ(t.tm_min, 0);
    EXPECT_EQ(stop - now, 21 * 3600);
}

TEST_F(PrepareTest, UpdateFileTrue)
{
    Dstrcpy(STR_LOCALPATH, "/m");
    // Any case of TRUE asks for update.cfg inside the local path, or a bare update.cfg when the
    // path is empty; any other name is kept as given.
    LogSetName(LOG_UPDATE, "TRUE");
    PrepareUpdateName();
    EXPECT_STREQ(LogGetName(LOG_UPDATE), "/m/update.cfg");

    Dstrcpy(STR_LOCALPATH, "");
    LogSetName(LOG_UPDATE, "true");
    PrepareUpdateName();
    EXPECT_STREQ(LogGetName(LOG_UPDATE), "update.cfg");

    LogSetName(LOG_UPDATE, "mine.cfg");
    PrepareUpdateName();
    EXPECT_STREQ(LogGetName(LOG_UPDATE), "mine.cfg");
}

// AddToInsertList adds a new reference, while AddUpdateToInsertList takes an update-file line of
// depth, kind and address; the output must show every update under one heading before every
// addition under another, and the list must be empty afterwards.
TEST_F(PrepareTest, InsertListOrderAndHeadings)
{
    ADT_Init(ADT_RB, &InsertADT);
    InsertRoot = nullptr;
    AddToInsertList("http://h/C", 1, 1);
    AddUpdateToInsertList("1 html http://h/B");
    AddUpdateToInsertList("3 html http://h/A");
    // With the pretended screen on, the messages come out on standard output with lines ending in
    // \n\r.
    Gui_PretendScreen(1);
    testing::internal::CaptureStdout();
    QueueInsertList();
    std::string out = testing::internal::GetCapturedStdout();
    Gui_PretendScreen(0);
    EXPECT_EQ(InsertListCount(), 0);
    size_t upd = out.find("Updating URL:\n\r");
    size_t a = out.find("Link:     http://h/A\n\r");
    size_t b = out.find("Link:     http://h/B\n\r");
    size_t add = out.find("Adding URL:\n\r");
    size_t c = out.find("Link:     http://h/C\n\r");
    ASSERT_NE(upd, std::string::npos) << out;
    ASSERT_NE(add, std::string::npos) << out;
    EXPECT_LT(upd, a);
    EXPECT_LT(a, b);
    EXPECT_LT(b, add);
    EXPECT_LT(add, c);
    EXPECT_EQ(out.find("Updating URL:", upd + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("Adding URL:", add + 1), std::string::npos) << out;
}

TEST_F(PrepareTest, UnusableUserAddressEndsTheRun)
{
    Dstrcpy(STR_USER, "nobody");
    Dstrcpy(STR_LOCALPATH, "");
    Settings.RemoteMapping = 0;
    // PostArgs stops on the bad address with exit status 255 and the name in its error message.
    EXPECT_EXIT(PostArgs(0), testing::ExitedWithCode(255), "\"nobody\" is not a valid username");
}

// Runs the whole preparation in a fresh temporary directory and checks its effects: the negative
// sleep raised to 0, the path normalised, a stop time 30 minutes after the call, and the update
// and local map files named and created.
TEST_F(PrepareTest, PreparedRunOpensItsFiles)
{
    char tmpl[] = "/tmp/preparetestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    ADT_Init(ADT_RB, &InsertADT);
    InsertRoot = nullptr;
    SetNames();
    Settings = SettingsRecord{};
    Settings.Sleep = -3;
    strcpy(INDEX, "index.html");
    RestStopTime = 0;
    RestDuration = 30;
    Dstrcpy(STR_USER, "me@host");
    Dstrcpy(STR_LOCALPATH, (dir + "/m//").c_str());
    LogSetName(LOG_UPDATE, "True");
    time_t before = time(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(PostArgs(0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Settings.Sleep, 0);
    EXPECT_STREQ(Dstrval(STR_LOCALPATH), (dir + "/m").c_str());
    // The stop time is bounded by clock readings taken before and after the call, since the
    // seconds may tick over during it.
    EXPECT_GE(Settings.StopTime, before + 30 * 60);
    EXPECT_LE(Settings.StopTime, time(nullptr) + 30 * 60);
    EXPECT_STREQ(LogGetName(LOG_UPDATE), (dir + "/m/update.cfg").c_str());
    EXPECT_NE(out.find("Creating: Local map file: " + dir + "/m/locindex.html"), std::string::npos) << out;
    EXPECT_NE(out.find("Creating: Update file: " + dir + "/m/update.cfg"), std::string::npos) << out;
    // Closing the logs prints messages, captured here to keep test output clean, and writes the
    // update file out before it is read.
    testing::internal::CaptureStdout();
    LogsClose();
    testing::internal::GetCapturedStdout();
    FreeMapsName();

    std::ifstream in(dir + "/m/update.cfg");
    std::string update((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind from position 0 can match only at the start, so this checks that the update file
    // begins with the file-configuration header.
    EXPECT_EQ(update.rfind("# File configurations\nFileCaseFormat none\nFATFormat FALSE\n#\n", 0), 0u)
        << update;
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
