// The crawl queues: admission of references, depth order, duplicates, the
// order of retrieval and the stop that drains the queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class QueueTest : public ::testing::Test {
protected:
    std::string dir, localLog, updateLog;

    void SetUp() override
    {
        DstrInit();
        SetNames();
        Settings = SettingsRecord{};
        Settings.DNSLookup = 0;  // no lookups: no robots.txt, no network
        Settings.RestrictDepth = 0;
        Settings.Sleep = 0;
        Running = 0;
        strcpy(INDEX, "index.html");
        Dstrclr(STR_LOCALPATH);
        Dstrclr(STR_BASE);
        Dstrclr(STR_HOSTINEFFECT);
        Dstrclr(STR_RESTRICTPATH);
        InsertName(MAP_SERVICE, "http:", "http:", 1);
        Html = Images = Maps = nullptr;
        char tmpl[] = "/tmp/queuetestXXXXXX";
        dir = mkdtemp(tmpl);
        localLog = dir + "/local.html";
        updateLog = dir + "/update.cfg";
        LogOpen(LOG_LOCAL, localLog.c_str(), "w");
        LogOpen(LOG_UPDATE, updateLog.c_str(), "w");
    }

    void TearDown() override
    {
        while (Html || Images || Maps) {
            RemoveURL(1);
            RemoveURL(2);
            RemoveURL(3);
        }
        LogClose(LOG_LOCAL);
        LogClose(LOG_UPDATE);
        unlink(localLog.c_str());
        unlink(updateLog.c_str());
        rmdir(dir.c_str());
        Settings = SettingsRecord{};
        FreeMapsName();
        DstrClose();
    }

    std::string Log(int kind)
    {
        fflush(LOGFILES[kind]);
        return ReadFile(kind == LOG_LOCAL ? localLog : updateLog);
    }

    static std::vector<int> Depths(URL *head)
    {
        std::vector<int> d;
        for (URL *u = head; u; u = u->Next)
            d.push_back(u->Depth);
        return d;
    }

    static std::vector<std::string> Paths(URL *head)
    {
        std::vector<std::string> p;
        for (URL *u = head; u; u = u->Next)
            p.push_back(u->Path);
        return p;
    }

    // A starting reference of its own tree at the given depth.
    int Add(const std::string &path, int kind, long depth)
    {
        return AddURL(("http://h" + path).c_str(), kind, 41, depth);
    }
};

TEST_F(QueueTest, InsertionKeepsDepthOrderBehindTheHead)
{
    ASSERT_EQ(Add("/1.html", 1, 1), ADD_QUEUED);
    ASSERT_EQ(Add("/2a.html", 1, 2), ADD_QUEUED);
    ASSERT_EQ(Add("/2b.html", 1, 2), ADD_QUEUED);
    ASSERT_EQ(Add("/3.html", 1, 3), ADD_QUEUED);
    ASSERT_EQ(Add("/2c.html", 1, 2), ADD_QUEUED);
    EXPECT_EQ(Paths(Html), (std::vector<std::string>{"/1.html", "/2a.html", "/2b.html", "/2c.html", "/3.html"}));

    // Smaller than every queued depth: directly behind the head, never before it.
    RemoveURL(1);
    ASSERT_EQ(Add("/1b.html", 1, 1), ADD_QUEUED);
    EXPECT_EQ(Depths(Html), (std::vector<int>{2, 1, 2, 2, 3}));
    EXPECT_EQ(Html->Next->Path, std::string("/1b.html"));
}

// The index beside each queue must give exactly the positions of the walk
// from the head, whatever mix of insertions and removals came before.
TEST_F(QueueTest, IndexedInsertionMatchesTheWalk)
{
    std::mt19937 rng(7);
    std::vector<int> model;
    int n = 0;
    for (int step = 0; step < 600; step++) {
        if (!model.empty() && rng() % 3 == 0) {
            RemoveURL(1);
            model.erase(model.begin());
        } else {
            int depth = 1 + (int)(rng() % 5);
            ASSERT_EQ(Add("/p" + std::to_string(n++) + ".html", 1, depth), ADD_QUEUED);
            if (model.empty()) {
                model.push_back(depth);
            } else {
                size_t at = 0;
                while (at + 1 < model.size() && model[at + 1] <= depth)
                    at++;
                model.insert(model.begin() + (long)at + 1, depth);
            }
        }
        ASSERT_EQ(Depths(Html), model) << "step " << step;
        long depth, atDepth, html, images, maps;
        QueueCounts(&depth, &atDepth, &html, &images, &maps);
        ASSERT_EQ(html, (long)model.size());
        ASSERT_EQ(depth, model.empty() ? 0 : model[0]);
        ASSERT_EQ(atDepth, model.empty() ? 0 : (long)std::count(model.begin(), model.end(), model[0]));
        ASSERT_EQ(images + maps, 0);
    }
}

