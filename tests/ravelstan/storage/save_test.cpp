// Saving retrieved documents: the three treatments, the record of handled
// URLs, statistics, file times, and what is not written.
#include "../net/net_fixture.h"

#include <utime.h>

#include "core/paths.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/storage/save.h"

namespace {

constexpr time_t DOC_TIME = 1000000000;  // 2001-09-09

class Save : public NetTest {
protected:
    std::string mirror;

    void SetUp() override
    {
        NetTest::SetUp();
        mirror = dir + "/m";
        Dstrcpy(STR_LOCALPATH, mirror.c_str());
        strcpy(INDEX_MAPPED, "index.html");
        InsertName(MAP_FILE, "..", "..", 1);
        Gstats_init(-1);
        Running = 0;
        Maps = nullptr;
    }

    void TearDown() override
    {
        Running = 0;
        Maps = nullptr;
        NetTest::TearDown();
    }

    // A retrieved document: body in its response file, status and type set.
    URL *Doc(const char *ref, const std::string &body, const char *type, int status = 200)
    {
        URL *u = WithResponse(ref, body);
        u->Status = status;
        u->Size = (int)body.size();
        u->ModTime = DOC_TIME;
        if (type) {
            InsertName(MAP_CONTENTTYPE, type, nullptr, 1);
            u->ContentType = FindNameString(MAP_CONTENTTYPE, type);
        }
        MkDirs(u->LocalName);
        return u;
    }

    static bool Recorded(const char *url) { return FindMapEntry(MAP_RETRIEVED, url, 1) != nullptr; }

