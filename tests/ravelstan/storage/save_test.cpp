// Saving retrieved documents: the three treatments, the record of handled
// URLs, statistics, file times, and what is not written.
#include "../net/net_fixture.h"

#include <utime.h>

#include "core/paths.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/storage/save.h"

namespace {

// Every document made by Doc gets this as its modification time; the tests compare the stored
// file's times with it, so a save that does not apply the document time shows up as a mismatch.
constexpr time_t DOC_TIME = 1000000000;  // 2001-09-09

class Save : public NetTest {
protected:
    std::string mirror;

    void SetUp() override
    {
        // The base fixture runs first because the mirror path is built from its dir.
        NetTest::SetUp();
        mirror = dir + "/m";
        // Later tests clear this to see what a run without a local path stores.
        Dstrcpy(STR_LOCALPATH, mirror.c_str());
        // A URL ending in a slash gets this name appended, as IndexNameIsCutWhenRecorded expects
        // for "/h/d/".
        strcpy(INDEX_MAPPED, "index.html");
        InsertName(MAP_FILE, "..", "..", 1);
        // The tests compare counts in Values with small exact numbers, so they must start afresh
        // in each test.
        Gstats_init(-1);
        // A nonzero Running makes SaveURL stop, and a document at the head of Maps is saved as a
        // map; both are cleared so one test's setting cannot leak into the next.
        Running = 0;
        Maps = nullptr;
    }

    void TearDown() override
    {
        // The same globals are reset in case a test ended with Running set or Maps pointing at a
        // freed URL.
        Running = 0;
        Maps = nullptr;
        NetTest::TearDown();
    }

    // A retrieved document: body in its response file, status and type set.
    URL *Doc(const char *ref, const std::string &body, const char *type, int status = 200)
    {
        URL *u = WithResponse(ref, body);
        u->Status = status;
        // Size matches the body written to the response file.
        u->Size = (int)body.size();
        u->ModTime = DOC_TIME;
        // With no type, ContentType stays unset, which SaveURL treats as a binary copy
        // (OtherTypesAreCopiedByteForByte).
        if (type) {
            // The type is registered in the content-type map first, and ContentType takes the
            // string found there.
            InsertName(MAP_CONTENTTYPE, type, nullptr, 1);
            u->ContentType = FindNameString(MAP_CONTENTTYPE, type);
        }
        // The folders exist before the save, so a save fails only through what a test plants in
        // the mirror.
        MkDirs(u->LocalName);
        return u;
    }

    static bool Recorded(const char *url) { return FindMapEntry(MAP_RETRIEVED, url, 1) != nullptr; }

