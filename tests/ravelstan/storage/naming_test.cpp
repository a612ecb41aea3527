// Local file naming: component names, counters, 8.3 names, case, extension
// groups, index names, the retrieval decision and hostile names.
#include "../net/net_fixture.h"

#include <random>
#include <vector>

#include "core/paths.h"
#include "ravelstan/storage/naming.h"

namespace {

class Naming : public NetTest {
protected:
    std::string updatePath;

    void SetUp() override
    {
        NetTest::SetUp();
        Dstrclr(STR_LOCALPATH);
        strcpy(INDEX_MAPPED, "index.html");
        InsertName(MAP_FILE, "..", "..", 1);
        updatePath = dir + "/update.cfg";
        LogOpen(LOG_UPDATE, updatePath.c_str(), "w");
    }

    void TearDown() override
    {
        LogClose(LOG_UPDATE);
        NetTest::TearDown();
    }

    std::string Map(const char *name)
    {
        MapName(MAP_FILE, name, 30, 0);
        return Dstrval(30);
    }

    std::string Path(const char *path)
    {
        Dstrcpy(36, path);
        MapPath(36, 37);
        return Dstrval(37);
    }

    std::string Update()
    {
        fflush(LOGFILES[LOG_UPDATE]);
        return ReadFile(updatePath);
    }

