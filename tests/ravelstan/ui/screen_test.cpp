// Screen functions without a terminal, output compared exactly: the full
// screen's text (as tests can have it without a terminal) and plain lines.
#include "ravelstan/ui/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"

namespace {

// Runs f with standard output sent to a file; returns what it wrote.
std::string Capture(const std::function<void()> &f)
{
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

// Standard input from the given bytes.
void FeedStdin(const std::string &bytes)
{
    FILE *tmp = tmpfile();
    fputs(bytes.c_str(), tmp);
    fflush(tmp);
    rewind(tmp);
    dup2(fileno(tmp), STDIN_FILENO);
    fclose(tmp);
    clearerr(stdin);
}

class Screen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DstrInit();
        // Standard output is a file here, so this must choose plain lines.
        EXPECT_EQ(Capture([] { Gui_InitScreen(); }), "");
    }

    // Each test gets fresh strings, so suites of this program may interleave.
    void SetUp() override
    {
        DstrInit();
        Gui_PretendScreen(1);
    }
    void TearDown() override
    {
        Gui_PretendScreen(0);
        Gui_SetQuiet(0);
        DstrClose();
    }
};

TEST_F(Screen, NoTerminalMeansPlainLines)
{
    EXPECT_EQ(Gui_HasTerminal(), 0);
    EXPECT_EQ(Capture([] { Gui_ClearScreen(); Refresh(); Flush(); Gui_Cbreak(0); Gui_Echo(1); Gui_Nl(0); }), "");
}

TEST_F(Screen, Sizes)
{
    EXPECT_EQ(Capture([] { Gui_DisplaySize(1, 1023); }), "File size: 1023 bytes    \r\n\r");
    EXPECT_EQ(Capture([] { Gui_DisplaySize(1, 1024); }), "File size: 1 Kbytes    \r\n\r");
    EXPECT_EQ(Capture([] { Gui_DisplaySize(1, 1048576); }), "File size: 1.00 Mbytes    \r\n\r");
    EXPECT_EQ(Capture([] { Gui_DisplaySize(1, 1048575); }), "File size: 1024 Kbytes    \r\n\r");
    EXPECT_EQ(Capture([] { Gui_DisplaySize(0, 0); }), "Reading: 0 bytes    \r");
    EXPECT_EQ(Capture([] { Gui_DisplaySize(0, 3 * 1024 * 1024 + 512 * 1024); }), "Reading: 3.50 Mbytes    \r");
    EXPECT_EQ(Capture([] { Gui_DisplaySize(7, 10240); }), "10 Kbytes    \r\n\r");
    // With the length known: the share, and the rate after a second.
    EXPECT_EQ(Capture([] { Gui_DisplayProgress(0, 512, 2048, 0.5); }), "Reading: 512 bytes of 2 Kbytes (25%)    \r");
    EXPECT_EQ(Capture([] { Gui_DisplayProgress(0, 4096, 4096, 2); }),
              "Reading: 4 Kbytes of 4 Kbytes (100%), 2 Kbytes/s    \r");
}

TEST_F(Screen, ShortFileNames)
{
    std::string url = "http://";
    for (int i = 0; url.size() < 100; i++)
        url += static_cast<char>('a' + i % 26);
    EXPECT_EQ(Capture([&] { Print_Short_FileNames("Current URL: ", url.c_str()); }),
              "Current URL: " + url.substr(0, 30) + "..." + url.substr(70) + "\n\r");

    // Label and name of 75 characters fit; 76 are shortened.
    std::string label = "Label: ";
    std::string fits(75 - label.size(), 'x');
    std::string over = fits + "y";
    EXPECT_EQ(Capture([&] { Print_Short_FileNames(label.c_str(), fits.c_str()); }),
              label + fits + "\n\r");
    EXPECT_EQ(Capture([&] { Print_Short_FileNames(label.c_str(), over.c_str()); }),
              label + over.substr(0, 30) + "..." + over.substr(over.size() - 30) + "\n\r");

    EXPECT_EQ(Capture([] { Print_Short_FileNames("Link: ", ""); }), "Link: (self reference)\n\r");

    // A long label with a short name: the name is printed whole, nothing is
    // read from before it.
    std::string longlabel(80, '-');
    EXPECT_EQ(Capture([&] { Print_Short_FileNames(longlabel.c_str(), "short"); }),
              longlabel + "short\n\r");
}

TEST_F(Screen, LinkLabels)
{
    EXPECT_EQ(Capture([] { Gui_DisplayLink(-1, "plain message"); }), "plain message\n\r");
    EXPECT_EQ(Capture([] { Gui_DisplayLink(9, "m.map"); }), "    Map Link: m.map\n\r");
    EXPECT_EQ(Capture([] { Gui_DisplayLink(42, "x"); }), "    UNKNOWN:  x\n\r");
    EXPECT_EQ(Capture([] { Gui_DisplayLink(-7, "x"); }), "    UNKNOWN:  x\n\r");
    const char *labels[] = {
        "ERROR:    ", "Link:     ", "Image:    ", "Map Link: ", "Link:     ", "Link:     ",
        "Link:     ", "Link:     ", "Image:    ", "Map Link: ", "CGI:      ", "Service:  ",
        "Java:     ", "JavaScript: ", "JavaScript entity: ", "Applet:   ", "Object:   ",
        "Param:    ", "Check:    ", "Requisite: ", "Requisite: ", "UNKNOWN:  ",
    };
    for (int kind = 0; kind < 22; kind++)
        EXPECT_EQ(Capture([&] { Gui_DisplayLink(kind, "t"); }), std::string("    ") + labels[kind] + "t\n\r")
            << "kind " << kind;
}

