// Line editing, the start-up dialogue, the credentials prompt and the key
// commands, fed from standard input in plain-line mode (no terminal).
#include "ravelstan/ui/input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/names/names.h"
#include "ravelstan/ui/screen.h"

namespace {

std::string Capture(const std::function<void()> &f)
{
    // Flushed before and after, so stdio-buffered text lands on the right side of the redirection.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    FILE *tmp = tmpfile();
    dup2(fileno(tmp), STDOUT_FILENO);
    f();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    rewind(tmp);
    int c;
    while ((c = fgetc(tmp)) != EOF)
        out += static_cast<char>(c);
    fclose(tmp);
    return out;
}

// Standard input from the given bytes; the screen starts again so that the
// end of the previous input is forgotten.
void Feed(const std::string &bytes)
{
    FILE *tmp = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), tmp);
    fflush(tmp);
    rewind(tmp);
    // fd 0 shares the rewound file, so closing the FILE leaves the input readable from its start.
    dup2(fileno(tmp), STDIN_FILENO);
    fclose(tmp);
    // Drops bytes buffered from the previous input and clears its end-of-file state.
    __fpurge(stdin);
    clearerr(stdin);
    Capture([] { Gui_InitScreen(); });
}

std::string Line(const std::string &typed, const char *initial = nullptr)
{
    Feed(typed);
    std::string out = Capture([&] { Fgets(STR_SCRATCH, stdin, initial); });
    // In plain-line mode the typed characters are not echoed; only the line end is written.
    EXPECT_EQ(out, "\r\n");
    return Dstrval(STR_SCRATCH);
}

class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        DstrInit();
        SetNames();
        // Settings start from a default record in every test.
        Settings = SettingsRecord();
        Running = 0;
        Html = Images = Maps = nullptr;
        Dstrclr(STR_SCRATCH);
        Dstrclr(STR_STARTRESULT);
        // The key commands' text as a terminal shows it; with nobody to
        // answer, no pause is shown.
        Gui_PretendScreen(1);
    }
    void TearDown() override
    {
        Gui_PretendScreen(0);
        FreeMapsName();
        DstrClose();
    }
};

TEST_F(Input, LineEditing)
{
    // Two backspaces erase "c" and "b", leaving "a", then "xy": "axy".
    EXPECT_EQ(Line("abc\b\bxy\n"), "axy");
    // DEL erases too, and erasing an empty line does nothing: "z".
    EXPECT_EQ(Line("ab\x7f\x7f\x7f\x7fz\n"), "z");
    // Enter and white space before anything typed are ignored; inner white
    // space stays, trailing white space goes.
    EXPECT_EQ(Line("\n\r \t hello  world \t\n"), "hello  world");
    // Ctrl-U (0x15) clears the whole line.
    EXPECT_EQ(Line("first\x15second\r"), "second");
    // After Ctrl-U the line is empty again, so the next Enter is ignored and "x" is taken.
    EXPECT_EQ(Line("abc\x15\n\nx\n"), "x");
    // A default is accepted or edited.
    EXPECT_EQ(Line("\n", "5"), "5");
    // The backspace erases the default "5", and "7" is typed in its place.
    EXPECT_EQ(Line("\b7\n", "5"), "7");
    // The initial text may come from the same string that receives the line.
    Dstrcpy(STR_SCRATCH, "own");
    Feed("\n");
    Capture([] { Fgets(STR_SCRATCH, stdin, Dstrval(STR_SCRATCH)); });
    EXPECT_STREQ(Dstrval(STR_SCRATCH), "own");
    // The input ends: the line ends with it.
    EXPECT_EQ(Line("tail"), "tail");
    EXPECT_EQ(Line(""), "");
    // Typing goes on after the limit is reached, but the line stays bounded.
    EXPECT_EQ(Line(std::string(5000, 'a') + "\n").size(), 1023u);
    // Only the first line is taken.
    Feed("one\ntwo\n");
    Capture([] { Fgets(STR_SCRATCH, stdin, nullptr); });
    // Each call takes one line, and the next call still finds "two".
    EXPECT_STREQ(Dstrval(STR_SCRATCH), "one");
    Capture([] { Fgets(STR_SCRATCH, stdin, nullptr); });
    EXPECT_STREQ(Dstrval(STR_SCRATCH), "two");
}

