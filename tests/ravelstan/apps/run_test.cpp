// Choosing and running commands: slots and their fall-back, the pattern
// tables, temporary copies of the response, bounds, the log description.
#include "apps_fixture.h"

#include <dirent.h>

namespace {

// Temporary copies go to tmp inside the scratch folder, set through TMPDIR, so that TempFilesLeft
// can count what is left behind.
class Run : public AppsTest {
protected:
    std::string tmpdir;
    FILE *response = nullptr;
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>body</p>\n";

    void SetUp() override
    {
        AppsTest::SetUp();
        tmpdir = dir + "/tmp";
        ASSERT_EQ(mkdir(tmpdir.c_str(), 0700), 0);
        setenv("TMPDIR", tmpdir.c_str(), 1);
    }

    void TearDown() override
    {
        if (response)
            fclose(response);
        unsetenv("TMPDIR");
        AppsTest::TearDown();
    }

    void Respond()
    {
        response = tmpfile();
        ASSERT_NE(response, nullptr);
        fwrite(reply.data(), 1, reply.size(), response);
        // 44 is the header length: 17 for the status line, 25 for the Content-Type line and 2 for
        // the blank line. The stream therefore stands where a reader of the body would be.
        fseek(response, 44, SEEK_SET);  // where the body starts
        url.Stream = response;
    }

