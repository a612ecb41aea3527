// Server resolution, with a resolver of the test's own: no name leaves the
// machine.
#include "net_fixture.h"

#include <arpa/inet.h>
#include <set>

// Stands in for the system resolver in this test program.
static std::vector<std::string> Lookups;

// Records each name asked for, with null as "", in Lookups so tests can count lookups. Known names
// get one IPv4 loopback address; any other name gets an empty list.
std::vector<NetAddress> NetResolve(const char *name)
{
    Lookups.push_back(name ? name : "");
    // Every known name, the dotted address among them, maps to 127.0.0.1.
    static const std::map<std::string, const char *> known = {
        {"localhost", "127.0.0.1"}, {"alias.test", "127.0.0.1"},
        {"www.shorty.com", "127.0.0.1"}, {"other.test", "127.0.0.1"},
        {"files.test", "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"}};
    std::vector<NetAddress> found;
    // A name with an IPv6 address where nothing listens, before the one
    // where the scripted server does.
    if (std::string(name ? name : "") == "both.test") {
        // For both.test an IPv6 "::1" entry with the sockaddr_in6 length comes first. The name is
        // then switched to "localhost" so the loopback IPv4 entry follows it.
        NetAddress a{};
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&a.sa);
        in6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, "::1", &in6->sin6_addr);
        a.len = sizeof *in6;
        found.push_back(a);
        name = "localhost";
    }
    auto it = known.find(name ? name : "");
    // A name outside the table returns found, which is empty for every name other than both.test.
    if (it == known.end())
        return found;
    NetAddress a{};
    auto *in = reinterpret_cast<sockaddr_in *>(&a.sa);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = inet_addr(it->second);
    a.len = sizeof *in;
    found.push_back(a);
    return found;
}

namespace {

// Every resolved name is this machine; the scripted server answers the
// robots.txt requests a new server brings.
class ServerTest : public NetTest {
protected:
    ScriptServer server;
    std::string port;

    // Turns lookups on, clears Lookups and starts the scripted server before any URL is made,
    // since making a new server's URL fetches robots.txt.
    void SetUp() override
    {
        NetTest::SetUp();
        Settings.DNSLookup = 1;
        Lookups.clear();
        // The script answers GET /robots.txt with the "none" reply, a 404 with no body.
        ASSERT_TRUE(server.Start(dir, "GET /robots.txt none\n", {{"none", "HTTP/1.0 404 Not Found\r\n\r\n"}}));
        port = std::to_string(server.port);
    }

    URL *Alloc(const std::string &scheme, const std::string &host, const std::string &path)
    {
        // Every URL carries the scripted server's port, so each connection reaches it through the
        // loopback address.
        return AllocURL((scheme + "://" + host + ":" + port + path).c_str(), nullptr);
    }

    std::string Robots(const std::string &hostKey)
    {
        // The exact bytes expected for a robots.txt request under the given host key.
        return "GET /robots.txt HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Ravelstan/3.500 for Solaris\r\n"
               "Host: " + hostKey + ":" + port + "\r\nFrom: tester@example.org\r\n\r\n";
    }