TEST_F(Input, StartupDialogue)
{
    Dstrcpy(STR_RESTRICTHOST, "");
    Dstrcpy(STR_RESTRICTPATH, "/old/");
    Settings.RestrictDepth = 1;
    Feed("\n\nhttp:\\\\example.org\n\"NONE\"\nyes\n\n\b3\n");
    std::string out = Capture([] { Gui_Configure(STR_START); });
    // Each prompt ends with "\r\n" and nothing typed is echoed.
    EXPECT_EQ(out,
              "Enter starting URL: \r\n"
              "Enter local path to store files [\"none\" for log files only]: \r\n"
              "Host restriction [yes|no|host|.domain]: \r\n"
              "Should the host's subtree be restricted [yes|no|/path]: \r\n"
              "Enter maximum depth [0 for unlimited]: \r\n");
    EXPECT_STREQ(Dstrval(STR_START), "http://example.org/");
    EXPECT_STREQ(Dstrval(STR_LOCALPATH), "");
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "yes");
    EXPECT_STREQ(Dstrval(STR_RESTRICTPATH), "no");
    EXPECT_EQ(Settings.RestrictDepth, 3);

    // No question about the subtree unless the host is restricted; the
    // configured host restriction is the default.
    Dstrcpy(STR_RESTRICTHOST, "no");
    Dstrcpy(STR_RESTRICTPATH, "/old/");
    Feed("http://example.org/a/b.html\nmirror\n\n0\n");
    out = Capture([] { Gui_Configure(STR_START); });
    EXPECT_EQ(out.find("subtree"), std::string::npos);
    EXPECT_STREQ(Dstrval(STR_START), "http://example.org/a/b.html");
    EXPECT_STREQ(Dstrval(STR_LOCALPATH), "mirror");
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "no");
    EXPECT_STREQ(Dstrval(STR_RESTRICTPATH), "no");
    EXPECT_EQ(Settings.RestrictDepth, 30);   // "0" appended to the default "3"

    // "\x15" "0" is split so the escape is not read as "\x150"; "/docs/" typed after the default
    // "no" is appended to it, giving "no/docs/".
    Feed("example.org\nnone\n\x15YES\n/docs/\n\x15" "0\n");
    Capture([] { Gui_Configure(STR_START); });
    // A bare host name is kept as typed.
    EXPECT_STREQ(Dstrval(STR_START), "example.org");
    EXPECT_STREQ(Dstrval(STR_LOCALPATH), "");
    EXPECT_STREQ(Dstrval(STR_RESTRICTPATH), "no/docs/");
    EXPECT_EQ(Settings.RestrictDepth, 0);
}