TEST_F(QueueTest, DuplicatesAndKnownDocuments)
{
    ASSERT_EQ(Add("/a.html", 1, 1), ADD_QUEUED);
    ASSERT_EQ(Add("/b.html", 1, 1), ADD_QUEUED);
    // Same local name, head included; a path in other letters is another
    // document.
    EXPECT_EQ(Add("/a.html", 1, 1), ADD_KNOWN);
    EXPECT_EQ(Add("/b.html", 1, 1), ADD_KNOWN);
    EXPECT_EQ(Add("/B.HTML", 1, 1), ADD_QUEUED);
    EXPECT_EQ(Depths(Html).size(), 3u);
    // An image whose local name is queued as hypertext is known too.
    EXPECT_EQ(Add("/b.html", 2, 1), ADD_KNOWN);
    EXPECT_EQ(Images, nullptr);
    ASSERT_EQ(Add("/i.gif", 2, 1), ADD_QUEUED);
    EXPECT_EQ(Add("/i.gif", 2, 1), ADD_KNOWN);

    URL probe{};
    probe.LocalName = (char *)"H/I.GIF";
    EXPECT_EQ(CheckDuplicateURL(Images, &probe), 1);
    EXPECT_EQ(CheckDuplicateURL(Html, &probe), 0);
    EXPECT_EQ(CheckDuplicateURL(nullptr, &probe), 0);

    // Removing the head takes its name out of the duplicate test.
    RemoveURL(1);
    EXPECT_EQ(Add("/a.html", 1, 1), ADD_QUEUED);
}

TEST_F(QueueTest, ReferencesFoundInAPageTakeItsDepth)
{
    ASSERT_EQ(Add("/dir/page.html", 1, 2), ADD_QUEUED);
    EXPECT_EQ(AddURL("pic.gif", LINK_IMAGE, 23, 0), ADD_QUEUED);
    EXPECT_STREQ(Dstrval(23), "pic.gif");
    EXPECT_EQ(AddURL("../other.html", LINK_ANCHOR, 23, 0), ADD_QUEUED);
    EXPECT_STREQ(Dstrval(23), "../other.html");
    ASSERT_NE(Images, nullptr);
    EXPECT_EQ(Images->Depth, 2);
    EXPECT_EQ(Html->Next->Depth, 3);
    EXPECT_EQ(Html->Next->Path, std::string("/other.html"));
}

TEST_F(QueueTest, RequisitesTakeThePagesDepthAndTheirQueue)
{
    // At the depth limit a page's links stop; what it needs to display does
    // not: stylesheets and frames as hypertext, the rest as images.
    Settings.RestrictDepth = 2;
    ASSERT_EQ(Add("/dir/page.html", 1, 2), ADD_QUEUED);
    EXPECT_EQ(AddURL("next.html", LINK_HTML, 23, 0), ADD_RESTRICTED);
    EXPECT_EQ(AddURL("s.css", LINK_REQUISITE_PAGE, 23, 0), ADD_QUEUED);
    EXPECT_STREQ(Dstrval(23), "s.css");
    EXPECT_EQ(AddURL("/js/x.js", LINK_REQUISITE, 23, 0), ADD_QUEUED);
    EXPECT_STREQ(Dstrval(23), "../js/x.js");
    EXPECT_EQ(Paths(Html), (std::vector<std::string>{"/dir/page.html", "/dir/s.css"}));
    EXPECT_EQ(Depths(Html), (std::vector<int>{2, 2}));
    EXPECT_EQ(Paths(Images), (std::vector<std::string>{"/js/x.js"}));
    EXPECT_EQ(Depths(Images), (std::vector<int>{2}));
    EXPECT_NE(Log(LOG_LOCAL).find("Requisite: <a href=\"#h/dir/s.css\"><b>s.css</b></a>\n"), std::string::npos);
}

TEST_F(QueueTest, ResultCodesThatQueueNothing)
{
    EXPECT_EQ(AddURL("", LINK_HTML, 23, 0), ADD_EMPTY);
    EXPECT_STREQ(Dstrval(23), "");
    ASSERT_EQ(Add("/index.html", 1, 1), ADD_QUEUED);
    EXPECT_EQ(AddURL("javascript:go()", LINK_HTML, 23, 0), ADD_JAVASCRIPT);
    EXPECT_STREQ(Dstrval(23), "javascript:go()");
    EXPECT_EQ(AddURL("&{go()};", LINK_HTML, 23, 0), ADD_ENTITY);
    EXPECT_STREQ(Dstrval(23), "&{go()};");
    EXPECT_EQ(AddURL("ftp://h/file", LINK_HTML, 23, 0), ADD_NOTQUEUED);
    EXPECT_STREQ(Dstrval(23), "ftp://h/file");
    EXPECT_EQ(AddURL("x.cgi", LINK_CGI, 23, 0), ADD_NOTQUEUED);
    EXPECT_EQ(Html->Next, nullptr);
    EXPECT_NE(Log(LOG_LOCAL).find("JavaScript: javascript:go()\n"), std::string::npos);
    EXPECT_NE(Log(LOG_LOCAL).find("Service: <a href=\"ftp://h/file\">ftp://h/file</a>\n"), std::string::npos);
}