    // The status that MAP_SERVER holds for host, such as SERVER_OK or SERVER_UNRESOLVED.
    int Status(const char *host) { return FindName(MAP_SERVER, host, 1, -1); }
};

TEST_F(ServerTest, NamesAliasesAndAddresses)
{
    URL *a = Alloc("http", "LOCALHOST", "/");
    // The host is stored in lower case.
    EXPECT_STREQ(a->Host, "localhost");
    EXPECT_STREQ(a->HostKey, "localhost");
    EXPECT_TRUE(a->Flags & URL_NEWSERVER);
    // The local name joins host and port, and "/" becomes the index file.
    EXPECT_EQ(a->LocalName, "/mirror/localhost_" + port + "/index.html");
    EXPECT_STREQ(FindNameString(MAP_SERVER, "127.0.0.1"), "localhost");
    EXPECT_STREQ(NetAddressText(), "127.0.0.1");

    // Another name of the same address is an alias.
    URL *b = Alloc("http", "alias.test", "/x");
    // EXPECT_EQ compares pointers here: the alias shares the first server's Host string.
    EXPECT_EQ(b->Host, a->Host);
    EXPECT_STREQ(b->HostKey, "alias.test");
    EXPECT_FALSE(b->Flags & URL_NEWSERVER);
    EXPECT_EQ(b->LocalName, "/mirror/localhost_" + port + "/x");

    // The bare address is filed under the server's name.
    URL *c = Alloc("http", "127.0.0.1", "/y");
    EXPECT_EQ(c->Host, a->Host);
    EXPECT_STREQ(c->HostKey, "127.0.0.1");
    // ExpandURL writes the URL with the server's name, not with the address the URL was given.
    EXPECT_EQ(ExpandURL(c, 22), "http://localhost:" + port + "/y");

    // Met again: no lookups.
    size_t before = Lookups.size();
    URL *d = Alloc("http", "alias.test", "/z");
    EXPECT_EQ(d->Host, a->Host);
    EXPECT_EQ(Lookups.size(), before);
    // The robots rules were fetched once, for the first name.
    ASSERT_EQ(server.Requests(), 1);
    EXPECT_EQ(server.Request(1), Robots("localhost"));
    for (URL *u : {a, b, c, d})
        FreeURL(u);
}

TEST_F(ServerTest, ShortNamesAreTriedWithWwwAndCom)
{
    URL *u = Alloc("http", "shorty", "/p");
    EXPECT_STREQ(u->Host, "www.shorty.com");
    EXPECT_EQ(u->LocalName, "/mirror/www.shorty.com_" + port + "/p");
    ASSERT_EQ(server.Requests(), 1);
    EXPECT_EQ(server.Request(1), Robots("www.shorty.com"));
    EXPECT_EQ(Logged(), "<br><B>Unable to resolve host: shorty.  Trying: www.shorty.com</B>\n");
    FreeURL(u);

    // Neither form resolves.
    u = AllocURL("http://nowhere/p", nullptr);
    EXPECT_STREQ(u->Host, "www.nowhere.com");
    // When both forms fail, the www form is kept as the host and marked unresolved, and Connect
    // gives -1.
    EXPECT_EQ(Status(u->Host), SERVER_UNRESOLVED);
    EXPECT_EQ(Logged(), "<br><B>Unable to resolve host: shorty.  Trying: www.shorty.com</B>\n"
                        "<br><B>Unable to resolve host: nowhere.  Trying: www.nowhere.com</B>\n"
                        "<br><B>Unable to resolve host: www.nowhere.com</B>\n");
    EXPECT_EQ(Connect(u), -1);
    FreeURL(u);
}

TEST_F(ServerTest, UnresolvableNameIsReportedOnce)
{
    URL *u = AllocURL("http://bad.example/a", nullptr);
    EXPECT_STREQ(u->Host, "bad.example");
    EXPECT_EQ(Status("bad.example"), SERVER_UNRESOLVED);
    // With no address, NetAddressText shows the name itself.
    EXPECT_STREQ(NetAddressText(), "bad.example");
    size_t before = Lookups.size();
    URL *v = AllocURL("http://bad.example/b", nullptr);
    EXPECT_EQ(Lookups.size(), before);
    // Each Connect to an unresolved host logs "Previously unresolved" and does no new lookup.
    EXPECT_EQ(Connect(v), -1);
    EXPECT_EQ(Connect(v), -1);
    EXPECT_EQ(Lookups.size(), before);
    EXPECT_EQ(Logged(), "<br><B>Unable to resolve host: bad.example</B>\n"
                        "<br><B>Previously unresolved host: bad.example</B>\n"
                        "<br><B>Previously unresolved host: bad.example</B>\n");
    FreeURL(u);
    FreeURL(v);
}

TEST_F(ServerTest, LookupsSwitchedOff)
{
    Settings.DNSLookup = 0;
    // With lookups off the host keeps its case, and no address entry is made.
    URL *u = AllocURL("http://Other.Test/", nullptr);
    EXPECT_TRUE(Lookups.empty());
    EXPECT_STREQ(u->Host, "Other.Test");
    EXPECT_TRUE(u->Flags & URL_NEWSERVER);
    EXPECT_EQ(FindNameString(MAP_SERVER, "127.0.0.1"), nullptr);
    EXPECT_EQ(server.Requests(), 0);
    FreeURL(u);
}

TEST_F(ServerTest, OtherServicesAreCheckedAgainForHttp)
{
    // An ftp: URL does no lookup and is marked SERVER_NOTHANDLED. The later http: meeting does the
    // lookup and fetches robots.txt.
    URL *f = Alloc("ftp", "files.test", "/pub/");
    EXPECT_TRUE(Lookups.empty());
    EXPECT_EQ(Status("files.test"), SERVER_NOTHANDLED);
    URL *h = Alloc("http", "files.test", "/");
    EXPECT_EQ(Lookups.size(), 1u);
    EXPECT_EQ(Status("files.test"), SERVER_OK);
    EXPECT_STREQ(FindNameString(MAP_SERVER, "127.0.0.1"), "files.test");
    EXPECT_EQ(server.Requests(), 1);  // robots.txt, once met through http:
    FreeURL(f);
    FreeURL(h);

    // A name that failed after an ftp: meeting stays unresolved.
    f = AllocURL("ftp://lost.test/", nullptr);
    h = AllocURL("http://lost.test/", nullptr);
    EXPECT_EQ(Status("lost.test"), SERVER_UNRESOLVED);
    FreeURL(f);
    FreeURL(h);
}

TEST_F(ServerTest, AddressesAreTriedInOrder)
{
    URL *u = Alloc("http", "both.test", "/");
    EXPECT_STREQ(NetAddressText(), "::1");
    EXPECT_EQ(server.Requests(), 1);  // robots.txt, on the second address
    EXPECT_GE(Connect(u), 0);
    EXPECT_EQ(Logged(), "");
    FreeURL(u);
}

TEST_F(ServerTest, HostsTheCrawlWillNotFetchAreNotLookedUp)
{
    // With the crawl held to localhost on port 80, other.test is outside it and is deferred
    // without a lookup.
    Dstrcpy(STR_HOSTINEFFECT, "localhost");
    Settings.RestrictPort = 80;
    URL *u = Alloc("http", "other.test", "/");
    EXPECT_TRUE(Lookups.empty());
    EXPECT_EQ(Status("other.test"), SERVER_DEFERRED);
    EXPECT_EQ(server.Requests(), 0);
    FreeURL(u);

    // Looked up, and its rules read, once a URL on it is wanted.
    Dstrcpy(STR_HOSTINEFFECT, "none");
    u = Alloc("http", "other.test", "/a");
    EXPECT_EQ(Lookups, std::vector<std::string>{"other.test"});
    EXPECT_EQ(Status("other.test"), SERVER_OK);
    EXPECT_EQ(server.Requests(), 1);
    FreeURL(u);
    Dstrclr(STR_HOSTINEFFECT);
}

TEST_F(ServerTest, ProxyResolvesNames)
{
    // Under the proxy, far.away is marked SERVER_OK with no log line, although the test resolver
    // does not know it.
    ProxyType = 1;
    URL *u = AllocURL("http://far.away/", nullptr);
    EXPECT_EQ(Status("far.away"), SERVER_OK);
    EXPECT_EQ(Logged(), "");
    FreeURL(u);
    ProxyInit();
}

}  // namespace