TEST_F(Input, UrlPromptPicksListedRestriction)
{
    FreeName(MAP_RESTRICT);
    InsertName(MAP_RESTRICT, "http://a.example/*", "http://a.example/*", RESTRICT_DENY);
    InsertName(MAP_RESTRICT, "http://b.example/*", "http://b.example/*", RESTRICT_ALLOW);
    char name[NAME_BUFSIZE];
    // Entry 1 is read back because the listing order need not follow insertion order.
    ASSERT_TRUE(GetName(1, MAP_RESTRICT, name, nullptr, nullptr, sizeof name, 0));
    const std::string second = name;

    // A number picks that entry of the listing and its pattern becomes the answer.
    Feed("1\n");
    std::string out;
    int result = 0;
    out = Capture([&] { result = _Gui_GetUrl("Remove", STR_PATTERN); });
    EXPECT_EQ(out, "Enter URL to Remove: \r\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Dstrval(STR_PATTERN), second);

    // A number with no entry gives 0 and an empty answer.
    Feed("99\n");
    Capture([&] { result = _Gui_GetUrl("Allow", STR_PATTERN); });
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(Dstrval(STR_PATTERN), "");

    Feed("http://c.example/x\n");
    Capture([&] { result = _Gui_GetUrl("Deny", STR_PATTERN); });
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(Dstrval(STR_PATTERN), "http://c.example/x");
    FreeName(MAP_RESTRICT);
}

TEST_F(Input, Credentials)
{
    Settings.Interactive = 0;
    Feed("bob\nsecret\n");
    std::string out = Capture([] { Gui_GetPasswd("realm", "\"Inner\"", 40); });
    // Not interactive: nothing is asked and the answer is "-:-".
    EXPECT_EQ(out, "");
    EXPECT_STREQ(Dstrval(40), "-:-");

    Settings.Interactive = 1;
    // The user name loses its outer spaces, while the password keeps inner and trailing spaces:
    // "bob:se cret ".
    Feed("  bob \nse cret \n");
    out = Capture([] { Gui_GetPasswd("proxy realm", "\"Inner\"", 40); });
    EXPECT_EQ(out,
              "\n\r\n\rPassword required for proxy realm: \"Inner\"\n\r"
              "  Enter user name: \r\n"
              "  Enter password: \n\r");
    EXPECT_STREQ(Dstrval(40), "bob:se cret ");

    // Nobody left to answer.
    Feed("");
    Capture([] { Gui_GetPasswd("realm", "x", 40); });
    EXPECT_STREQ(Dstrval(40), "-:-");
}

// Runs the command of key with the given typed answer; returns the output.
std::string Key(int key, const std::string &typed = "")
{
    Feed(typed);
    // Every known key must report that it was handled.
    return Capture([&] { EXPECT_NE(Gui_KeyCommand(key), 0); });
}

TEST_F(Input, DepthCommand)
{
    Settings.RestrictDepth = 0;
    // The command must leave the caller's scratch text alone.
    Dstrcpy(STR_SCRATCH, "caller's text");
    EXPECT_EQ(Key('d', "4\n"),
              "\n\r\n\r  Maximum depth is currently 0 (no limit).\n\r"
              "  Enter new maximum depth: \r\n");
    EXPECT_EQ(Settings.RestrictDepth, 4);
    EXPECT_STREQ(Dstrval(STR_SCRATCH), "caller's text");
    // A depth change does not interrupt the document in transfer.
    EXPECT_EQ(Running, 0);

    // Upper and lower case keys run the same command.
    EXPECT_EQ(Key('D', "-2\n"),
              "\n\r\n\r  Maximum depth is currently 4.\n\r"
              "  Enter new maximum depth: \r\nInvalid maximum depth.\n\r");
    EXPECT_EQ(Settings.RestrictDepth, 4);
    EXPECT_NE(Key('D', "deep\n").find("Invalid maximum depth."), std::string::npos);
    // An empty answer is refused as well.
    EXPECT_NE(Key('D', "").find("Invalid maximum depth."), std::string::npos);
    EXPECT_EQ(Settings.RestrictDepth, 4);
}

TEST_F(Input, SleepCommand)
{
    Settings.Sleep = 1;
    std::string out;
    // "second" for 1 and "seconds" for 0.
    EXPECT_EQ(Key('s', "0\n"),
              "\n\r\n\rSleep is currently 1 second.\n\r"
              "  Enter new sleep interval in seconds: \r\n"
              "Sleep interval is 0 seconds.\n\r\n\r");
    EXPECT_EQ(Settings.Sleep, 0);
    out = Key('S', "1\n");
    // 11 is the length of "seconds: \r\n", so the rest is what follows the prompt.
    EXPECT_EQ(out.substr(out.find("seconds: \r\n") + 11), "Sleep interval is 1 second.\n\r\n\r");
    EXPECT_EQ(Key('S', "-1\n"),
              "\n\r\n\rSleep is currently 1 second.\n\r"
              "  Enter new sleep interval in seconds: \r\nInvalid sleep interval.\n\r");
    EXPECT_EQ(Settings.Sleep, 1);
}

TEST_F(Input, ToggleQuitInterruptPause)
{
    Settings.DNSLookup = 1;
    // Every line ends as the terminal needs it: no staircase.
    EXPECT_EQ(Key('n'), "DNSLookup was true\n\rDNSLookup now false\n\r");
    EXPECT_EQ(Settings.DNSLookup, 0);
    EXPECT_EQ(Key('N'), "DNSLookup was false\n\rDNSLookup now true\n\r");

    // 'i' sets Running to 2 (interrupt), while 'q' and 'X' set it to 1 (quit).
    EXPECT_EQ(Key('i'), "");
    EXPECT_EQ(Running, 2);
    EXPECT_EQ(Key('q'), "");
    EXPECT_EQ(Running, 1);
    Running = 0;
    EXPECT_EQ(Key('X'), "");
    EXPECT_EQ(Running, 1);

    // Without anyone to answer, no "System Paused." box: nothing pauses.
    EXPECT_EQ(Key('z'), "");
    // Key 0 and -1 are not handled.
    EXPECT_EQ(Gui_KeyCommand(0), 0);
    EXPECT_EQ(Gui_KeyCommand(-1), 0);
    // No terminal, no key polling.
    Feed("q");
    // A "q" waiting on standard input is not seen without a terminal.
    EXPECT_EQ(Gui_Keycheck(), 0);
}

TEST_F(Input, Help)
{
    Settings.DNSLookup = 0;
    EXPECT_EQ(Key('h'),
              "\n\rKey commands:\n\r"
              " ? H h    this Help menu\n\r"
              " A        Add a new URL to process\n\r"
              " D        change maximum Depth\n\r"
              " I        User Interrupt (don't continue retrieving or processing)\n\r"
              " L        List known restrictions\n\r"
              " LA       List and add Allow restriction\n\r"
              " LD       List and add Deny restriction\n\r"
              " LR       List and Remove restriction\n\r"
              " N        Toggle hostname (DNS) lookups (currently disabled)\n\r"
              " S        change Sleep interval\n\r"
              " V        view all URLs to process\n\r"
              " Q X      Quit or Exit\n\r");
    Settings.DNSLookup = 1;
    EXPECT_NE(Key('?').find("(currently enabled)\n\r"), std::string::npos);
}

TEST_F(Input, QueueView)
{
    // Zeroed, so only the fields the listing reads are set.
    URL pages[4] = {};
    const char *paths[] = {"/a.html", "/b.html", "/deep/c.html", "/logo.gif"};
    const int depths[] = {1, 2, 2, 3};
    for (int i = 0; i < 4; i++) {
        pages[i].Host = "www.example.org";
        pages[i].Port = 80;
        pages[i].Path = const_cast<char *>(paths[i]);
        pages[i].Depth = depths[i];
    }
    // Three hypertext pages and one image; the map queue stays empty.
    pages[0].Next = &pages[1];
    pages[1].Next = &pages[2];
    Html = &pages[0];
    Images = &pages[3];
    std::string out = Key('v');
    // Cleared right away, since the queues would otherwise point at this test's locals.
    Html = Images = nullptr;
    // A depth header appears whenever the depth changes, and numbering starts at 0 in each queue.
    EXPECT_EQ(out,
              "\n\rProcessing Queue:\n\r"
              "  Images:\n\r"
              "    ----- Depth 3\n\r"
              "    0  http://www.example.org/logo.gif\n\r"
              "  Maps:\n\r"
              "  Hypertext:\n\r"
              "    ----- Depth 1\n\r"
              "    0  http://www.example.org/a.html\n\r"
              "    ----- Depth 2\n\r"
              "    1  http://www.example.org/b.html\n\r"
              "    2  http://www.example.org/deep/c.html\n\r");
}

TEST_F(Input, RestrictionListing)
{
    FreeName(MAP_RESTRICT);
    InsertName(MAP_RESTRICT, "http://a.example/*", "http://a.example/*", RESTRICT_DENY);
    // A robots entry is listed as "Forbid".
    InsertName(MAP_RESTRICT, "http://b.example/x*", "http://b.example/x*", RESTRICT_ROBOTS);
    // The host and path restrictions in effect come first, with the port of
    // the host when it is not the default one.
    Dstrcpy(STR_HOSTINEFFECT, "www.example.org");
    // A port other than the default one is shown after the host.
    Settings.RestrictPort = 8080;
    Dstrcpy(STR_RESTRICTPATH, "/docs/");
    Settings.RestrictDepth = 0;
    std::string out = Key('l');
    // Without a terminal the option box cannot be answered: nothing changes.
    EXPECT_EQ(out,
              "\n\r\n\rListing Restrictions:\n\r"
              "  Host:   www.example.org:8080\n\r"
              "  Path:   /docs/\n\r"
              "  Depth:  0 (no limit)\n\r"
              "  Images: only the allow and deny patterns apply\n\r"
              "    0: Deny   http://a.example/*\n\r"
              "    1: Forbid http://b.example/x*\n\r");
    Dstrcpy(STR_HOSTINEFFECT, "none");
    // "none" is listed as every host.
    EXPECT_NE(Key('L').find("  Host:   none (every host)\n\r"), std::string::npos);
    char name[NAME_BUFSIZE];
    // Only two entries exist, so the listing added none.
    EXPECT_FALSE(GetName(2, MAP_RESTRICT, name, nullptr, nullptr, sizeof name, 0));
    FreeName(MAP_RESTRICT);
}

} // namespace