    static time_t MTime(const std::string &path)
    {
        struct stat st;
        // Gives -1 when stat fails, so a missing file never equals a real time.
        return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
    }
};

TEST_F(Save, HtmlIsScannedAndStoredWithTheDocumentTime)
{
    std::string body = "<html>\n<a href=\"x.html\">x</a> <b<i>t</i>\nend";
    // Upper case with a parameter after the semicolon is still recognised as HTML.
    URL *u = Doc("http://h/d/page.html", body, "TEXT/HTML; charset=x");
    Html = u;  // a scanned page is the head of the hypertext queue
    // Depth 0 means no limit, so the link one level down is queued.
    Settings.RestrictDepth = 0;
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    // The relative link is queued behind the page; the fixture empties the queue.
    ASSERT_NE(u->Next, nullptr);
    EXPECT_STREQ(ExpandURL(u->Next, 60), "http://h/d/x.html");
    EXPECT_EQ(u->Next->Next, nullptr);
    // The queued link is handed to Html and unhooked, so FreeURL(u) deals with the page alone.
    Html = u->Next;
    u->Next = nullptr;
    std::string local = mirror + "/h/d/page.html";
    struct stat st;
    stat(local.c_str(), &st);
    // Both the access and the modification time are set to the document time.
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
    // A 20000-byte line with a tag at 9000, NUL bytes at 12000 and an unclosed tag at the very
    // end; the copy must still match byte for byte.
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
    // The explicit length of 13 keeps the NUL bytes; a plain literal would end at the first one.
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
    // Each binary copy counts as one file.
    EXPECT_EQ(Values[STAT_FILES], 2);
}

TEST_F(Save, TheMapQueueHeadIsAMap)
{
    URL *u = Doc("http://h/a.map", "rect /x.html 0,0 1,1\n", "text/html");
    // Being the head of the map queue is what selects map handling, even with a text/html type.
    Maps = u;
    EXPECT_EQ(SaveURL(u), SAVE_MAP);
    // The map's target now names the local copy.
    EXPECT_EQ(ReadFile(mirror + "/h/a.map"), "rect /h/x.html 0,0 1,1\n");
    FreeURL(u);
}

TEST_F(Save, IndexNameIsCutWhenRecorded)
{
    URL *u = Doc("http://h/d/", "<p>", "text/html");
    // The trailing slash gets INDEX_MAPPED appended for the local name.
    EXPECT_EQ(std::string(u->LocalName), mirror + "/h/d/index.html");
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    // The record keeps the URL as requested, not the local index name.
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
    // Status 304 with an empty body: the server reports the copy as current.
    URL *u = Doc("http://h/same.html", "", "text/html", 304);
    WriteFile(local, "kept");
    // An old time is set so any rewrite or touch of the file would change it.
    struct utimbuf t{12345, 12345};
    utime(local.c_str(), &t);
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_EQ(ReadFile(local), "kept");
    EXPECT_EQ(MTime(local), 12345);
    // Counted as unchanged rather than as a new file, yet still recorded as handled.
    EXPECT_EQ(Values[STAT_UNCHANGED], 1);
    EXPECT_EQ(Values[STAT_FILES], 0);
    EXPECT_TRUE(Recorded("http://h/same.html"));
    FreeURL(u);
}

TEST_F(Save, CheckOnlyAndMappingRunsStoreNothing)
{
    URL *u = Doc("http://h/check.html", "<a href=y>", "text/html");
    // A check-only URL is still scanned and recorded, but no file is created.
    u->Flags |= URL_CHECKONLY;
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_NE(access((mirror + "/h/check.html").c_str(), F_OK), 0);
    EXPECT_TRUE(Recorded("http://h/check.html"));
    FreeURL(u);

    // With no local path, LocalName becomes relative ("h/map.html") and nothing is written in the
    // working folder.
    Dstrclr(STR_LOCALPATH);
    u = Doc("http://h/map.html", "<a href=y>", "text/html");
    EXPECT_STREQ(u->LocalName, "h/map.html");
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_NE(access("h/map.html", F_OK), 0);
    EXPECT_TRUE(Recorded("http://h/map.html"));
    FreeURL(u);
    // Neither run counts as a file or as a file error.
    EXPECT_EQ(Values[STAT_FILES], 0);
    EXPECT_EQ(Values[STAT_FILEERRORS], 0);
}

TEST_F(Save, UnwritableFileIsReportedAndNotRecorded)
{
    URL *u = Doc("http://h/sub/f.html", "<p>", "text/html");
    // A plain file where the folder should be makes the write fail with "is not a directory".
    RemoveTree(mirror + "/h/sub");
    WriteFile(mirror + "/h/sub", "a file where the folder should be");
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveURL(u), SAVE_FAILED);
    std::string err = testing::internal::GetCapturedStderr();
    // Standard error gets the raw message with plain quotes.
    EXPECT_EQ(err, "  *** ERROR: Unable to write to file \"" + mirror + "/h/sub/f.html\": \"" + mirror +
                       "/h/sub\" is not a directory\n");
    // The log copy is HTML: the inner quotes become &quot; and the message is wrapped in <BR><B>.
    EXPECT_NE(Logged().find(" <BR><B>ERROR: unable to write to file \"" + mirror + "/h/sub/f.html\": &quot;" +
                            mirror + "/h/sub&quot; is not a directory</B>\n"),
              std::string::npos);
    EXPECT_EQ(Values[STAT_FILEERRORS], 1);
    // A failed save leaves the URL out of the record of handled URLs.
    EXPECT_FALSE(Recorded("http://h/sub/f.html"));
    FreeURL(u);
}

TEST_F(Save, NameOutsideTheMirrorIsNeverWritten)
{
    URL *u = Doc("http://h/x.html", "<p>", "text/html");
    free(u->LocalName);
    // The ".." climbs one level above the mirror, into the test folder.
    u->LocalName = strdup((mirror + "/../escaped.html").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveURL(u), SAVE_FAILED);
    // The message is captured but not checked here.
    testing::internal::GetCapturedStderr();
    // Nothing is created outside the mirror, and the attempt counts as one file error.
    EXPECT_NE(access((dir + "/escaped.html").c_str(), F_OK), 0);
    EXPECT_EQ(Values[STAT_FILEERRORS], 1);
    FreeURL(u);
}

