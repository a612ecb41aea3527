// Resolution of references into URL records, and their names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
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

// Each test starts from default settings, an empty base and local path, index.html as the
// directory file, only the http: service known, and no referring document in Html. The local and
// mailto logs open in a temporary directory because resolution writes warnings and mailto
// addresses there; TearDown closes them before deleting the files and the then empty directory.
class UrlTest : public ::testing::Test {
protected:
    std::string dir;
    std::string localLog, mailtoLog;

    void SetUp() override
    {
        DstrInit();
        SetNames();
        Settings = SettingsRecord{};
        Settings.DNSLookup = 0;  // no lookups: every host is a server of its own
        strcpy(INDEX, "index.html");
        Dstrclr(STR_LOCALPATH);
        Dstrclr(STR_BASE);
        InsertName(MAP_SERVICE, "http:", "http:", 1);
        Html = nullptr;
        char tmpl[] = "/tmp/urltestXXXXXX";
        dir = mkdtemp(tmpl);
        localLog = dir + "/local.html";
        mailtoLog = dir + "/mailto.txt";
        LogOpen(LOG_LOCAL, localLog.c_str(), "w");
        LogOpen(LOG_MAILTO, mailtoLog.c_str(), "w");
    }

    void TearDown() override
    {
        LogClose(LOG_LOCAL);
        LogClose(LOG_MAILTO);
        unlink(localLog.c_str());
        unlink(mailtoLog.c_str());
        rmdir(dir.c_str());
        Html = nullptr;
        FreeMapsName();
        DstrClose();
    }

    // Returns the expanded form of the URL as a std::string for comparison.
    std::string Expand(URL *u) { return ExpandURL(u, 22); }

    // Flushes first so that warnings still buffered by the log show in the file.
    std::string LocalLog()
    {
        fflush(LOGFILES[LOG_LOCAL]);
        return ReadFile(localLog);
    }
};

TEST_F(UrlTest, SchemeAndHostOffsets)
{
    // HasService gives the length of the scheme name before ':'. It must start with a letter and
    // may go on with letters, digits, '+', '.' and '-', so x+y.z-w is 7. A single letter, as in
    // c:/dir, counts; a leading digit, a slash before the colon or no colon at all gives 0.
    EXPECT_EQ(HasService("http://h/"), 4);
    EXPECT_EQ(HasService("c:/dir"), 1);
    EXPECT_EQ(HasService("x+y.z-w:rest"), 7);
    EXPECT_EQ(HasService("1http://h"), 0);
    EXPECT_EQ(HasService("/a:b"), 0);
    EXPECT_EQ(HasService("http"), 0);
    // HasHost gives the offset just past '//': 7 after http: and 2 for a bare //. One slash or
    // none gives 0.
    EXPECT_EQ(HasHost("http://h/"), 7);
    EXPECT_EQ(HasHost("//h/x"), 2);
    EXPECT_EQ(HasHost("http:/h"), 0);
    EXPECT_EQ(HasHost("h/x"), 0);
    // ServicePort ignores case and gives 0 for a service it has no port for.
    EXPECT_EQ(ServicePort("http:"), 80);
    EXPECT_EQ(ServicePort("HTTPS:"), 443);
    EXPECT_EQ(ServicePort("ftp:"), 21);
    EXPECT_EQ(ServicePort("gopher:"), 70);
    EXPECT_EQ(ServicePort("telnet:"), 23);
    EXPECT_EQ(ServicePort("news:"), 0);
}

TEST_F(UrlTest, ResolvesAgainstTheBase)
{
    // Worked cases: an empty reference is the base itself, a fragment is added to the base's path,
    // and a leading // takes its host from the reference. Steps of '..' past the root are dropped,
    // so ../../../c from /a/ is /c.
    Dstrcpy(STR_BASE, "http://h/a/b.html");
    struct { const char *ref, *url, *path; } cases[] = {
        {"c.html", "http://h/a/c.html", "/a/c.html"},
        {"/x", "http://h/x", "/x"},
        {"//k/y", "http://k/y", "/y"},
        {"#top", "http://h/a/b.html#top", "/a/b.html#top"},
        {"", "http://h/a/b.html", "/a/b.html"},
        {"../c", "http://h/c", "/c"},
        {"../../../c", "http://h/c", "/c"},
        {"ftp://f/z", "ftp://f/z", "/z"},
    };
    for (auto &c : cases) {
        URL *u = AllocURL(c.ref, nullptr);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(Expand(u), c.url) << c.ref;
        EXPECT_STREQ(u->Path, c.path) << c.ref;
        FreeURL(u);
    }
    // A base without a path still gets its '/'.
    Dstrcpy(STR_BASE, "http://h");
    URL *u = AllocURL("x.html", nullptr);
    EXPECT_EQ(Expand(u), "http://h/x.html");
    FreeURL(u);
}