TEST_F(Screen, CurrentAndPercent)
{
    Dstrcpy(STR_LOCALPATH, "/mirror");
    EXPECT_EQ(Capture([] { Gui_DisplayCurrent("http://h/a.html", "/mirror/h/a.html"); }),
              "Current URL: http://h/a.html\n\rLocal File:  /mirror/h/a.html\n\r");
    Dstrclr(STR_LOCALPATH);
    EXPECT_EQ(Capture([] { Gui_DisplayCurrent("http://h/a.html", "/h/a.html"); }),
              "Current URL: http://h/a.html\n\r\n\r");
    EXPECT_EQ(Capture([] { Gui_DisplayPercent(50.4); }), "Processing:  50%\r");
}

// Without a terminal: one line per document, nothing cut, no carriage
// return; what is said about a failed document becomes its reason.
TEST_F(Screen, PlainLines)
{
    Gui_PretendScreen(0);
    Dstrcpy(STR_LOCALPATH, "m");
    std::string url = "http://h/" + std::string(100, 'p') + "\x1b[2J";
    EXPECT_EQ(Capture([&] {
                  Gui_DisplayQueue(1, 1, 1, 0, 0);
                  Gui_DisplayCurrent(url.c_str(), "m/h/p");
                  Gui_DisplaySize(0, 10);
                  Gui_DisplayPercent(50);
                  Gui_DisplayLink(1, "http://h/x");
                  Gui_DisplaySize(1, 10);
                  Gui_DisplayDocument(200, 10, url.c_str(), "m/h/p", "", 0);
              }),
              "200 10 " + url.substr(0, url.size() - 4) + "\\x1b[2J -> m/h/p\n");
    EXPECT_EQ(Capture([] {
                  Gui_DisplayCurrent("http://h:1/", "");
                  Gui_DisplayLink(-1, "  *** Unable to connect to host: h (127.0.0.1) on port 1");
                  Gui_DisplayDocument(0, -1, "http://h:1/", "", "", 1);
                  Gui_DisplayLink(-1, "  *** said outside a document");
                  Gui_DisplayDocument(404, 120, "http://h/none", "", "", 1);
                  Gui_DisplayDocument(304, 0, "http://h/same", "m/h/same", "", 0);
              }),
              "--- - http://h:1/: Unable to connect to host: h (127.0.0.1) on port 1\n"
              "  *** said outside a document\n"
              "404 120 http://h/none\n"
              "304 0 http://h/same -> m/h/same\n");
    // Quiet: failures and the summary only.
    Gui_SetQuiet(1);
    EXPECT_EQ(Capture([] {
                  Gui_DisplayLink(-1, "  Configuring from: x.cfg");
                  Gui_DisplayCurrent("http://h/", "");
                  Gui_DisplayDocument(200, 5, "http://h/", "m/h/index.html", "", 0);
                  Gui_DisplayDocument(500, 5, "http://h/cgi", "", "", 1);
                  Gui_EndRun();
                  Gui_DisplayLink(-1, "Total URLs found: 2");
              }),
              "500 5 http://h/cgi\nTotal URLs found: 2\n");
}

TEST_F(Screen, Printable)
{
    EXPECT_EQ(Gui_Printable("a\x1b]0;t\x07" "b\x7f\tc"), "a\\x1b]0;t\\x07b\\x7f\\x09c");
    // UTF-8 text stays; broken sequences and C1 controls do not.
    EXPECT_EQ(Gui_Printable("caf\xc3\xa9 \xe2\x82\xac"), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(Gui_Printable("x\x9b" "2Jy\xc2\x9b\xc3"), "x\\x9b2Jy\\xc2\\x9b\\xc3");
}

TEST_F(Screen, Queue)
{
    Settings.RestrictDepth = 0;
    EXPECT_EQ(Capture([] { Gui_DisplayQueue(2, 5, 3, 4, 1); }),
              "Current Depth: 2\n\rLinks at current depth: 5\n\rTotal links remaining:  8\n\r\n\r");
    Settings.RestrictDepth = 3;
    EXPECT_EQ(Capture([] { Gui_DisplayQueue(1, 1, 1, 0, 0); }),
              "Current Depth: 1 (3 max)\n\rLinks at current depth: 1\n\rTotal links remaining:  1\n\r\n\r");
    Settings.RestrictDepth = 1;
}

// Everything that reads standard input, in the order the state allows: once
// the input has ended it stays ended.
TEST_F(Screen, PlainInput)
{
    FeedStdin("ab");
    // No key polling and no waiting for a box without a terminal.
    EXPECT_EQ(PlatformGetKey(), -1);
    EXPECT_EQ(Capture([] { EXPECT_EQ(AnyKey(), 0); }), "");
    int key = 0;
    std::string dashes(41, '-');
    EXPECT_EQ(Capture([&] { key = Gui_Message("Disk full.", 1); }),
              "\n\r" + dashes + "  \n\rWarning:\n\r\n\rDisk full.\n\r" + dashes + "\n\r");
    EXPECT_EQ(key, '\n');
    EXPECT_EQ(Capture([] { Gui_Message("Note", 5); }),
              "\n\r" + dashes + "  \n\r\n\r\n\rNote\n\r" + dashes + "\n\r");

    // The input was left alone; WaitKey reads it and then reports its end.
    EXPECT_EQ(WaitKey(), 'a');
    EXPECT_EQ(WaitKey(), 'b');
    EXPECT_EQ(WaitKey(), -1);
    EXPECT_EQ(WaitKey(), -1);
}

TEST_F(Screen, EndScreen)
{
    // Nothing to restore without a terminal, and no empty line at the end.
    EXPECT_EQ(Capture([] { Gui_EndScreen(); }), "");
    EXPECT_EQ(Gui_HasTerminal(), 0);
}

} // namespace