// Anything that stops a save leaves the previous copy as it was, and no
// temporary file behind.
TEST_F(Save, StoppedSaveKeepsThePreviousCopy)
{
    std::string local = mirror + "/h/stop.html";
    URL *u = Doc("http://h/stop.html", "<p>new</p>", "text/html");
    WriteFile(local, "old copy");
    // A null time sets the current time, taken as the baseline for the check after the stopped
    // save.
    utime(local.c_str(), nullptr);
    time_t before = MTime(local);
    Running = 1;  // the user asked to quit
    EXPECT_EQ(SaveURL(u), SAVE_STOPPED);
    EXPECT_EQ(ReadFile(local), "old copy");
    EXPECT_EQ(MTime(local), before);
    EXPECT_EQ(Values[STAT_FILES], 0);
    FreeURL(u);
    // An interrupt stops exactly this save.
    Running = 2;
    u = Doc("http://h/stop.html", "<p>", "text/html");
    EXPECT_EQ(SaveURL(u), SAVE_STOPPED);
    EXPECT_EQ(Running, 0);
    EXPECT_EQ(ReadFile(local), "old copy");
    FreeURL(u);
    u = Doc("http://h/stop.html", "<p>new</p>", "text/html");
    EXPECT_EQ(SaveURL(u), SAVE_HTML);
    EXPECT_EQ(ReadFile(local), "<p>new</p>");
    FreeURL(u);
    // ls -A lists every entry, hidden ones too; the check passes only if stop.html is alone in h,
    // so no temporary file was left.
    EXPECT_EQ(system(("test \"$(ls -A " + mirror + "/h)\" = stop.html").c_str()), 0);
}

// Links and special files planted in the mirror are neither followed nor
// written to; the document is a file error.
TEST_F(Save, LinksAndSpecialFilesInTheMirrorAreRefused)
{
    std::string outside = dir + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    WriteFile(outside + "/f.html", "theirs");
    URL *u = Doc("http://h/a/f.html", "<p>mine</p>", "text/html");
    RemoveTree(mirror + "/h/a");
    // The folder h/a is replaced by a link to a folder outside the mirror.
    ASSERT_EQ(symlink(outside.c_str(), (mirror + "/h/a").c_str()), 0);
    URL *v = Doc("http://h/f.html", "<p>mine</p>", "text/html");
    // The file itself is a link to a file outside.
    ASSERT_EQ(symlink((outside + "/f.html").c_str(), (mirror + "/h/f.html").c_str()), 0);
    URL *w = Doc("http://h/fifo.html", "<p>mine</p>", "text/html");
    // A FIFO where the regular file should be.
    ASSERT_EQ(mkfifo((mirror + "/h/fifo.html").c_str(), 0644), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SaveURL(u), SAVE_FAILED);
    EXPECT_EQ(SaveURL(v), SAVE_FAILED);
    EXPECT_EQ(SaveURL(w), SAVE_FAILED);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"" + mirror + "/h/a\" is a symbolic link: not followed"), std::string::npos) << err;
    EXPECT_NE(err.find("\"" + mirror + "/h/f.html\" is a symbolic link: not followed"), std::string::npos);
    EXPECT_NE(err.find("\"" + mirror + "/h/fifo.html\" is not a regular file: not replaced"), std::string::npos);
    EXPECT_NE(Logged().find("<B>ERROR: unable to write to file \"" + mirror + "/h/a/f.html\": &quot;" + mirror +
                            "/h/a&quot; is a symbolic link: not followed</B>"),
              std::string::npos);
    // Each of the three refusals counts as one file error.
    EXPECT_EQ(Values[STAT_FILEERRORS], 3);
    // The outside file keeps its text and no new entry appears beside it.
    EXPECT_EQ(ReadFile(outside + "/f.html"), "theirs");
    EXPECT_EQ(system(("test \"$(ls -A " + outside + ")\" = f.html").c_str()), 0);
    for (URL *x : {u, v, w})
        FreeURL(x);
}

}  // namespace