TEST_F(UrlTest, StartingUrlWithoutScheme)
{
    // A start URL without a scheme is taken as http:, with its first segment as the host. The
    // directory path stays /docs/ while both names add index.html. Before any retrieval the record
    // is at depth 1, with status 400, size and socket -1, and is marked as a new server.
    URL *u = AllocURL("host.domain/docs/", nullptr);
    EXPECT_STREQ(u->Host, "host.domain");
    EXPECT_STREQ(u->HostKey, "host.domain");
    EXPECT_STREQ(u->Service, "http:");
    EXPECT_STREQ(u->Path, "/docs/");
    EXPECT_STREQ(u->LocalName, "host.domain/docs/index.html");
    EXPECT_STREQ(u->RemoteName, "/host.domain/docs/index.html");
    EXPECT_EQ(u->Depth, 1);
    EXPECT_EQ(u->Port, 80);
    EXPECT_EQ(u->Status, 400);
    EXPECT_EQ(u->Size, -1);
    EXPECT_EQ(u->Socket, -1);
    EXPECT_TRUE(u->Flags & URL_NEWSERVER);
    EXPECT_EQ(Expand(u), "http://host.domain/docs/");
    FreeURL(u);

    // Backslashes are slashes.
    u = AllocURL("http:\\\\h\\a\\b.html", nullptr);
    EXPECT_EQ(Expand(u), "http://h/a/b.html");
    FreeURL(u);
}

TEST_F(UrlTest, UserInformationAndPorts)
{
    // User information is dropped from the host and from the expanded URL.
    URL *u = AllocURL("http://user:pw@h:8080/p", nullptr);
    EXPECT_STREQ(u->Host, "h");
    EXPECT_EQ(u->Port, 8080);
    // Built from h:8080 and /p, then made legal file names.
    EXPECT_STREQ(u->LocalName, "h_8080/p");
    EXPECT_STREQ(u->RemoteName, "/h_8080/p");
    EXPECT_EQ(Expand(u), "http://h:8080/p");
    FreeURL(u);

    // A password may hold an '@' of its own.
    u = AllocURL("http://u:p@ss@h2/q", nullptr);
    EXPECT_STREQ(u->Host, "h2");
    FreeURL(u);

    // Empty before the call, so the warning checked next comes from this one call.
    EXPECT_EQ(LocalLog(), "");
    // An empty port number falls back to 80 with a warning in the local log, and the path still
    // starts at the slash.
    u = AllocURL("http://h:/p", nullptr);
    EXPECT_EQ(u->Port, 80);
    EXPECT_STREQ(u->Path, "/p");
    EXPECT_EQ(LocalLog(), "<br><font color=RED>Warning: Bad port number.  Using 80 instead.</font>\n");
    FreeURL(u);

    // A number no port can have is a bad port too.
    u = AllocURL("http://h:999999/p", nullptr);
    EXPECT_EQ(u->Port, 80);
    FreeURL(u);

    // The ports for https: and ftp: come from ServicePort, and the default port is left out of the
    // expansion.
    u = AllocURL("https://h/", nullptr);
    EXPECT_EQ(u->Port, 443);
    EXPECT_STREQ(u->Service, "https:");
    EXPECT_EQ(Expand(u), "https://h/");
    FreeURL(u);

    u = AllocURL("ftp://h/pub/", nullptr);
    EXPECT_EQ(u->Port, 21);
    EXPECT_EQ(Expand(u), "ftp://h/pub/");
    FreeURL(u);
}

TEST_F(UrlTest, DirectoryGetsIndexInNamesOnly)
{
    // The directory's Path keeps its trailing slash and only the names gain the index file; a URL
    // without a path gets '/'.
    URL *u = AllocURL("http://h/a/", nullptr);
    EXPECT_STREQ(u->Path, "/a/");
    EXPECT_STREQ(u->LocalName, "h/a/index.html");
    EXPECT_STREQ(u->RemoteName, "/h/a/index.html");
    FreeURL(u);

    u = AllocURL("http://h", nullptr);
    EXPECT_STREQ(u->Path, "/");
    EXPECT_STREQ(u->LocalName, "h/index.html");
    EXPECT_STREQ(u->RemoteName, "/h/index.html");
    FreeURL(u);
}