TEST_F(QueueTest, RestrictedLinksAreRefusedOrCheckedOnly)
{
    Settings.RestrictDepth = 1;
    ASSERT_EQ(Add("/index.html", 1, 1), ADD_QUEUED);
    EXPECT_EQ(AddURL("deep.html", LINK_HTML, 23, 0), ADD_RESTRICTED);
    EXPECT_STREQ(Dstrval(23), "http://h/deep.html");
    EXPECT_EQ(Html->Next, nullptr);

    Settings.LinkChecking = 1;
    EXPECT_EQ(AddURL("deep.html", LINK_HTML, 23, 0), ADD_QUEUED);
    ASSERT_NE(Html->Next, nullptr);
    EXPECT_TRUE(Html->Next->Flags & URL_CHECKONLY);
}

TEST_F(QueueTest, RemoveURLQueueNumbers)
{
    EXPECT_EQ(RemoveURL(7), -1);
    EXPECT_EQ(RemoveURL(0), -1);
    EXPECT_EQ(RemoveURL(1), 0);  // empty
    ASSERT_EQ(Add("/a.html", 1, 1), ADD_QUEUED);
    ASSERT_EQ(Add("/b.html", 1, 1), ADD_QUEUED);
    EXPECT_EQ(RemoveURL(6), 0);
    EXPECT_EQ(Html->Path, std::string("/b.html"));
    EXPECT_EQ(RemoveURL(4), 0);
    EXPECT_EQ(Html, nullptr);
}

// Without a server to answer, every retrieval fails at once; the log shows
// the order in which the records were taken.
TEST_F(QueueTest, RetrievalOrderSmallestDepthImagesFirst)
{
    ASSERT_EQ(Add("/h2.html", 1, 2), ADD_QUEUED);
    ASSERT_EQ(Add("/i2.gif", 2, 2), ADD_QUEUED);
    ASSERT_EQ(Add("/h1.html", 1, 1), ADD_QUEUED);  // behind the depth-2 head
    ASSERT_EQ(Add("/i3.gif", 2, 3), ADD_QUEUED);
    EXPECT_EQ(ProcessURL(), 0);
    EXPECT_EQ(Html, nullptr);
    EXPECT_EQ(Images, nullptr);
    std::string log = Log(LOG_LOCAL);
    size_t a = log.find("<a name=\"h/i2.gif\">"), b = log.find("<a name=\"h/h2.html\">"),
           c = log.find("<a name=\"h/h1.html\">"), d = log.find("<a name=\"h/i3.gif\">");
    ASSERT_NE(d, std::string::npos);
    EXPECT_LT(a, b);  // images before hypertext at equal depth
    EXPECT_LT(b, c);  // the head goes first
    EXPECT_LT(c, d);  // depth 1 before the depth-3 image
    EXPECT_EQ(Log(LOG_UPDATE), "");
}

// A stop time already passed stands for the quit key: the document being
// fetched and everything queued go to the update file, hypertext first.
TEST_F(QueueTest, StopDrainsTheQueuesIntoTheUpdateFile)
{
    Dstrcpy(STR_LOCALPATH, dir.c_str());  // images are fetched only for a mirror
    ASSERT_EQ(Add("/a.html", 1, 1), ADD_QUEUED);
    ASSERT_EQ(Add("/b.html", 1, 2), ADD_QUEUED);
    ASSERT_EQ(Add("/i.gif", 2, 1), ADD_QUEUED);
    Settings.StopTime = 1;
    EXPECT_EQ(ProcessURL(), 0);
    EXPECT_EQ(Html, nullptr);
    EXPECT_EQ(Images, nullptr);
    EXPECT_EQ(Log(LOG_UPDATE), "# unretrieved documents\n"
                               "update 1 html http://h/a.html\n"
                               "update 2 html http://h/b.html\n"
                               "update 1 image http://h/i.gif\n");
    Dstrclr(STR_LOCALPATH);
    EXPECT_NE(Log(LOG_LOCAL).find("<br><B>Automatic stop.</B>"), std::string::npos);
}

TEST_F(QueueTest, QuitKeyStopsAfterTheCurrentDocument)
{
    ASSERT_EQ(Add("/a.html", 1, 1), ADD_QUEUED);
    ASSERT_EQ(Add("/b.html", 1, 1), ADD_QUEUED);
    Running = 1;
    EXPECT_EQ(ProcessURL(), 0);
    EXPECT_EQ(Log(LOG_UPDATE), "# unretrieved documents\n"
                               "update 1 html http://h/a.html\n"
                               "update 1 html http://h/b.html\n");
    Running = 0;
}

TEST_F(QueueTest, AnInterruptStopsNothing)
{
    ASSERT_EQ(Add("/a.html", 1, 1), ADD_QUEUED);
    ASSERT_EQ(Add("/b.html", 1, 1), ADD_QUEUED);
    Running = 2;
    EXPECT_EQ(ProcessURL(), 0);
    EXPECT_EQ(Running, 0);
    EXPECT_EQ(Log(LOG_UPDATE), "");
    EXPECT_NE(Log(LOG_LOCAL).find("<b>h/b.html</b>"), std::string::npos);
}

} // namespace