    int TempFilesLeft()
    {
        int n = 0;
        DIR *d = opendir(tmpdir.c_str());
        // Counts names that do not start with '.', which skips "." and "..".
        while (struct dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
        return n;
    }
};

TEST_F(Run, TemporaryCopyHoldsTheWholeResponseWhileTheCommandRuns)
{
    Respond();
    CommandRun(&url, "cp %f copy && printf '%%s' %f > name");
    // The copy holds the whole reply, headers included, although the stream stood at the body.
    // Afterwards the stream is back at 44 and the copy has been deleted.
    EXPECT_EQ(ReadFile("copy"), reply);
    std::string name = ReadFile("name");
    EXPECT_EQ(name.rfind(tmpdir + "/rvln", 0), 0u) << name;
    EXPECT_FALSE(Exists(name));
    EXPECT_EQ(ftell(response), 44);
    CommandRun(&url, "cp %F copy2");
    // %F writes the URL and a line feed ahead of the reply.
    EXPECT_EQ(ReadFile("copy2"), "http://www.x.org/a/b.html\n" + reply);
    EXPECT_EQ(ftell(response), 44);
    EXPECT_EQ(TempFilesLeft(), 0);
    EXPECT_EQ(LogText(), "");
}

TEST_F(Run, NoResponseNoCopy)
{
    // Without a response stream, %f names no file, so test -e fails.
    CommandRun(&url, "test -e %f || printf gone > gone");
    EXPECT_EQ(ReadFile("gone"), "gone");
    EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(Run, SlotsFallBackToTheDefaultCommand)
{
    CommandSetType(CMD_HTML, "printf html > kind");
    // "none", in any case and quoted or not, empties a slot. An empty slot falls back to
    // CMD_DEFAULT.
    CommandSetType(CMD_IMAGE, "none");
    CommandSetType(CMD_MAP, "\"NONE\"");
    CommandSetType(CMD_DEFAULT, "printf default > kind");
    CommandExecute(&url, CMD_HTML);
    EXPECT_EQ(ReadFile("kind"), "html");
    CommandExecute(&url, CMD_IMAGE);
    EXPECT_EQ(ReadFile("kind"), "default");
    unlink("kind");
    CommandExecute(&url, CMD_MAP);
    EXPECT_EQ(ReadFile("kind"), "default");
    // The status application's slot is never run per document.
    CommandSetType(CMD_PIPE, "printf pipe > kind");
    unlink("kind");
    // CommandExecute runs nothing for CMD_PIPE, 0 or 6, so "kind" is never written.
    CommandExecute(&url, CMD_PIPE);
    CommandExecute(&url, 0);
    CommandExecute(&url, 6);
    EXPECT_FALSE(Exists("kind"));
}

TEST_F(Run, SlotTemplatesNeedAMirrorAndTakeNoCopies)
{
    Respond();
    CommandSetType(CMD_HTML, "printf 'x%fy' > out");
    CommandExecute(&url, CMD_HTML);
    // "x%fy" was stored as "x% y", which fills in as "xy".
    EXPECT_EQ(ReadFile("out"), "xy");
    // With an empty local path, no slot command runs.
    Dstrcpy(STR_LOCALPATH, "");
    CommandSetType(CMD_IMAGE, "printf image > out2");
    CommandExecute(&url, CMD_IMAGE);
    EXPECT_FALSE(Exists("out2"));
    // Too long a template is not kept at all.
    Dstrcpy(STR_LOCALPATH, "/mirror/");
    // 21 characters plus 500 exceed what a slot keeps, so out3 never appears.
    CommandSetType(CMD_IMAGE, ("printf image > out3 #" + std::string(500, 'x')).c_str());
    CommandExecute(&url, CMD_IMAGE);
    EXPECT_FALSE(Exists("out3"));
}

TEST_F(Run, PatternTables)
{
    Respond();
    // Two patterns go into CMD_FOUND, and the URL matches only the first.
    CommandSetString(CMD_FOUND, "http://www.x.org/*", "printf 'found %%s' %u > found");
    CommandSetString(CMD_FOUND, "*.gif", "printf gif > found");
    CommandSetString(CMD_RETRIEVED, "*b.html", "cp %f retrieved");
    CommandExecute(&url, CMD_FOUND);
    EXPECT_EQ(ReadFile("found"), "found http://www.x.org/a/b.html");
    CommandExecute(&url, CMD_RETRIEVED);
    EXPECT_EQ(ReadFile("retrieved"), reply);
    // Replaced, then removed with "none"; the last one gone stops the table.
    CommandSetString(CMD_FOUND, "http://www.x.org/*", "printf again > found");
    CommandExecute(&url, CMD_FOUND);
    EXPECT_EQ(ReadFile("found"), "again");
    CommandSetString(CMD_FOUND, "http://www.x.org/*", "none");
    unlink("found");
    CommandExecute(&url, CMD_FOUND);
    EXPECT_FALSE(Exists("found"));
    CommandSetString(CMD_FOUND, "*.gif", "NONE");
    char key[NAME_BUFSIZE], value[NAME_BUFSIZE];
    int type;
    // After both CMD_FOUND patterns are removed, the first GetName lookup in MAP_CMDURL returns 0,
    // so the table is empty.
    EXPECT_EQ(GetName(0, MAP_CMDURL, key, value, &type), 0);
    // A retrieved URL that matches nothing runs nothing.
    SetPath("/other.txt");
    unlink("retrieved");
    CommandExecute(&url, CMD_RETRIEVED);
    EXPECT_FALSE(Exists("retrieved"));
    EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(Run, OverlongPatternTemplatesAreRefused)
{
    testing::internal::CaptureStderr();
    // 16 characters plus 600 exceed the 512 limit. The template is refused with a warning on
    // stderr, and no entry is made.
    CommandSetString(CMD_RETRIEVED, "*", ("printf x > out #" + std::string(600, 'x')).c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("longer than 512 characters ignored"), std::string::npos);
    EXPECT_EQ(FindNameString(MAP_CMDPATTERN, "http://www.x.org/a/b.html"), nullptr);
    CommandExecute(&url, CMD_RETRIEVED);
    EXPECT_FALSE(Exists("out"));
}

TEST_F(Run, CommandsThatCannotBeFilledWholeAreNotRun)
{
    SetPath("/" + std::string(600, 'p'));
    // Each %r fills in as 603 characters, so the two together exceed the bound. The whole command
    // is refused and logged rather than run in part.
    CommandRun(&url, "printf ran > out; rm -rf %r%r");
    EXPECT_FALSE(Exists("out"));
    EXPECT_NE(LogText().find("<BR><B>Error: Command [printf ran > out; rm -rf %r%r] too long; "
                             "not run.</B>"),
              std::string::npos);
    url.ContentType = nullptr;
    // With no content type, the fill stops at %c, and such a command is not run either.
    CommandRun(&url, "printf ran > out; rm -rf /nothing/%c/x");
    EXPECT_FALSE(Exists("out"));
}

TEST_F(Run, DescriptionInTheLogs)
{
    CommandSetType(CMD_MAP, "map %u");
    CommandSetType(CMD_HTML, "html %u");
    CommandSetType(CMD_PIPE, "status");
    CommandSetString(CMD_FOUND, "*.gif", "gif %u");
    CommandSetString(CMD_FOUND, "http://a/*", "a %u");
    CommandSetString(CMD_RETRIEVED, "*", "all %f");
    // Slots are listed as hyperlinks, image maps and then status. CMD_FOUND patterns appear under
    // "All URL patterns" and CMD_RETRIEVED ones under "All retrieved URL patterns".
    CommandDump();
    // Patterns in table order: "*" sorts behind the other characters.
    EXPECT_EQ(LogText(), "<hr>\n<P>Executing the following applications:<ul>\n"
                         "<li>For hyperlinks: <pre>html %u</pre>\n"
                         "<li>For image maps: <pre>map %u</pre>\n"
                         "<li>For status information: <pre>status</pre>\n"
                         "<li>All URL patterns:<pre>http://a/* \ta %u\n*.gif \tgif %u\n</pre>\n"
                         "<li>All retrieved URL patterns:<pre>* \tall %f\n</pre>\n"
                         "</ul>\n");
}

TEST_F(Run, NothingConfiguredNothingDescribed)
{
    CommandSetType(CMD_HTML, "none");
    // With nothing configured, nothing at all is written, not even the heading.
    CommandDump();
    EXPECT_EQ(LogText(), "");
}

}  // namespace
