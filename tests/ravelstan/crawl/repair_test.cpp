// End-of-run link repair: only references the crawl wrote, in markup and
// stylesheets, are given their URL back; text, scripts and longer names
// that merely contain the local name stay as they are.
#include "ravelstan/crawl/repair.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"

namespace {

// Each test gets a fresh temporary directory as the mirror root in STR_LOCALPATH, so the pages
// written into it are seen as mirror documents; TearDown closes the string table and deletes the
// whole tree.
class Repair : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/repair_test_XXXXXX";
        dir = mkdtemp(tmpl);
        // Zero keeps broken references and gives them their URL back; the last test sets it to 1
        // to see them removed instead.
        Settings.RemoveRestricted = 0;
        // Only documents of the mirror are rewritten.
        DstrInit();
        Dstrcpy(STR_LOCALPATH, dir.c_str());
    }
    void TearDown() override
    {
        DstrClose();
        (void)system(("rm -rf " + dir).c_str());
    }
    // Writes the text byte for byte and returns the full path, which the tests then pass to
    // NoteLocalReference.
    std::string Write(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    std::string Read(const std::string &path)
    {
        std::string out;
        FILE *f = fopen(path.c_str(), "rb");
        for (int c; (c = fgetc(f)) != EOF;)
            out += (char)c;
        fclose(f);
        return out;
    }
};

TEST_F(Repair, OnlyReferencesToMissingFilesChange)
{
    // here.html exists on disk and gone.html never does; only references to the missing one are
    // rewritten.
    Write("here.html", "");
    std::string page = Write("p.html",
        "<a href=\"gone.html#t\">x</a> <a href='gone.html'>gone.html</a> <img src=gone.html alt=x>\n"
        "<a href=\"../d/gone.html\">other</a> <a href=\"gone.html.1\">longer</a> <a href=\"here.html\">ok</a>\n"
        "<img srcset=\"here.html 1x, gone.html 2x\"><div style=\"background: url(gone.html)\"></div>\n"
        "<!-- <a href=\"gone.html\"> --><script>var u = \"gone.html\";</script>\n"
        "<style>@import \"gone.html\"; p { background: url('gone.html') }</style><p>\"gone.html\"</p>\n");
    std::string sheet = Write("s.css", "@import url(gone.html); b { x: url(\"here.html\") }");
    // A fixed old modification time, checked after the repair to show that the rewrite keeps it.
    struct utimbuf t = {784111777, 784111777};
    utime(page.c_str(), &t);
    // The target URL holds a space, a quote and an ampersand, so the escaping used in each context
    // shows in the result.
    NoteLocalReference(page.c_str(), 0, (dir + "/gone.html").c_str(), "gone.html", "http://h/a b\".html?x&y");
    NoteLocalReference(page.c_str(), 0, (dir + "/here.html").c_str(), "here.html", "http://h/here.html");
    NoteLocalReference(sheet.c_str(), 1, (dir + "/gone.html").c_str(), "gone.html", "http://h/a b\".html?x&y");
    // Expects 2 once the page and the stylesheet each have a reference rewritten; the here.html
    // note leaves its target alone.
    EXPECT_EQ(RepairLinks(), 2);
    // Worked escaping: the space becomes %20 and the quote %22 in both forms, while the ampersand
    // becomes &amp; only in markup attributes; style elements and stylesheets keep it bare.
    const std::string u = "http://h/a%20b%22.html?x&amp;y", us = "http://h/a%20b%22.html?x&y";
    // The #t fragment survives after the URL, and double, single or no quotes are all handled; the
    // link text, the other directory, the longer name, the comment, the script and the paragraph
    // text stay local.
    EXPECT_EQ(Read(page),
              "<a href=\"" + u + "#t\">x</a> <a href='" + u + "'>gone.html</a> <img src=" + u + " alt=x>\n"
              "<a href=\"../d/gone.html\">other</a> <a href=\"gone.html.1\">longer</a> <a href=\"here.html\">ok</a>\n"
              "<img srcset=\"here.html 1x, " + u + " 2x\"><div style=\"background: url(" + u + ")\"></div>\n"
              "<!-- <a href=\"gone.html\"> --><script>var u = \"gone.html\";</script>\n"
              "<style>@import \"" + us + "\"; p { background: url('" + us + "') }</style><p>\"gone.html\"</p>\n");
    EXPECT_EQ(Read(sheet), "@import url(" + us + "); b { x: url(\"here.html\") }");
    struct stat st;
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 784111777);  // a refresh asks by this date
    EXPECT_EQ(RepairLinks(), 0);        // the notes are gone
}

// With removal on, href and src naming the missing file vanish together with their value, leaving
// the spaces around them, while a srcset entry is still given its URL; one file changed, so the
// result is 1.
TEST_F(Repair, RemovedAttributesHoldNothingElse)
{
    // Checks the statistics table that a crawl run fills. Gstats_init clears one counter, or all
    // of them when given -1, and stamps STAT_START with the current time; Gstats adds to a
    // counter; Gstats_summary prints the totals to the screen and to the local and remote HTML
    // logs. Gstats_fail records a failed URL once, Gstats_failure looks it up, and Gstats_close
    // stamps STAT_END, prints the summary and writes the failure list into the local log. The
    // tests share the global Values, LOGFILES and LOGNAMES tables, so each one starts from
    // Gstats_init and puts back any log handle or name it swaps.
    Settings.RemoveRestricted = 1;
    std::string page = Write("p.html", "<a title=\"t\" href=\"gone.html#x\">a</a><img src = gone.html alt=y>"
                                       "<img srcset=\"gone.html 2x\">");
    NoteLocalReference(page.c_str(), 0, (dir + "/gone.html").c_str(), "gone.html", "http://h/gone.html");
    EXPECT_EQ(RepairLinks(), 1);
    EXPECT_EQ(Read(page), "<a title=\"t\" >a</a><img  alt=y><img srcset=\"http://h/gone.html 2x\">");
}

}  // namespace
