/*
 * Checks the configuration reader. ProcessLine applies one line at a time to global state:
 * Settings, the Dstr strings, INDEX, the name maps, the log names and the insert list. ProcessArgs
 * feeds it the lines of a file, and ArgsInit reads the files it finds in HOME and the working
 * folder before a file named as an argument. The fixture rebuilds this global state around every
 * test and drains the insert list afterwards, so nothing carries over. Lines threads the flag that
 * ProcessLine returns from each line into the next; errors go to stderr and add to ConfigErrors,
 * while unknown keywords only warn.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/proxy.h"

namespace {

// A copy of one popped insert record, so the record can be freed at once.
struct Entry {
    std::string url;
    int kind;
    long depth;
};

class Config : public ::testing::Test {
protected:
    void SetUp() override
    {
        DstrInit();
        // The insert list starts as an empty tree for each test.
        ADT_Init(ADT_RB, &InsertADT);
        InsertRoot = nullptr;
        SetNames();
        ArgsDefault();
        // Cleared here by hand because, as the reset test shows, a reset keeps both values.
        RestStopTime = RestDuration = 0;
        // LOG_SERVER starts as "none" because the reset and log-name tests read it back.
        LogSetName(LOG_SERVER, "none");
    }
    void TearDown() override
    {
        while (InsertRecord *r = PopInsertList())
            FreeInsertRecord(r);
        FreeMapsName();
        LogSetName(LOG_SERVER, "none");
        LogSetName(LOG_UPDATE, "none");
        DstrClose();
    }
    static int Lines(std::initializer_list<const char *> lines, int flag = 1)
    {
        // Each line gets the flag returned for the previous line, starting from flag.
        for (const char *l : lines)
            flag = ProcessLine(l, flag);
        return flag;
    }
    static std::vector<Entry> Drain()
    {
        std::vector<Entry> out;
        // Records come out in list order, so tests can check how they were sorted.
        while (InsertRecord *r = PopInsertList()) {
            out.push_back({r->url, r->kind, r->depth});
            FreeInsertRecord(r);
        }
        return out;
    }
    static std::string TempFile(const std::string &text)
    {
        char path[] = "/tmp/config_test_XXXXXX";
        // mkstemp creates the file under a unique name; the caller deletes it.
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
        close(fd);
        return path;
    }
};

TEST_F(Config, Defaults)
{
    EXPECT_EQ(Settings.Sleep, 5);
    EXPECT_EQ(Settings.DNSLookup, 1);
    EXPECT_EQ(Settings.MapType, 1);
    EXPECT_EQ(Settings.RemoteMapping, 1);
    EXPECT_EQ(Settings.FileOverwrite, 1);
    EXPECT_EQ(Settings.FatFormat, 0);
    EXPECT_EQ(Settings.FileCaseFormat, 0);
    EXPECT_EQ(Settings.Exclusion, 1);
    EXPECT_EQ(Settings.RestrictDepth, 1);
    EXPECT_EQ(Settings.StopTime, 0);
    EXPECT_EQ(Settings.CommentTag, 'M');
    EXPECT_EQ(Settings.XObject, 1);
    EXPECT_EQ(Settings.XHeaders, 0);
    EXPECT_STREQ(INDEX, "index.html");
    EXPECT_STREQ(Dstrval(STR_LOCALPATH), "/");
    EXPECT_STREQ(Dstrval(STR_ISMAP), "/cgi-bin/imagemap");
    EXPECT_STREQ(Dstrval(STR_AGENT), "Ravelstan/3.500");
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "yes");
    EXPECT_STREQ(Dstrval(STR_RESTRICTPATH), "/");
    EXPECT_STREQ(LogGetName(LOG_UPDATE), "");  // "none"
    // Either login@host or empty when this host has no entry.
    std::string user = Dstrval(STR_USER);
    EXPECT_TRUE(user.empty() || user.find('@') != std::string::npos) << user;
}

TEST_F(Config, KeywordCaseColonCommentsAndUnknownWords)
{
    // A colon after the keyword and any letter case are accepted, and blank lines and lines
    // starting with # after blanks are skipped. "frobnicate" and "sleep::" change nothing, so
    // Sleep stays 10.
    Lines({"Sleep: 10", "  # sleep 3", "#sleep 4", "", "   ", "frobnicate 1", "sleep:: 6"});
    EXPECT_EQ(Settings.Sleep, 10);
    Lines({"\tSLEEP\t 7  "});
    EXPECT_EQ(Settings.Sleep, 7);
    // A first word of more than 40 characters never matches.
    Lines({"sleepsleepsleepsleepsleepsleepsleepsleepsleep 9"});
    EXPECT_EQ(Settings.Sleep, 7);
    Lines({"sleep 99999999999999"});
    EXPECT_EQ(Settings.Sleep, 2147483647);  // saturates rather than overflowing
}

TEST_F(Config, QuotedValues)
{
    // Surrounding double quotes are removed, and a lone quote leaves an empty value.
    Lines({"localpath \"/tmp/mirror\""});
    EXPECT_STREQ(Dstrval(STR_LOCALPATH), "/tmp/mirror");
    Lines({"localpath \""});
    EXPECT_STREQ(Dstrval(STR_LOCALPATH), "");
    // Only the outer pair is removed, so inner quotes stay; the blanks after the last quote are
    // dropped.
    Lines({"spoof   \"a \"quoted\" agent\"  "});
    EXPECT_STREQ(Dstrval(STR_AGENT), "a \"quoted\" agent");
    // Without a closing quote, the value is kept as written, quote included.
    Lines({"user \"me@x"});
    EXPECT_STREQ(Dstrval(STR_USER), "\"me@x");
}

TEST_F(Config, YesNoAndWordValues)
{
    // always, modified and never map to 2, 1 and 0, whatever their case.
    Lines({"fileoverwrite always"});
    EXPECT_EQ(Settings.FileOverwrite, 2);
    Lines({"fileoverwrite Modified"});
    EXPECT_EQ(Settings.FileOverwrite, 1);
    Lines({"fileoverwrite never"});
    EXPECT_EQ(Settings.FileOverwrite, 0);
    Lines({"fileoverwrite TRUE"});  // older files say true for always
    EXPECT_EQ(Settings.FileOverwrite, 2);

    // restricthost is stored as the text "yes" or "no", whether it was given as true/false or as
    // yes/no.
    Lines({"restricthost TRUE"});
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "yes");
    Lines({"restricthost false"});
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "no");
    Lines({"restricthost Yes"});  // yes and no are yes/no values too
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "yes");
    Lines({"restricthost no"});
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "no");

    // Word values map to numbers: CERN to 2, Strict to 'S', fatformat true to 3 and UPPER to 2.
    // Further down, lower, none, ncsa and normal give 1, 0, 1 and 'M'.
    Lines({"maptype CERN", "commenttag Strict", "fatformat true", "filecaseformat UPPER",
           "dnslookup false", "x_headers true", "x_object false", "exclusion false",
           "linkchecking true", "restrictimages true", "removerestricted true",
           "remotemapping false"});
    EXPECT_EQ(Settings.MapType, 2);
    EXPECT_EQ(Settings.CommentTag, 'S');
    EXPECT_EQ(Settings.FatFormat, 3);
    EXPECT_EQ(Settings.FileCaseFormat, 2);
    EXPECT_EQ(Settings.DNSLookup, 0);
    EXPECT_EQ(Settings.XHeaders, 1);
    EXPECT_EQ(Settings.XObject, 0);
    EXPECT_EQ(Settings.Exclusion, 0);
    EXPECT_EQ(Settings.LinkChecking, 1);
    EXPECT_EQ(Settings.RestrictImages, 1);
    EXPECT_EQ(Settings.RemoveRestricted, 1);
    EXPECT_EQ(Settings.RemoteMapping, 0);
    Lines({"filecaseformat lower"});
    EXPECT_EQ(Settings.FileCaseFormat, 1);
    Lines({"filecaseformat none", "maptype ncsa", "commenttag normal"});
    EXPECT_EQ(Settings.FileCaseFormat, 0);
    EXPECT_EQ(Settings.MapType, 1);
    EXPECT_EQ(Settings.CommentTag, 'M');
}

// A value that does not parse is an error that leaves the setting as it was;
// an unknown keyword is a warning that names the closest keyword.
TEST_F(Config, ValuesThatDoNotParse)
{
    // Cleared so that only this test's lines are counted.
    ConfigErrors = 0;
    testing::internal::CaptureStderr();
    Lines({"restrictdepth two", "sleep 1.5", "restrictduration 1h", "fileoverwrite yes",
           "restricthost 1", "maptype other", "fileoverwrite", "restrictstoptime 12:",
           "restictdepth 3", "frobnicate 1"});
    std::string err = testing::internal::GetCapturedStderr();
    // Eight of the ten lines are errors, including "fileoverwrite" with no value and "12:" with no
    // minutes. The two unknown keywords are warnings and are not counted.
    EXPECT_EQ(ConfigErrors, 8);
    // Each failing setting keeps its earlier value.
    EXPECT_EQ(Settings.RestrictDepth, 1);
    EXPECT_EQ(Settings.Sleep, 5);
    EXPECT_EQ(Settings.FileOverwrite, 1);
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "yes");
    EXPECT_NE(err.find("ERROR: \"restrictdepth\" in (command) expects a whole number, not \"two\"."),
              std::string::npos) << err;
    EXPECT_NE(err.find("\"restrictduration\" in (command) expects a time as hours:minutes"), std::string::npos);
    EXPECT_NE(err.find("\"fileoverwrite\" in (command) expects always, modified or never, not \"yes\"."),
              std::string::npos) << err;
    EXPECT_NE(err.find("\"maptype\" in (command) expects ncsa or cern"), std::string::npos);
    EXPECT_NE(err.find("\"restricthost\" in (command) expects true or false, not \"1\"."), std::string::npos);
    EXPECT_NE(err.find("unknown keyword \"restictdepth\" in (command) ignored; did you mean \"restrictdepth\"?"),
              std::string::npos) << err;
    EXPECT_NE(err.find("unknown keyword \"frobnicate\" in (command) ignored.\n"), std::string::npos);
    ConfigErrors = 0;
    // These forms are all accepted: a negative number, bare hours, a full hours:minutes value and
    // a leading plus sign.
    Lines({"sleep -2", "restrictduration 4", "restrictstoptime 23:59", "proxyport +8080"});
    EXPECT_EQ(ConfigErrors, 0);
}

TEST_F(Config, InteractiveFlag)
{
    // interactive true or false decides the returned flag, 1 or 0, whatever flag came in.
    EXPECT_EQ(Lines({"interactive false"}), 0);
    EXPECT_EQ(Lines({"interactive TRUE"}, 0), 1);
    EXPECT_EQ(Lines({"sleep 1"}, -1), -1);  // other lines keep the incoming flag
}

TEST_F(Config, IndexIsBounded)
{
    std::string longname(200, 'n');
    testing::internal::CaptureStderr();
    ProcessLine(("index " + longname).c_str(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // The 200-character name is cut to its first 79 characters, and the cut is reported naming
    // "index".
    EXPECT_EQ(std::string(INDEX), longname.substr(0, 79));
    EXPECT_NE(err.find("\"index\""), std::string::npos);
    Lines({"index default.htm"});
    EXPECT_STREQ(INDEX, "default.htm");
}

TEST_F(Config, ConvertTime)
{
    // The result is hours * 60 plus the part after the colon: "1:30" is 60 + 30 = 90, and "2"
    // alone is 120. Blanks before either number are allowed.
    EXPECT_EQ(ConvertTime("1:30"), 90);
    EXPECT_EQ(ConvertTime("24:00"), 1440);
    EXPECT_EQ(ConvertTime("2"), 120);
    EXPECT_EQ(ConvertTime(" 1:5"), 65);
    EXPECT_EQ(ConvertTime("1: 5"), 65);
    EXPECT_EQ(ConvertTime("1 :5"), 60);  // the colon must follow the hours
    // Negative hours or minutes, text that is not a number and the empty string all give 0.
    // Overlarge hours saturate at 2147483647.
    EXPECT_EQ(ConvertTime("-1:00"), 0);
    EXPECT_EQ(ConvertTime("0:-5"), 0);
    EXPECT_EQ(ConvertTime("abc"), 0);
    EXPECT_EQ(ConvertTime(""), 0);
    EXPECT_EQ(ConvertTime("99999999999:00"), 2147483647);
    Lines({"restrictstoptime 1:30", "restrictduration 0:45"});
    // restrictstoptime and restrictduration are stored in RestStopTime and RestDuration as
    // minutes.
    EXPECT_EQ(RestStopTime, 90);
    EXPECT_EQ(RestDuration, 45);
}

TEST_F(Config, UpdateLinesAndKinds)
{
    // An update line gives depth, kind and URL. A line without a URL, one whose depth is not a
    // number, and the "text" kind add nothing, so three of the six lines remain.
    Lines({"update 0 html http://a.x/", "update 2 text http://t.x/", "update 3 IMAGE http://i.x/a.gif",
           "update 1 Map http://m.x/m.map", "update 1 html", "update x"});
    auto e = Drain();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].url, "http://i.x/a.gif");
    // The kinds come out as image 8, html 7 and map 9, and depth 0 is stored as 1. The depth-3
    // record sorts first.
    EXPECT_EQ(e[0].kind, 8);
    EXPECT_EQ(e[0].depth, 3);
    EXPECT_EQ(e[1].url, "http://a.x/");
    EXPECT_EQ(e[1].kind, 7);
    EXPECT_EQ(e[1].depth, 1);
    EXPECT_EQ(e[2].url, "http://m.x/m.map");
    EXPECT_EQ(e[2].kind, 9);
}

TEST_F(Config, InsertListOrder)
{
    // "add" entries get kind 1 and have backslashes turned into slashes. A bare "add" adds
    // nothing.
    Lines({"add http://c.x/", "update 3 html http://A.x/", "update 1 html http://B.x/",
           "add http://a.X\\dir\\", "add http://A.x\\dir\\", "add"});
    auto e = Drain();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].url, "http://A.x/");
    EXPECT_EQ(e[0].depth, 3);
    // Equal depth: URL text ignoring case; equal texts keep their order.
    EXPECT_EQ(e[1].url, "http://a.X/dir/");
    EXPECT_EQ(e[2].url, "http://A.x/dir/");
    EXPECT_EQ(e[3].url, "http://B.x/");
    EXPECT_EQ(e[4].url, "http://c.x/");
    EXPECT_EQ(e[4].kind, 1);
}

TEST_F(Config, CompDepth)
{
    // Each InsertRecord is built from url, kind and depth, in that order.
    InsertRecord a{(char *)"http://a", 1, 2}, b{(char *)"http://B", 1, 2}, c{(char *)"http://c", 1, 5};
    EXPECT_LT(CompDepth(&a, &b), 0);
    EXPECT_GT(CompDepth(&a, &c), 0);  // deeper first
    EXPECT_EQ(CompDepth(nullptr, nullptr), 0);
    // A null record sorts after any real one, and two nulls compare equal.
    EXPECT_EQ(CompDepth(nullptr, &a), 1);
    EXPECT_EQ(CompDepth(&a, nullptr), -1);
}

TEST_F(Config, ResetKeepsStopTimeAndServerFile)
{
    // Sets one of each kind of state, so the reset can be checked to clear some of it and keep the
    // rest.
    Lines({"allow http://a.x/*", "deny *.gif", "add http://a.x/", "sleep 9",
           "restrictstoptime 2:00", "restrictduration 1:00", "server-file /tmp/servers.txt",
           "index other.html", "interactive false"});
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://b.x/a.gif", 0, -1), RESTRICT_DENY);
    // Reset returns the flag it was given.
    int flag = Lines({"reset"}, 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://b.x/a.gif", 0, -1), 0);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://a.x/", 0, -1), 0);
    EXPECT_EQ(InsertListCount(), 0);
    EXPECT_EQ(Settings.Sleep, 5);
    EXPECT_STREQ(INDEX, "index.html");
    // The rest times and the server log name survive the reset; everything else set above is back
    // to its default.
    EXPECT_EQ(RestStopTime, 120);
    EXPECT_EQ(RestDuration, 60);
    EXPECT_STREQ(LogGetName(LOG_SERVER), "/tmp/servers.txt");
}

TEST_F(Config, RestrictionsMapfileAndCredentials)
{
    // The more specific deny wins for the private path. "deny" with no pattern and an empty quoted
    // allow add nothing.
    Lines({"allow http://a.x/*", "deny http://a.x/private*", "deny", "allow \"\""});
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://a.x/private/x", 0, -1), RESTRICT_DENY);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://a.x/pub", 0, -1), RESTRICT_ALLOW);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://other.x/", 0, -1), 0);  // empty patterns ignored

    testing::internal::CaptureStderr();
    // mapfile maps its first word to its second across any run of blanks and maps a single word to
    // itself. It warns only when no word is given.
    Lines({"mapfile verylongname.html   short.htm", "mapfile same", "mapfile"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "  Warning: \"mapfile\" parameters missing in (command).\n");
    EXPECT_STREQ(FindNameString(MAP_FILE, "verylongname.html"), "short.htm");
    EXPECT_STREQ(FindNameString(MAP_FILE, "same"), "same");

    testing::internal::CaptureStderr();
    Lines({"Authorize \"My Realm\"   dXNlcjpwdw==", "Proxy-Authorize proxy  cHJveHk6cHc=",
           "Authorize nospace"});
    std::string err = testing::internal::GetCapturedStderr();
    // The realm is kept with its quotes as the key.
    EXPECT_STREQ(FindNameString(MAP_AUTH, "\"My Realm\""), "dXNlcjpwdw==");
    EXPECT_EQ(FindName(MAP_AUTH, "\"my realm\"", 1, -1), 2);
    EXPECT_STREQ(FindNameString(MAP_PROXYAUTH, "proxy"), "cHJveHk6cHc=");
    EXPECT_EQ(FindNameString(MAP_AUTH, "nospace"), nullptr);
    // A line with no credential adds nothing and is reported naming the keyword.
    EXPECT_NE(err.find("\"Authorize\""), std::string::npos);
}

TEST_F(Config, CommandPatternsSplitAtTheFirstBlank)
{
    testing::internal::CaptureStderr();
    // The pattern ends at the first run of blanks or a tab, and the rest, minus trailing blanks,
    // is the command. A pattern with no command is reported. Lookup ignores case, so i.GIF matches
    // *.gif.
    Lines({"Command_url *.gif   echo found %u  ", "Command_pattern http://a.x/*\tcopy %f",
           "Command_url nospace"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(FindNameString(MAP_CMDURL, "http://b.x/i.GIF"), "echo found %u");
    EXPECT_STREQ(FindNameString(MAP_CMDPATTERN, "http://a.x/p.html"), "copy %f");
    EXPECT_EQ(FindNameString(MAP_CMDURL, "nospace"), nullptr);
    EXPECT_NE(err.find("\"Command_url\""), std::string::npos);
}

TEST_F(Config, LogNamesAreBounded)
{
    Lines({"server-file servers.txt"});
    std::string longname(300, 'f');
    testing::internal::CaptureStderr();
    ProcessLine(("server-file " + longname).c_str(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"server-file\""), std::string::npos);
    // A 300-character name is refused and reported, and the name set before it stays.
    EXPECT_STREQ(LogGetName(LOG_SERVER), "servers.txt");  // the earlier name stays
    Lines({"update-file true"});
    // "true" is taken here as a file name, not as a yes/no value.
    EXPECT_STREQ(LogGetName(LOG_UPDATE), "true");
}

TEST_F(Config, ProcessArgsReadsAFileWhole)
{
    std::string longvalue(10000, 'u');
    // The file mixes a CRLF line ending, a 10000-character line and a last line with no line feed;
    // all three must be read whole.
    std::string path = TempFile("# test\nsleep: 3\r\nspoof " + longvalue +
                                "\ninteractive false\nadd http://last.x/");
    testing::internal::CaptureStdout();
    int flag = ProcessArgs(path.c_str(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // The returned flag is the one left by "interactive false".
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Settings.Sleep, 3);
    EXPECT_EQ(std::string(Dstrval(STR_AGENT)), longvalue);
    EXPECT_EQ(InsertListCount(), 1);  // last line without a newline
    EXPECT_NE(out.find("  Configuring from: " + path), std::string::npos);
    unlink(path.c_str());

    testing::internal::CaptureStdout();
    flag = ProcessArgs("/nonexistent/dir/file.cfg", 0);
    out = testing::internal::GetCapturedStdout();
    // An unreadable file returns -1 and prints the system error on stdout.
    EXPECT_EQ(flag, -1);
    EXPECT_NE(out.find("Unable to open environment file: /nonexistent/dir/file.cfg: No such file or directory"),
              std::string::npos);

    // Diagnostics name the file and the line.
    path = TempFile("# lines\n\nslep 3\nsleep three\n");
    ConfigErrors = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ProcessArgs(path.c_str(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("unknown keyword \"slep\" in " + path + " line 3 ignored; did you mean \"sleep\"?"),
              std::string::npos) << err;
    EXPECT_NE(err.find("\"sleep\" in " + path + " line 4 expects a whole number"), std::string::npos) << err;
    // Only "sleep three" is an error; "slep" is a warning with a suggestion.
    EXPECT_EQ(ConfigErrors, 1);
    ConfigErrors = 0;
    unlink(path.c_str());
}

TEST_F(Config, ArgsInitSearchPathAndArguments)
{
    char dir[] = "/tmp/config_home_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string home = dir;
    // Two files go in HOME and one is named as an argument. Because the working folder is HOME as
    // well, the files found through "./" are the same two.
    std::ofstream(home + "/.rvlnrc") << "sleep 11\n";
    std::ofstream(home + "/ravelsta.cfg") << "sleep 12\nadd http://home.x/\n";
    std::string arg = home + "/arg.cfg";
    std::ofstream(arg) << "restrictdepth 4\n";
    char cwd[4096];
    std::string oldcwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    char *oldhome = getenv("HOME");
    std::string savedhome = oldhome ? oldhome : "";
    ASSERT_EQ(chdir(home.c_str()), 0);  // "./" finds the same files again
    setenv("HOME", home.c_str(), 1);
    unsetenv("ETC");

    char prog[] = "ravelstan";
    char *argv[] = {prog, (char *)arg.c_str(), nullptr};
    testing::internal::CaptureStdout();
    int flag = ArgsInit(2, argv);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(flag, 1);
    // 12 shows that ravelsta.cfg was read after .rvlnrc in both places.
    EXPECT_EQ(Settings.Sleep, 12);
    EXPECT_EQ(Settings.RestrictDepth, 4);
    EXPECT_EQ(InsertListCount(), 2);  // read from HOME and from "./"
    EXPECT_EQ(out.find("No configuration files found."), std::string::npos);
    size_t first = out.find("  Configuring from: " + home + "/.rvlnrc");
    size_t second = out.find("  Configuring from: " + home + "/ravelsta.cfg");
    size_t third = out.find("  Configuring from: ./.rvlnrc");
    size_t last = out.find("  Configuring from: " + arg);
    // HOME files come before the working folder's files, and the argument file comes last.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_LT(third, last);
    EXPECT_NE(last, std::string::npos);

    // Nothing found anywhere.
    std::string empty = home + "/empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    ASSERT_EQ(chdir(empty.c_str()), 0);
    setenv("HOME", empty.c_str(), 1);
    testing::internal::CaptureStdout();
    flag = ArgsInit(1, argv);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(flag, 1);
    EXPECT_NE(out.find("  No configuration files found."), std::string::npos);
    // Sleep is back to 5 from 12, so ArgsInit starts again from the defaults even when it finds no
    // file.
    EXPECT_EQ(Settings.Sleep, 5);

    // The working folder and HOME are restored before the files are deleted.
    ASSERT_EQ(chdir(oldcwd.c_str()), 0);
    if (oldhome)
        setenv("HOME", savedhome.c_str(), 1);
    for (const char *f : {"/.rvlnrc", "/ravelsta.cfg", "/arg.cfg"})
        unlink((home + f).c_str());
    rmdir(empty.c_str());
    rmdir(home.c_str());
}

}  // namespace

TEST_F(Config, ProxyHostNoneSwitchesTheProxyOffQuietly)
{
    testing::internal::CaptureStderr();
    Lines({"proxyhost 127.0.0.1", "proxyport 3128"});
    EXPECT_EQ(Proxy_isusing(), 1);
    Lines({"proxyhost none"});
    std::string err = testing::internal::GetCapturedStderr();
    // "none" switches the proxy off without writing anything to stderr.
    EXPECT_EQ(Proxy_isusing(), 0);
    EXPECT_EQ(err, "");
}