    static time_t MTime(const std::string &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
    }
};

TEST_F(Save, HtmlIsScannedAndStoredWithTheDocumentTime)
{
    std::string body = "<html>\n<a href=\"x.html\">x</a> <b<i>t</i>\nend";
    URL *u = Doc("http://h/d/page.html", body, "TEXT/HTML; charset=x");
    Html = u;  // a scanned page is the head of the hypertext queue
    Settings.RestrictDepth = 0;
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    // The relative link is queued behind the page; the fixture empties the queue.
    ASSERT_NE(u->Next, nullptr);
    EXPECT_STREQ(ExpandURL(u->Next, 60), "http://h/d/x.html");
    EXPECT_EQ(u->Next->Next, nullptr);
    Html = u->Next;
    u->Next = nullptr;
    std::string local = mirror + "/h/d/page.html";
    struct stat st;
    stat(local.c_str(), &st);
    EXPECT_EQ(st.st_atime, DOC_TIME);
    EXPECT_EQ(st.st_mtime, DOC_TIME);
    EXPECT_EQ(ReadFile(local), body);
    EXPECT_TRUE(Recorded("http://h/d/page.html"));
    EXPECT_EQ(Values[STAT_FILES], 1);
    EXPECT_EQ(Values[STAT_UNCHANGED], 0);
    FreeURL(u);
}

TEST_F(Save, LongLinesNulBytesAndTagsAcrossPieces)
{
    // A tag inside a line far longer than the read buffer, and NUL bytes
    // between tags.
    std::string body(20000, 'a');
    body.replace(9000, 3, "<b>");
    body.replace(12000, 4, std::string("\0\0x\0", 4));
    body += "<last";
    URL *u = Doc("http://h/long.html", body, "text/html");
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_TRUE(ReadFile(mirror + "/h/long.html") == body);
    FreeURL(u);
}

TEST_F(Save, OtherTypesAreCopiedByteForByte)
{
    std::string body("GIF89a\0\1\2<\n>\xff", 13);
    URL *u = Doc("http://h/i.gif", body, "image/gif");
    EXPECT_EQ(SaveURL(u), SAVE_OTHER);
    EXPECT_EQ(ReadFile(mirror + "/h/i.gif"), body);
    EXPECT_EQ(MTime(mirror + "/h/i.gif"), DOC_TIME);
    FreeURL(u);
    // No content type: a binary copy too.
    u = Doc("http://h/none", "<html>", nullptr);
    EXPECT_EQ(SaveURL(u), SAVE_OTHER);
    EXPECT_EQ(ReadFile(mirror + "/h/none"), "<html>");
    FreeURL(u);
    EXPECT_EQ(Values[STAT_FILES], 2);
}

TEST_F(Save, TheMapQueueHeadIsAMap)
{
    URL *u = Doc("http://h/a.map", "rect /x.html 0,0 1,1\n", "text/html");
    Maps = u;
    EXPECT_EQ(SaveURL(u), SAVE_MAP);
    // The map's target now names the local copy.
    EXPECT_EQ(ReadFile(mirror + "/h/a.map"), "rect /h/x.html 0,0 1,1\n");
    FreeURL(u);
}

TEST_F(Save, IndexNameIsCutWhenRecorded)
{
    URL *u = Doc("http://h/d/", "<p>", "text/html");
    EXPECT_EQ(std::string(u->LocalName), mirror + "/h/d/index.html");
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_TRUE(Recorded("http://h/d/"));
    EXPECT_FALSE(Recorded("http://h/d/index.html"));
    FreeURL(u);
    // Once handled, the slashless form needs no retrieval.
    u = AllocURL("http://h/d", nullptr);
    EXPECT_EQ(Access(u), 0);
    FreeURL(u);
}

TEST_F(Save, UnchangedDocumentLeavesTheCopyAlone)
{
    std::string local = mirror + "/h/same.html";
    URL *u = Doc("http://h/same.html", "", "text/html", 304);
    WriteFile(local, "kept");
    struct utimbuf t{12345, 12345};
    utime(local.c_str(), &t);
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_EQ(ReadFile(local), "kept");
    EXPECT_EQ(MTime(local), 12345);
    EXPECT_EQ(Values[STAT_UNCHANGED], 1);
    EXPECT_EQ(Values[STAT_FILES], 0);
    EXPECT_TRUE(Recorded("http://h/same.html"));
    FreeURL(u);
}

TEST_F(Save, CheckOnlyAndMappingRunsStoreNothing)
{
    URL *u = Doc("http://h/check.html", "<a href=y>", "text/html");
    u->Flags |= URL_CHECKONLY;
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_NE(access((mirror + "/h/check.html").c_str(), F_OK), 0);
    EXPECT_TRUE(Recorded("http://h/check.html"));
    FreeURL(u);

    Dstrclr(STR_LOCALPATH);
    u = Doc("http://h/map.html", "<a href=y>", "text/html");
    EXPECT_STREQ(u->LocalName, "h/map.html");
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_NE(access("h/map.html", F_OK), 0);
    EXPECT_TRUE(Recorded("http://h/map.html"));
    FreeURL(u);
    EXPECT_EQ(Values[STAT_FILES], 0);
    EXPECT_EQ(Values[STAT_FILEERRORS], 0);
}

TEST_F(Save, UnwritableFileIsReportedAndNotRecorded)
{
    URL *u = Doc("http://h/sub/f.html", "<p>", "text/html");
    RemoveTree(mirror + "/h/sub");
    WriteFile(mirror + "/h/sub", "a file where the folder should be");
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveURL(u), SAVE_FAILED);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "  *** ERROR: Unable to write to file \"" + mirror + "/h/sub/f.html\": Not a directory\n");
    EXPECT_NE(Logged().find(" <BR><B>ERROR: unable to write to file \"" + mirror + "/h/sub/f.html\": Not a directory</B>\n"),
              std::string::npos);
    EXPECT_EQ(Values[STAT_FILEERRORS], 1);
    EXPECT_FALSE(Recorded("http://h/sub/f.html"));
    FreeURL(u);
}

TEST_F(Save, NameOutsideTheMirrorIsNeverWritten)
{
    URL *u = Doc("http://h/x.html", "<p>", "text/html");
    free(u->LocalName);
    u->LocalName = strdup((mirror + "/../escaped.html").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveURL(u), SAVE_FAILED);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(access((dir + "/escaped.html").c_str(), F_OK), 0);
    EXPECT_EQ(Values[STAT_FILEERRORS], 1);
    FreeURL(u);
}

TEST_F(Save, StoppedSaveLeavesAClosedTimedFile)
{
    URL *u = Doc("http://h/stop.html", "<p>never read</p>", "text/html");
    Running = 1;  // the user asked to quit
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    std::string local = mirror + "/h/stop.html";
    EXPECT_EQ(ReadFile(local), "");
    EXPECT_EQ(MTime(local), DOC_TIME);
    EXPECT_TRUE(Recorded("http://h/stop.html"));
    FreeURL(u);
    // An interrupt stops exactly this save.
    Running = 2;
    u = Doc("http://h/int.html", "<p>", "text/html");
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_EQ(Running, 0);
    FreeURL(u);
}

}  // namespace
