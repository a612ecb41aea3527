/*
 * Tests exercise path helpers that work on the numbered scratch strings. FlipSlashes rewrites
 * slashes in place, and MkDirs makes the directories leading to a file. PathAbsolute resolves .
 * and .. in scratch string 30, and PathRelative gives a link from one file to another. The file
 * supplies INDEX, Gui_DisplayLink and Log, so what the routines show and log is captured in two
 * vectors the tests compare. Each test runs between DstrInit and DstrClose.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/dstr.h"

// The program's own INDEX, screen and log, as the path routines see them.
char INDEX[80] = "index.html";
// Each entry is the kind, a colon and the text; SetUp clears both vectors.
static std::vector<std::string> ScreenLines;
static std::vector<std::string> LogLines;

void Gui_DisplayLink(int kind, const char *text)
{
    ScreenLines.push_back(std::to_string(kind) + ":" + text);
}

// Formats like printf into a 1024-byte buffer, so vsnprintf cuts longer lines; the result is 0 in
// every case.
int Log(int kind, const char *format, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    LogLines.push_back(std::to_string(kind) + ":" + line);
    return 0;
}

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DstrInit();
        ScreenLines.clear();
        LogLines.clear();
    }
    void TearDown() override { DstrClose(); }

    std::string Absolute(const char *path)
    {
        // PathAbsolute rewrites scratch string 30 in place; the helper expects 0 and returns a
        // copy of the string.
        Dstrcpy(30, path);
        EXPECT_EQ(PathAbsolute(30), 0);
        return Dstrval(30);
    }
    std::string Relative(const char *target, const char *base)
    {
        // Copies into writable 256-byte buffers because PathRelative takes non-const pointers;
        // snprintf truncates longer inputs.
        char t[256], b[256];
        snprintf(t, sizeof t, "%s", target);
        snprintf(b, sizeof b, "%s", base);
        return PathRelative(t, b);
    }
};

bool IsDir(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(PathsTest, FlipSlashes)
{
    // Each backslash becomes the given slash one for one, so the doubled backslash leaves two
    // slashes.
    char text[] = "a\\b/c\\\\d";
    EXPECT_EQ(FlipSlashes(text, '/'), 0);
    EXPECT_STREQ(text, "a/b/c//d");
    EXPECT_EQ(FlipSlashes(text, '\\'), 0);
    EXPECT_STREQ(text, "a\\b\\c\\\\d");
}

TEST_F(PathsTest, MkDirs)
{
    char tmpl[] = "/tmp/coremkdirsXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string top = tmpl;
    std::string file = top + "/m/a/b/f.html";

    EXPECT_EQ(MkDirs(file.c_str()), 0);  // no local directory: nothing made
    EXPECT_FALSE(IsDir(top + "/m"));

    // With scratch string 2 holding the top directory, each directory on the path is made. The
    // last part is taken as a file name and not created.
    Dstrcpy(2, top.c_str());
    EXPECT_EQ(MkDirs(file.c_str()), 0);
    EXPECT_TRUE(IsDir(top + "/m"));
    EXPECT_TRUE(IsDir(top + "/m/a"));
    EXPECT_TRUE(IsDir(top + "/m/a/b"));
    EXPECT_FALSE(IsDir(top + "/m/a/b/f.html"));
    EXPECT_EQ(access((top + "/m/a/b/f.html").c_str(), F_OK), -1);
    struct stat st;
    ASSERT_EQ(stat((top + "/m/a").c_str(), &st), 0);
    // The made directories give their owner read, write and search rights.
    EXPECT_EQ(st.st_mode & 0700, 0700u);
    EXPECT_EQ(MkDirs(file.c_str()), 0);  // again: nothing to do
    EXPECT_TRUE(ScreenLines.empty());

    // A plain file where a directory is wanted: the report, and nothing made
    // behind it.
    std::string blocker = top + "/m/plain";
    FILE *f = fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The plain file makes the first directory under it fail with ENOTDIR, so MkDirs returns -1
    // and y is never made.
    EXPECT_EQ(MkDirs((blocker + "/x/y/z.html").c_str()), -1);
    std::string prefix = blocker + "/x";
    // One line, with the system's reason.
    EXPECT_EQ(ScreenLines, (std::vector<std::string>{"-1:  *** Error making directory " + prefix + ": Not a directory"}));
    // The log copy has kind 0, no leading stars, and ends in <BR> and a newline.
    EXPECT_EQ(LogLines, std::vector<std::string>{"0:Error making directory " + prefix + ": Not a directory<BR>\n"});

    // The path may be the scratch string itself.
    Dstrcpy(41, (top + "/s/t/u.html").c_str());
    EXPECT_EQ(MkDirs(Dstrval(41)), 0);
    EXPECT_TRUE(IsDir(top + "/s/t"));

    std::string cmd = "rm -rf '" + top + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST_F(PathsTest, Absolute)
{
    // Each .. removes the part before it. In /a/b/c/../../d/./e the two dots drop c then b and the
    // . is dropped, leaving /a/d/e.
    EXPECT_EQ(Absolute("/a/b/../c"), "/a/c");
    EXPECT_EQ(Absolute("/a/./b/"), "/a/b/");
    EXPECT_EQ(Absolute("/a/b/.."), "/a");
    EXPECT_EQ(Absolute("/a//b"), "/a//b");
    // A path that resolves to the root comes back empty, not as a slash.
    EXPECT_EQ(Absolute("/.."), "");
    EXPECT_EQ(Absolute("/."), "");
    // A .. at the top has nothing to remove and is dropped, so the result never climbs above the
    // root, as with /m/../../../etc/passwd.
    EXPECT_EQ(Absolute("/a/../../b"), "/b");
    EXPECT_EQ(Absolute("./a"), "a");
    EXPECT_EQ(Absolute("../a"), "a");
    EXPECT_EQ(Absolute("/./a"), "/a");
    EXPECT_EQ(Absolute("/../a"), "/a");
    EXPECT_EQ(Absolute("./../.././x"), "x");
    EXPECT_EQ(Absolute("/a/b/c/../../d/./e"), "/a/d/e");
    EXPECT_EQ(Absolute("a/b/../c"), "a/c");
    EXPECT_EQ(Absolute("x./y"), "x./y");  // names ending in dots are names
    EXPECT_EQ(Absolute("/a/.b/..c/"), "/a/.b/..c/");
    EXPECT_EQ(Absolute(""), "");
    EXPECT_EQ(Absolute("/m/../../../etc/passwd"), "/etc/passwd");
}

TEST_F(PathsTest, Relative)
{
    // The shared /m/x/ is dropped. The base's remaining directory w costs one ../, then the
    // target's y/z.html follows.
    EXPECT_EQ(Relative("/m/x/y/z.html", "/m/x/w/q.html"), "../y/z.html");
    EXPECT_EQ(Relative("/m/a.html", "/m/a.html"), "a.html");
    EXPECT_EQ(Relative("/m/x/y", "/m/x/y/q.html"), "../y");
    // Directory names match regardless of case, and the target keeps its own spelling.
    EXPECT_EQ(Relative("/m/A.HTML", "/M/a.html"), "A.HTML");
    // A target ending in a slash gets INDEX appended.
    EXPECT_EQ(Relative("/m/x/", "/m/q.html"), "x/index.html");
    EXPECT_EQ(Relative("/m/q.html", "/m/x/y/z.html"), "../../q.html");
    EXPECT_EQ(Relative("/m/x/y/z.html", "/m/q.html"), "x/y/z.html");
    EXPECT_EQ(Relative("/a", "/b"), "a");
    // Files whose names begin with another's lie beside it.
    EXPECT_EQ(Relative("/m/x/y", "/m/x/yz.html"), "y");
    EXPECT_EQ(Relative("/m/s1/index.html_page_2", "/m/s1/index.html"), "index.html_page_2");
    EXPECT_EQ(Relative("/m/s1/index.html", "/m/s1/index.html_page_2"), "index.html");
    // INDEX is read at each call; it is set back afterwards so the remaining checks see
    // index.html.
    strcpy(INDEX, "default.htm");
    EXPECT_EQ(Relative("/m/x/", "/m/q.html"), "x/default.htm");
    strcpy(INDEX, "index.html");
    // PathRelative leaves its result in scratch string 21, which still holds the last link
    // returned.
    EXPECT_EQ(Dstrval(21), std::string("x/default.htm"));
}

}  // namespace
