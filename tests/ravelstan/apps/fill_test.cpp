// Filling templates: every placeholder, the date formats, the length bound.
#include "apps_fixture.h"

#include <ctime>

#include "ravelstan/apps/slots.h"

namespace {

// Pins TZ to EST5 for every test here. The record's time 784111777, which is 08:49:37 GMT, then
// reads as 03:49:37 in local time.
class Filling : public AppsTest {
protected:
    std::string oldtz;
    bool hadtz = false;

    void SetUp() override
    {
        AppsTest::SetUp();
        // The previous TZ is kept so that TearDown can put it back, or unset it if there was none.
        if (const char *tz = getenv("TZ")) {
            hadtz = true;
            oldtz = tz;
        }
        setenv("TZ", "EST5", 1);  // five hours behind GMT, no summer time
        // tzset makes the C library read the changed TZ before any time is converted.
        tzset();
    }

    void TearDown() override
    {
        if (hadtz)
            setenv("TZ", oldtz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        AppsTest::TearDown();
    }
};

TEST_F(Filling, EveryPlaceholderFromTheRecord)
{
    // Inside single quotes plain values appear as they are.
    EXPECT_EQ(Fill("'%u|%p|%P|%h|%H|%r|%l|%s|%c|%d'"),
              "'http://www.x.org/a/b.html|http://www.x.org/a/b.html|" + local +
                  "|www.x.org|Apache/1.3|/a/b.html|" + local + "|" + local + "|text/html|2'");
    std::string referrer = "http://www.x.org/index.html";
    std::string reffile = "/mirror/www.x.org/index.html";
    url.Referrer = referrer.c_str();
    url.ReferrerFile = reffile.data();
    // With no server type, %H gives "unknown". A port other than 80 is written into %u after the
    // host.
    url.ServerType = nullptr;
    url.Port = 8080;
    EXPECT_EQ(Fill("'%p %P %H %u'"),
              "'" + referrer + " " + reffile + " unknown http://www.x.org:8080/a/b.html'");
}

TEST_F(Filling, PercentSequencesThatAreNoPlaceholder)
{
    // Worked through: "%%" gives "%", "% " is dropped together with its blank, and "%x" or a
    // trailing "%" stay as written. So "a%%b% c%xd%" becomes "a%bc%xd%".
    EXPECT_EQ(Fill("a%%b% c%xd%"), "a%bc%xd%");
    EXPECT_EQ(Fill("100%% %q"), "100% %q");
}

TEST_F(Filling, NoContentTypeEndsTheText)
{
    // Without a content type, the text ends where %c stands and CMD_FLAG_NOTYPE is set. Everything
    // after it, here " 'rest'", is left out.
    url.ContentType = nullptr;
    int flags = 0;
    EXPECT_EQ(Fill("%c", &flags), "");
    EXPECT_EQ(flags, CMD_FLAG_NOTYPE);
    EXPECT_EQ(Fill("echo 'x' %c 'rest'", &flags), "echo 'x' ");
    EXPECT_EQ(flags, CMD_FLAG_NOTYPE);
}

TEST_F(Filling, DatesInGmtAndLocalTime)
{
    // Format names are matched ignoring case, and plain %t gives the rfc822 form.
    EXPECT_EQ(Fill("'%t'"), "'Sun, 06 Nov 1994 08:49:37 GMT'");
    EXPECT_EQ(Fill("'%t{rfc822}'"), "'Sun, 06 Nov 1994 08:49:37 GMT'");
    EXPECT_EQ(Fill("'%t{RFC850}'"), "'Sunday, 06-Nov-94 08:49:37 GMT'");
    EXPECT_EQ(Fill("'%t{ansi-c}'"), "'Sun Nov 06 08:49:37 1994 GMT'");
    EXPECT_EQ(Fill("'%t{iso8601}'"), "'1994-11-06 08:49:37Z'");
    EXPECT_EQ(Fill("'%t{iso8601c}'"), "'19941106T084937Z'");
    // mktime of the GMT broken-down time: shifted by the zone's five hours
    EXPECT_EQ(Fill("'%t{seconds}'"), "'" + std::to_string(784111777L + 5 * 3600) + "'");

    // The same instant in local time: five hours earlier and without the GMT suffix.
    EXPECT_EQ(Fill("'%T'"), "'Sun, 06 Nov 1994 03:49:37'");
    EXPECT_EQ(Fill("'%T{rfc850}'"), "'Sunday, 06-Nov-94 03:49:37'");
    EXPECT_EQ(Fill("'%T{ansi-c}'"), "'Sun Nov 06 03:49:37 1994'");
    EXPECT_EQ(Fill("'%T{iso8601}'"), "'1994-11-06 03:49:37'");
    EXPECT_EQ(Fill("'%T{ISO8601C}'"), "'19941106T034937'");
    // %T{seconds} gives the record's value unchanged, while %t{seconds} above is 784111777 + 18000
    // = 784129777.
    EXPECT_EQ(Fill("'%T{seconds}'"), "'784111777'");

    // An unknown name is not consumed; a bare date is one word.
    EXPECT_EQ(Fill("'%t{week}'"), "'Sun, 06 Nov 1994 08:49:37 GMT{week}'");
    // The date is quoted as one word even when the template has no quotes.
    EXPECT_EQ(Fill("%T"), "'Sun, 06 Nov 1994 03:49:37'");
}

TEST_F(Filling, CurrentTime)
{
    time_t before = time(nullptr);
    // The value must fall between the two clock readings taken around the fill.
    std::string now = Fill("'%N{seconds}'");
    time_t after = time(nullptr);
    long t = atol(now.c_str() + 1);
    EXPECT_GE(t, (long)before);
    EXPECT_LE(t, (long)after);
    std::string gmt = Fill("'%n'");
    EXPECT_EQ(gmt.substr(gmt.size() - 5), " GMT'");
    std::string iso = Fill("'%n{iso8601c}'");
    // Only the length is checked, because the current time changes: 15 characters of iso8601c, a Z
    // and two quotes.
    EXPECT_EQ(iso.size(), strlen("'19941106T084937Z'"));
}

TEST_F(Filling, TextEndsBefore1023Characters)
{
    int flags = 0;
    std::string big(1100, 'a');
    // With 1100 characters the text stops at 1022 and CMD_FLAG_CUT is set. Exactly 1022 characters
    // pass with no flag.
    EXPECT_EQ(Fill(big, &flags), std::string(1022, 'a'));
    EXPECT_EQ(flags, CMD_FLAG_CUT);
    EXPECT_EQ(Fill(std::string(1022, 'a'), &flags).size(), 1022u);
    EXPECT_EQ(flags, 0);
    // A value is written whole or not at all.
    SetPath("/" + std::string(100, 'p'));
    // The quoted path takes 103 characters, and 950 + 103 goes past the 1022 bound. So the value
    // and everything after it are dropped.
    EXPECT_EQ(Fill(std::string(950, 'x') + "%r tail", &flags), std::string(950, 'x'));
    EXPECT_EQ(flags, CMD_FLAG_CUT);
}

TEST_F(Filling, TemporaryNames)
{
    char tmpl[] = "/tmp/appstmpXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string tmpdir = tmpl;
    setenv("TMPDIR", tmpdir.c_str(), 1);
    char out[CMD_TEXT_MAX + 2], name[256];
    int flags = 0;
    // Both %f share one temporary name, so the template names a single copy and sets
    // CMD_FLAG_COPY.
    CommandFill(&url, "'%f' '%f'", out, &flags, name);
    EXPECT_EQ(flags, CMD_FLAG_COPY);
    std::string n = name;
    EXPECT_EQ(n.rfind(tmpdir + "/rvln", 0), 0u) << n;
    EXPECT_EQ(std::string(out), "'" + n + "' '" + n + "'");
    EXPECT_TRUE(Exists(n));  // made at once, so that nobody can take the name
    unlink(name);
    // %F takes a new name and also sets CMD_FLAG_URLLINE.
    CommandFill(&url, "%F", out, &flags, name);
    EXPECT_EQ(flags, CMD_FLAG_COPY | CMD_FLAG_URLLINE);
    EXPECT_NE(std::string(name), n);
    unlink(name);
    // No usable folder for it: logged, no copy, an empty word.
    setenv("TMPDIR", (tmpdir + "/missing").c_str(), 1);
    // When the folder in TMPDIR does not exist, no name is given and no flag is set. %f still
    // fills in as an empty quoted word, and the failure goes to the local log.
    CommandFill(&url, "x %f", out, &flags, name);
    EXPECT_EQ(flags, 0);
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(out, "x ''");
    EXPECT_NE(LogText().find("<BR><B>Error: Cannot open temporary file [" + tmpdir +
                             "/missing/rvln"),
              std::string::npos);
    unsetenv("TMPDIR");
    rmdir(tmpl);
}

TEST_F(Filling, SlotTemplatesLoseTheirTemporaryCopies)
{
    // Setting a slot turns the letter after % in %f and %F into a blank. Since "% " fills in as
    // nothing, slot commands never get a temporary copy.
    CommandSetType(CMD_HTML, "a %f b %F c");
    EXPECT_STREQ(FileCommand[CMD_HTML], "a %  b %  c");
}

}  // namespace