    static char *Owned(const char *text)
    {
        // Room for an index name, as the URL builder leaves it.
        char *p = (char *)calloc(strlen(text) + 82, 1);
        strcpy(p, text);
        return p;
    }
};

TEST_F(Naming, LongNamesCountersAndMapfileLines)
{
    EXPECT_EQ(Path("/a b/c%20d.html"), "/a_b/c_20d.html");
    EXPECT_EQ(Map("a_b"), "a_b.1");  // 'a_b' is a local name already
    EXPECT_EQ(Map("a?b"), "a_b.2");
    EXPECT_EQ(Map("x y.html"), "x_y.html");
    EXPECT_EQ(Map("x?y.html"), "x_y.1.html");
    EXPECT_EQ(Map("x y.html"), "x_y.html");  // known names keep their name
    EXPECT_EQ(Map("plain.html"), "plain.html");
    EXPECT_EQ(Map(""), "");
    // A name the update file could not carry back (white space) gets no line.
    EXPECT_EQ(Update(), "mapfile c%20d.html c_20d.html\n"
                        "mapfile a_b a_b.1\n"
                        "mapfile a?b a_b.2\n"
                        "mapfile x?y.html x_y.1.html\n");
}

TEST_F(Naming, ComponentsSplitAndCut)
{
    EXPECT_EQ(Map(".htaccess"), ".htaccess");
    EXPECT_EQ(Map("page.cgi?a=1"), "page.cgi_a_1");
    EXPECT_EQ(Map("a.b.c"), "a.b.c");
    std::string longBase(200, 'b'), longExt(200, 'e');
    std::string name = longBase + "." + longExt;
    EXPECT_EQ(Map(name.c_str()), std::string(128, 'b') + "." + std::string(126, 'e'));
    // MapChangeInvalid keeps letters, digits and @#^_-. only.
    char text[] = "a~b@c#d^e_f-g.h!i\xe9j k";
    MapChangeInvalid(text);
    EXPECT_STREQ(text, "a_b@c#d^e_f-g.h_i_j_k");
}

TEST_F(Naming, OfflineNamesWithQueriesKeepTheirExtension)
{
    Settings.Offline = 1;
    EXPECT_EQ(Path("/s/theme.css?2022.1"), "/s/theme.css_2022.1.css");
    EXPECT_EQ(Path("/s/theme.css"), "/s/theme.css");
    // The query is one component, slashes and all; no extension, none added.
    EXPECT_EQ(Path("/s/a.js?p=/x/y"), "/s/a.js_p__x_y.js");
    EXPECT_EQ(Path("/search?q=a.b"), "/search_q_a.b");
    Settings.FatFormat = 3;
    EXPECT_EQ(Map("theme.css?2023"), "theme_cs.css");
    EXPECT_EQ(Map("theme.css?2024"), "themeAAA.css");
    Settings.Offline = 0;
    Settings.FatFormat = 0;
    EXPECT_EQ(Path("/s/b.css?1"), "/s/b.css_1");
}

TEST_F(Naming, DosNamesWithLetterCounters)
{
    Settings.FatFormat = 3;
    EXPECT_EQ(Map("index.html"), "index.htm");
    EXPECT_EQ(Map("averylongname.jpeg"), "averylon.jpg");
    EXPECT_EQ(Map("averylongnamf.jpeg"), "averyAAA.jpg");
    EXPECT_EQ(Map("averylongnamg.jpeg"), "averyAAB.jpg");
    EXPECT_EQ(Map("my.file.name.txt"), "my_file_.txt");
    EXPECT_EQ(Map("page.cgi?a=1"), "page.cgi");
    EXPECT_EQ(Map("clip.mpeg"), "clip.mpg");
    EXPECT_EQ(Map("notes.TEXT"), "notes.txt");
    EXPECT_EQ(Map("shtml.shtml"), "shtml.htm");
    EXPECT_EQ(Map("ab.c.d"), "ab_c.d");
    // Counter 27 writes ABA.
    for (int i = 3; i < 27; i++) {
        std::string n = "averylongname" + std::to_string(i) + ".jpg";
        Map(n.c_str());
    }
    EXPECT_EQ(Map("averylongnameX.jpg"), "averyABA.jpg");
}

TEST_F(Naming, DosCountersNeverRunOut)
{
    Settings.FatFormat = 3;
    std::vector<std::string> locals;
    for (int i = 0; i < 17600; i++) {
        std::string n = "commonprefix" + std::to_string(i) + ".gif";
        locals.push_back(Map(n.c_str()));
    }
    EXPECT_EQ(locals[0], "commonpr.gif");
    EXPECT_EQ(locals[1], "commoAAA.gif");
    // Counter 9196 would write "commoNPR.gif", which is "commonpr.gif" but for
    // case: taken, so every later name is one counter on.
    EXPECT_EQ(locals[9195], "commoNPQ.gif");
    EXPECT_EQ(locals[9196], "commoNPS.gif");
    EXPECT_EQ(locals[17575], "commoZZZ.gif");
    EXPECT_EQ(locals[17576], "co000DK8.gif");  // 17576 in six base-36 digits
    std::map<std::string, int> seen;
    for (auto &l : locals) {
        std::string k = l;
        for (auto &c : k)
            c = (char)tolower((unsigned char)c);
        EXPECT_EQ(seen[k]++, 0) << l;
        EXPECT_LE(l.size(), 12u) << l;
    }
}

TEST_F(Naming, LetterCaseOfStoredNames)
{
    Settings.FileCaseFormat = 1;
    EXPECT_EQ(Map("Page.HTML"), "page.html");
    EXPECT_EQ(Map("PAGE.html"), "page.1.html");  // another document
    EXPECT_EQ(Map("Page.HTML"), "page.html");
    Settings.FileCaseFormat = 2;
    EXPECT_EQ(Map("Other.html"), "OTHER.HTML");
    Settings.FileCaseFormat = 0;
    EXPECT_EQ(Map("Mixed b"), "Mixed_b");
    // Uniqueness ignores case.
    EXPECT_EQ(Map("mixed_B"), "mixed_B.1");
}

TEST_F(Naming, MapPathKeepsShapeAndSharesNames)
{
    EXPECT_EQ(Path("/a//b/"), "/a/b/");
    EXPECT_EQ(Path("a\\b c"), "a/b_c");
    EXPECT_EQ(Path("/x/p q.html"), "/x/p_q.html");
    EXPECT_EQ(Path("/y/p q.html"), "/y/p_q.html");
    EXPECT_EQ(Path("//"), "/");
    // Steps up or in place never survive as such.
    EXPECT_EQ(Path("/../a/./b"), "/_../a/_./b");
    InsertName(MAP_FILE, "up", "../x", 1);
    EXPECT_EQ(Path("/up/f"), "/.._x/f");
    EXPECT_EQ(Path(""), "");
    EXPECT_STREQ(Dstrval(36), "");
    Dstrcpy(36, "/s\\t");
    MapPath(36, 37);
    EXPECT_STREQ(Dstrval(36), "/s/t");  // slashes are flipped in the source
}

// Paths mapped before come back as they were, until an entry they were made
// of is replaced or removed.
TEST_F(Naming, MappedPathsFollowTheTable)
{
    EXPECT_EQ(Path("/d/p q.html"), "/d/p_q.html");
    EXPECT_EQ(Path("/d/p q.html"), "/d/p_q.html");
    InsertName(MAP_FILE, "p q.html", "renamed.html", 1);  // a mapfile line
    EXPECT_EQ(Path("/d/p q.html"), "/d/renamed.html");
    DeleteName(MAP_FILE, "d");
    InsertName(MAP_FILE, "x.html", "x.html.1", 1);  // takes the name "d" had
    EXPECT_EQ(Path("/d/p q.html"), "/d/renamed.html");
    InsertName(MAP_FILE, "d", "dir", 1);
    EXPECT_EQ(Path("/d/p q.html"), "/dir/renamed.html");
    FreeName(MAP_FILE);
    EXPECT_EQ(Path("/d/p q.html"), "/d/p_q.html");
}

TEST_F(Naming, UniquenessFollowsOutsideChangesToTheTable)
{
    EXPECT_EQ(Map("one.html"), "one.html");
    InsertName(MAP_FILE, "other", "two.html", 1);  // a configured mapfile line
    EXPECT_EQ(Map("two.html"), "two.1.html");
    InsertName(MAP_FILE, "other", "elsewhere", 1);  // replaced: two.html is free
    EXPECT_EQ(Map("two.html"), "two.1.html");       // known name
    EXPECT_EQ(Map("TWO.HTML"), "TWO.HTML");         // another one: the name is free
    EXPECT_EQ(Map("two html"), "two_html");
    FreeName(MAP_FILE);
    EXPECT_EQ(Map("x?y"), "x_y");
    EXPECT_EQ(Map("x y"), "x_y.1");
    DeleteName(MAP_FILE, "x?y");
    EXPECT_EQ(Map("x!y"), "x_y");
}

// The counters remembered beside the table must give exactly what a walk
// of the whole table gives; forcing a rebuild before every name drops them.
TEST_F(Naming, IndexGivesTheSameNamesAsAFullWalk)
{
    for (int fat : {0, 3}) {
        std::mt19937 rng(7 + fat);
        std::vector<std::string> names;
        const char *pieces[] = {"a", "A", "b", " ", "?", ".", "_", "longername", "x.y", "gif"};
        for (int i = 0; i < 1500; i++) {
            std::string n;
            int len = 1 + (int)(rng() % 5);
            for (int k = 0; k < len; k++)
                n += pieces[rng() % 10];
            names.push_back(n);
        }
        std::vector<std::string> fast, slow;
        Settings.FatFormat = fat;
        FreeName(MAP_FILE);
        for (auto &n : names)
            fast.push_back(Map(n.c_str()));
        FreeName(MAP_FILE);
        for (auto &n : names) {
            MapChanges[MAP_FILE]++;
            slow.push_back(Map(n.c_str()));
        }
        EXPECT_EQ(fast, slow) << "FatFormat " << fat;
    }
}

TEST_F(Naming, ExtensionGroups)
{
    EXPECT_EQ(CheckExt("/x/photo.JPEG"), 4);
    EXPECT_EQ(CheckExt("/x/README"), -1);
    EXPECT_EQ(CheckExt("image/x-xbm"), 7);
    EXPECT_EQ(CheckExt("/x/y.tar.gz"), 35);
    EXPECT_EQ(CheckExt("/x/gif"), 3);
    EXPECT_EQ(CheckExt("text/plain"), 1);
    EXPECT_EQ(CheckExt("text/html"), 0);
    EXPECT_EQ(CheckExt("gif"), -1);
    EXPECT_EQ(CheckExt(".gif"), 3);
    EXPECT_EQ(CheckExt(nullptr), -1);
    EXPECT_EQ(CheckExt("/x/y."), -1);  // empty alternatives match nothing
    EXPECT_EQ(CheckExt("a.xb,"), 10);
    const char *samples[] = {"asp", "asc", "css", "gif", "jpe", "pcx", "x-tiff", "bmp", "x-rgb",
                             "pict", "xwd", "wave", "mod", "au", "snd", "midi", "aifc", "avi",
                             "fli", "mp2", "quicktime", "ra", "postscript", "latex", "dvi",
                             "pdf", "ppt", "wpd", "doc", "rtf", "zip", "arc", "zoo", "tar",
                             "Z", "tgz", "lha", "inc", "com", "cpt"};
    for (int g = 0; g < 40; g++)
        EXPECT_EQ(CheckExt((std::string("f.") + samples[g]).c_str()), g) << samples[g];
    // Today's types are known too, behind the old groups.
    for (const char *e : {"png", "SVG", "webp", "ico", "js", "json", "woff2", "mp4", "xml"})
        EXPECT_GE(CheckExt((std::string("f.") + e).c_str()), 40) << e;
}

TEST_F(Naming, IndexNamesAppendedOnce)
{
    URL u{};
    u.LocalName = Owned("h/d");
    u.RemoteName = Owned("/h/d/");
    AddIndex(&u);
    EXPECT_STREQ(u.LocalName, "h/d/index.html");
    EXPECT_STREQ(u.RemoteName, "/h/d/index.html");
    AddIndex(&u);
    EXPECT_STREQ(u.LocalName, "h/d/index.html");
    free(u.LocalName);
    free(u.RemoteName);

    strcpy(INDEX_MAPPED, "index.htm");
    u.LocalName = strdup("h/x");  // no spare room: grown as needed
    u.RemoteName = strdup("nodir");
    AddIndexFile(&u);
    EXPECT_STREQ(u.LocalName, "h/x/index.htm");
    EXPECT_STREQ(u.RemoteName, "nodir");  // no '/' at all: left alone
    AddIndexFile(&u);
    EXPECT_STREQ(u.LocalName, "h/x/index.htm");
    free(u.LocalName);
    free(u.RemoteName);
}

TEST_F(Naming, HostileNamesStayInsideTheMirror)
{
    std::string mirror = dir + "/m";
    Dstrcpy(STR_LOCALPATH, mirror.c_str());
    InsertName(MAP_FILE, "evil", "../../out", 1);  // a doctored mapfile line
    const char *refs[] = {
        "http://../x.html", "http://./y.html", "http://h/../../etc/passwd",
        "http://h/a/%2e%2e/b", "http://h/cgi?x=/../../../etc/p", "http://h/..\\..\\x",
        "http://h/evil/f.html", "http://h/./../.", "http://h/a/..", "http://h:/../q",
        "http://h/...", "http://h/a/....//../b", "http://h/\x01\x7f/..%00/x",
    };
    for (const char *ref : refs) {
        URL *u = AllocURL(ref, nullptr);
        ASSERT_NE(u, nullptr) << ref;
        EXPECT_TRUE(IsInsideLocalPath(u->LocalName)) << ref << " -> " << u->LocalName;
        std::string local = u->LocalName;
        ASSERT_EQ(local.compare(0, mirror.size() + 1, mirror + "/"), 0) << local;
        std::string rest = "/" + local.substr(mirror.size() + 1) + "/";
        EXPECT_EQ(rest.find("/../"), std::string::npos) << local;
        EXPECT_EQ(rest.find("/./"), std::string::npos) << local;
        FreeURL(u);
    }
}

TEST_F(Naming, FinalPathCheck)
{
    Dstrcpy(STR_LOCALPATH, "/m");
    EXPECT_TRUE(IsInsideLocalPath("/m/h/a.html"));
    EXPECT_TRUE(IsInsideLocalPath("/m/h//a...html"));
    EXPECT_FALSE(IsInsideLocalPath("/m/../x"));
    EXPECT_FALSE(IsInsideLocalPath("/m/h/./x"));
    EXPECT_FALSE(IsInsideLocalPath("/m/h/.."));
    EXPECT_FALSE(IsInsideLocalPath("/mx/y"));
    EXPECT_FALSE(IsInsideLocalPath("/m/"));
    EXPECT_FALSE(IsInsideLocalPath("/m"));
    EXPECT_FALSE(IsInsideLocalPath(nullptr));
    Dstrcpy(STR_LOCALPATH, "/.");
    EXPECT_TRUE(IsInsideLocalPath("/./h/a"));
    EXPECT_FALSE(IsInsideLocalPath("/h/a"));
    Dstrclr(STR_LOCALPATH);
    EXPECT_TRUE(IsInsideLocalPath("h/a"));  // nothing is written without one
}

TEST_F(Naming, AccessDecidesFromDiskAndHandledUrls)
{
    std::string mirror = dir + "/m";
    Dstrcpy(STR_LOCALPATH, mirror.c_str());
    URL *u = AllocURL("http://h/d/f.html", nullptr);
    EXPECT_EQ(Access(u), -1);
    EXPECT_EQ(u->LocalTime, 0);
    MkDirs(u->LocalName);
    WriteFile(u->LocalName, "old");
    // What Access saw is kept for the run; a file made behind the program's
    // back must be announced.
    EXPECT_EQ(Access(u), -1);
    ForgetLocalFile(u->LocalName);
    Settings.FileOverwrite = 0;
    InsertName(MAP_RETRIEVED, "http://h/d/f.html", nullptr, 1);
    EXPECT_EQ(Access(u), 0);
    Settings.FileOverwrite = 1;
    EXPECT_EQ(Access(u), 0);  // handled in this run
    // Not handled, on disk, overwriting allowed: fetched with the file's time.
    DeleteName(MAP_RETRIEVED, "http://h/d/f.html");
    EXPECT_EQ(Access(u), -1);
    EXPECT_GT(u->LocalTime, 0);
    FreeURL(u);

    // A directory named without its slash after the slashed form was handled.
    InsertName(MAP_RETRIEVED, "http://h/dir/", nullptr, 1);
    u = AllocURL("http://h/dir", nullptr);
    EXPECT_EQ(Access(u), 0);
    EXPECT_EQ(std::string(u->LocalName), mirror + "/h/dir/index.html");
    EXPECT_STREQ(u->RemoteName, "/h/dir/index.html");
    FreeURL(u);
    // The index form is looked up with its index name cut off.
    u = AllocURL("http://h/dir/INDEX.html", nullptr);
    EXPECT_EQ(Access(u), 0);
    FreeURL(u);
    // And the other way round.
    InsertName(MAP_RETRIEVED, "http://h/file", nullptr, 1);
    u = AllocURL("http://h/file/", nullptr);
    EXPECT_EQ(Access(u), 0);
    FreeURL(u);
    u = AllocURL("http://h/new/", nullptr);
    EXPECT_EQ(Access(u), -1);
    FreeURL(u);

    // Outside the mirror: never retrieved.
    u = AllocURL("http://h/x.html", nullptr);
    free(u->LocalName);
    u->LocalName = strdup((mirror + "/../x.html").c_str());
    EXPECT_EQ(Access(u), 0);
    FreeURL(u);
}

// The program's own writes (Fopen, file times) and its commands make Access
// look at the disk again.
TEST_F(Naming, AccessSeesTheRunsOwnWrites)
{
    std::string mirror = dir + "/m";
    Dstrcpy(STR_LOCALPATH, mirror.c_str());
    Settings.FileOverwrite = 0;
    URL *u = AllocURL("http://h/w/new.html", nullptr);
    EXPECT_EQ(Access(u), -1);
    MkDirs(u->LocalName);
    FILE *f = Fopen(u->LocalName, "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(Access(u), 0);  // now on disk, and not to be overwritten
    unlink(u->LocalName);
    EXPECT_EQ(Access(u), 0);  // removed behind its back: still the old answer
    ForgetLocalFiles();
    EXPECT_EQ(Access(u), -1);
    // A file named like a directory above another one: making the lower file
    // forgets what was known of the names above it.
    URL *d = AllocURL("http://h/w/sub", nullptr);
    EXPECT_EQ(Access(d), -1);
    std::string below = mirror + "/h/w/sub/x.html";
    MkDirs(below.c_str());
    f = Fopen(below.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(Access(d), 0);
    FreeURL(d);
    FreeURL(u);
    Settings.FileOverwrite = 1;
}

TEST_F(Naming, FileTimeReadsAsUtcFields)
{
    std::string f = dir + "/t";
    WriteFile(f, "x");
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    time_t t = FileGetTime(f.c_str());
    struct tm g, l;
    gmtime_r(&st.st_ctime, &g);
    localtime_r(&t, &l);
    EXPECT_EQ(l.tm_year, g.tm_year);
    EXPECT_EQ(l.tm_yday, g.tm_yday);
    EXPECT_EQ(l.tm_hour, g.tm_hour);
    EXPECT_EQ(l.tm_min, g.tm_min);
    EXPECT_EQ(l.tm_sec, g.tm_sec);
    EXPECT_EQ(FileGetTime((dir + "/none").c_str()), 0);
    EXPECT_EQ(IsLongFS("/"), 1);
    FILE *fp = Fopen(f.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    EXPECT_EQ(Fopen((dir + "/no/such").c_str(), "r"), nullptr);
}

TEST_F(Naming, FileExtentionProbesForDirectories)
{
    ScriptServer server;
    ASSERT_TRUE(server.Start(dir, "HEAD /dir/ ok\nHEAD /file ok\nHEAD /locked/ denied\n",
                             {{"ok", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"},
                              {"denied", "HTTP/1.0 403 Forbidden\r\n\r\n"}}));
    Dstrcpy(STR_LOCALPATH, (dir + "/m").c_str());
    std::string host = "127.0.0.1:" + std::to_string(server.port);

    URL *u = AllocURL(server.Url("/dir").c_str(), nullptr);
    EXPECT_EQ(FileExtention(u), 1);
    EXPECT_STREQ(u->Path, "/dir/");
    EXPECT_EQ(std::string(u->LocalName), dir + "/m/127.0.0.1_" + std::to_string(server.port) + "/dir/index.html");
    EXPECT_EQ(std::string(u->RemoteName), "/127.0.0.1_" + std::to_string(server.port) + "/dir/index.html");
    FreeURL(u);
    EXPECT_EQ(server.Requests(), 1);

    u = AllocURL(server.Url("/file").c_str(), nullptr);
    EXPECT_EQ(FileExtention(u), 1);  // no directory, but the file is there
    EXPECT_STREQ(u->Path, "/file");
    FreeURL(u);
    EXPECT_EQ(server.Requests(), 3);
    EXPECT_EQ(server.Request(2).substr(0, 16), "HEAD /file/ HTTP");
    EXPECT_EQ(server.Request(3).substr(0, 15), "HEAD /file HTTP");

    u = AllocURL(server.Url("/locked").c_str(), nullptr);
    EXPECT_EQ(FileExtention(u), 0);
    FreeURL(u);
    EXPECT_EQ(server.Requests(), 5);

    // No probe: a query, a known extension, a known content type.
    u = AllocURL(server.Url("/q?x=1").c_str(), nullptr);
    EXPECT_EQ(FileExtention(u), 1);
    FreeURL(u);
    u = AllocURL(server.Url("/p.html").c_str(), nullptr);
    EXPECT_EQ(FileExtention(u), 0);
    FreeURL(u);
    u = AllocURL(server.Url("/typed").c_str(), nullptr);
    InsertName(MAP_CONTENTTYPE, "text/plain", nullptr, 1);
    u->ContentType = FindNameString(MAP_CONTENTTYPE, "text/plain");
    EXPECT_EQ(AddMetaExt(u), 0);
    EXPECT_EQ(FileExtention(u), 0);
    FreeURL(u);
    EXPECT_EQ(server.Requests(), 5);
    (void)host;
}

}  // namespace