TEST_F(UrlTest, QuerySlashesOnlyInPath)
{
    Dstrcpy(STR_BASE, "http://h/");
    // In Path the query's slashes become '_', so /cgi?a=/b/c is /cgi?a=_b_c; in the names it is
    // '?' and '=' that turn into '_' instead.
    URL *u = AllocURL("/cgi?a=/b/c", nullptr);
    EXPECT_STREQ(u->Path, "/cgi?a=_b_c");
    // The names keep the query's slashes as directories.
    EXPECT_STREQ(u->LocalName, "h/cgi_a_/b/c");
    EXPECT_STREQ(u->RemoteName, "/h/cgi_a_/b/c");
    FreeURL(u);
}

TEST_F(UrlTest, DotSegmentsOfTheQueryStay)
{
    Dstrcpy(STR_BASE, "http://h/a/b/");
    // The path part resolves, so ../q.cgi from /a/b/ gives /a/q.cgi. The query's ../ and ./ are
    // not dot segments: their slashes simply become '_'.
    URL *u = AllocURL("../q.cgi?x=../../../../up&y=./z", nullptr);
    EXPECT_STREQ(u->Path, "/a/q.cgi?x=.._.._.._.._up&y=._z");
    FreeURL(u);
    u = AllocURL("/q.cgi?../..", nullptr);
    EXPECT_STREQ(u->Path, "/q.cgi?.._..");
    FreeURL(u);
}

TEST_F(UrlTest, LocalPathPrefixesTheLocalName)
{
    Dstrcpy(STR_LOCALPATH, "/mirror");
    // The local path goes in front of LocalName only; RemoteName stays rooted at the host part.
    URL *u = AllocURL("http://h:81/d/f.html", nullptr);
    EXPECT_STREQ(u->LocalName, "/mirror/h_81/d/f.html");
    EXPECT_STREQ(u->RemoteName, "/h_81/d/f.html");
    FreeURL(u);
}

TEST_F(UrlTest, RelativeToTheReferringDocument)
{
    // The parent carries credentials and the check-only flag to show which of them a child
    // inherits; it is made the head of Html and entered as retrieved.
    URL *parent = AllocURL("http://h:8000/a/b.html", nullptr);
    parent->Auth = "dXNlcjpwdw==";
    parent->Flags |= URL_CHECKONLY;
    Html = parent;
    InsertName(MAP_RETRIEVED, "http://h:8000/a/b.html", "http://h:8000/a/b.html", 1);

    // A child on the same server shares the parent's Host pointer, port, credentials and
    // check-only flag, and goes one level deeper. It names the parent's URL and local file as its
    // referrer, and it is not a new server.
    URL *u = AllocURL("c/d.html", parent);
    EXPECT_EQ(Expand(u), "http://h:8000/a/c/d.html");
    EXPECT_EQ(u->Host, parent->Host);  // the shared table entry
    EXPECT_EQ(u->Port, 8000);
    EXPECT_EQ(u->Depth, 2);
    EXPECT_STREQ(u->Referrer, "http://h:8000/a/b.html");
    EXPECT_STREQ(u->ReferrerFile, parent->LocalName);
    EXPECT_STREQ(u->Auth, "dXNlcjpwdw==");
    EXPECT_TRUE(u->Flags & URL_CHECKONLY);
    EXPECT_FALSE(u->Flags & URL_NEWSERVER);
    FreeURL(u);

    u = AllocURL("../up.html", parent);
    EXPECT_STREQ(u->Path, "/up.html");
    FreeURL(u);

    // Another server: no credentials carried over.
    u = AllocURL("http://other/x", parent);
    EXPECT_EQ(u->Auth, nullptr);
    EXPECT_STREQ(u->Host, "other");
    FreeURL(u);

    // The referrer of a directory is named without its index file.
    FreeURL(parent);
    parent = AllocURL("http://h/dir/", nullptr);
    Html = parent;
    InsertName(MAP_RETRIEVED, "http://h/dir/", "http://h/dir/", 1);
    // The Path is swapped by hand for its index form; the referrer is still named by the directory
    // URL, and relative names still resolve in /dir/.
    free(parent->Path);
    parent->Path = strdup("/dir/index.html");
    u = AllocURL("x.html", parent);
    EXPECT_STREQ(u->Referrer, "http://h/dir/");
    EXPECT_STREQ(u->Path, "/dir/x.html");
    FreeURL(u);
    Html = nullptr;
    FreeURL(parent);
}

