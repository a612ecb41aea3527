// HTTP dates in every form and time zone.
#include "net_fixture.h"

namespace {

// Each test saves TZ first and restores it afterwards, because Zone changes the process
// environment and later tests would otherwise parse in the last zone set.
class DateTest : public NetTest {
protected:
    std::string savedTZ;
    bool hadTZ = false;

    void SetUp() override
    {
        const char *tz = getenv("TZ");
        hadTZ = tz != nullptr;
        if (tz)
            savedTZ = tz;
        NetTest::SetUp();
    }

    void TearDown() override
    {
        if (hadTZ)
            setenv("TZ", savedTZ.c_str(), 1);
        else
            unsetenv("TZ");
        // tzset makes the C library reread TZ after it is restored or removed; without it,
        // localtime and mktime would keep the test's zone.
        tzset();
        NetTest::TearDown();
    }

    void Zone(const char *tz)
    {
        setenv("TZ", tz, 1);
        // Settings.TimeZone is recomputed after TZ changes, so the offset the parser reads matches
        // the zone, just as at start-up.
        ComputeTimeZone();
    }

    // An unreadable date comes back as the current time; 60 seconds of slack allows for a slow
    // run.
    static bool Now(time_t t) { return llabs((long long)(t - time(nullptr))) < 60; }
};

// POSIX TZ strings count hours west of UTC, so "JST-9" is nine hours east. The list covers no
// offset, northern and southern daylight rules, and a half-hour offset.
const char *const Zones[] = {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "JST-9", "IST-5:30",
                             "NZST-12NZDT,M9.5.0,M4.1.0/3"};

TEST_F(DateTest, EveryFormInEveryZone)
{
    for (const char *tz : Zones) {
        Zone(tz);
        // 784111777 is Sun, 06 Nov 1994 08:49:37 UTC. Every form below must give it in every zone,
        // including lower case with leading blanks.
        EXPECT_EQ(ScanTime("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777) << tz;
        EXPECT_EQ(ScanTime("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777) << tz;
        EXPECT_EQ(ScanTime("Sun Nov  6 08:49:37 1994"), 784111777) << tz;
        EXPECT_EQ(ScanTime("  sun, 06 nov 1994 08:49:37 gmt"), 784111777) << tz;
        // Forms with no zone name are also read as UTC, not as local time.
        EXPECT_EQ(ScanTime("1994-11-06 08:49:37"), 784111777) << tz;
        EXPECT_EQ(ScanTime("19941106T084937"), 784111777) << tz;
        EXPECT_EQ(ScanTime("1994-11-06T08:49:37Z"), 784111777) << tz;
        // A summer date: daylight saving plays no part.
        EXPECT_EQ(ScanTime("Wed, 06 Jul 1994 08:49:37 GMT"), 773484577) << tz;
    }
}

TEST_F(DateTest, SameDateInAnotherZone)
{
    // Going back to UTC0 after JST-9 checks that no offset from the earlier zone lingers.
    for (const char *tz : {"UTC0", "JST-9", "UTC0"}) {
        Zone(tz);
        EXPECT_EQ(ScanTime("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777) << tz;
    }
}

TEST_F(DateTest, TwoDigitYearsOfThisCentury)
{
    Zone("UTC0");
    // The two-digit year 04 means 2004. 1099730977 is 784111777 plus 3653 days (ten years with
    // three leap days) of 86400 seconds.
    EXPECT_EQ(ScanTime("Saturday, 06-Nov-04 08:49:37 GMT"), 1099730977);
    EXPECT_EQ(ScanTime("Saturday, 06-Nov-2004 08:49:37 GMT"), 1099730977);
}

TEST_F(DateTest, UnreadableDatesAreNow)
{
    Zone("UTC0");
    // Month 13 and month 00 are out of range, so both dates are unreadable.
    EXPECT_TRUE(Now(ScanTime("1994-13-06 08:49:37")));
    EXPECT_TRUE(Now(ScanTime("1994-00-06 08:49:37")));
    EXPECT_TRUE(Now(ScanTime("1994")));
    EXPECT_TRUE(Now(ScanTime("")));
    EXPECT_TRUE(Now(ScanTime(nullptr)));
    EXPECT_TRUE(Now(ScanTime("garbage")));
    EXPECT_TRUE(Now(ScanTime("Sun, 06 Nov")));
    std::string huge(100000, 'x');
    EXPECT_TRUE(Now(ScanTime(huge.c_str())));
    // Digits after the seconds are ignored: 5000 trailing nines still leave the 1994 date.
    std::string longDigits = "1994-11-06 08:49:37" + std::string(5000, '9');
    EXPECT_EQ(ScanTime(longDigits.c_str()), 784111777);
}

}  // namespace