TEST_F(UrlTest, MailtoAndScriptEntities)
{
    URL *parent = AllocURL("http://h/a.html", nullptr);
    Html = parent;
    // A mailto: reference has no host, keeps the address as its Path and appends that address as
    // one line of the mailto log.
    URL *u = AllocURL("mailto:x@y", parent);
    EXPECT_EQ(u->Host, nullptr);
    EXPECT_STREQ(u->Path, "x@y");
    EXPECT_EQ(Expand(u), "mailto:x@y");
    EXPECT_TRUE(NoServerService(u));
    FreeURL(u);

    // Typed as a starting URL it still has no server.
    u = AllocURL("MAILTO:a@b", nullptr);
    EXPECT_EQ(u->Host, nullptr);
    EXPECT_EQ(Expand(u), "mailto:a@b");  // services are shared, first form wins
    FreeURL(u);

    // An empty address still writes an empty line to the mailto log, plus a warning in the local
    // log, so the log ends up holding x@y, a@b and a blank line.
    u = AllocURL("mailto:", parent);
    EXPECT_EQ(Expand(u), "mailto:");
    FreeURL(u);
    fflush(LOGFILES[LOG_MAILTO]);
    EXPECT_EQ(ReadFile(mailtoLog), "x@y\na@b\n\n");
    EXPECT_EQ(LocalLog(), "<br><font color=RED>Invalid \"mailto:\" reference.</font>\n");

    // A javascript: reference also makes a record without a host.
    u = AllocURL("javascript:go()", parent);
    EXPECT_EQ(u->Host, nullptr);
    EXPECT_EQ(Expand(u), "javascript:go()");
    FreeURL(u);

    // A script entity is kept verbatim as the Path, and with URL_SCRIPT set the expansion returns
    // it unchanged.
    u = AllocURL("&{ref};", parent);
    EXPECT_STREQ(u->Path, "&{ref};");
    u->Flags |= URL_SCRIPT;
    EXPECT_EQ(Expand(u), "&{ref};");
    FreeURL(u);
    Html = nullptr;
    FreeURL(parent);
}

TEST_F(UrlTest, HostileHostsStayInTheMirror)
{
    Dstrcpy(STR_LOCALPATH, "/mirror");
    // Hosts made of dots, '..' steps past the root and a scheme-less ..:80 must all end as names
    // inside /mirror/ with no /../ or /./ segment, and '..' is never kept as the host.
    const char *refs[] = {"http://../etc/passwd", "http://./x", "http://.../x",
                          "http://h/../../etc/passwd", "//../x", "..:80/x"};
    for (const char *r : refs) {
        URL *u = AllocURL(r, nullptr);
        ASSERT_NE(u, nullptr) << r;
        std::string local = u->LocalName;
        EXPECT_EQ(local.rfind("/mirror/", 0), 0u) << r << " -> " << local;
        EXPECT_EQ(local.find("/../"), std::string::npos) << r << " -> " << local;
        EXPECT_EQ(local.find("/./"), std::string::npos) << r << " -> " << local;
        EXPECT_STRNE(u->Host, "..") << r;
        FreeURL(u);
    }
    // A '..' host is renamed localhost.
    URL *u = AllocURL("http://../x", nullptr);
    EXPECT_STREQ(u->Host, "localhost");
    FreeURL(u);
}

TEST_F(UrlTest, RefillReplacesEverything)
{
    URL *u = AllocURL("http://h/a", nullptr);
    u->Flags |= URL_UPDATE;
    u->Status = 200;
    // FillURL reuses the record for a new reference: the status goes back to 400, the update flag
    // is cleared and the names are rebuilt.
    FillURL(u, "http://k:81/b/", nullptr);
    EXPECT_EQ(Expand(u), "http://k:81/b/");
    EXPECT_EQ(u->Status, 400);
    EXPECT_FALSE(u->Flags & URL_UPDATE);
    EXPECT_STREQ(u->LocalName, "k_81/b/index.html");
    FreeURL(u);
    // FreeURL accepts null, and ExpandURL returns nullptr for it.
    FreeURL(nullptr);
    EXPECT_EQ(ExpandURL(nullptr, 22), nullptr);
}

}  // namespace
