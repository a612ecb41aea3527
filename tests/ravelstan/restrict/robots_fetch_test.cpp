// Fetching robots.txt from the scripted server on the loopback interface.
#include "restrict_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Restriction fixture with a scripted loopback server. Serve starts it from route lines and named
// response bodies, and fails the test if it cannot start.
class RobotsFetch : public RestrictTest {
protected:
    ScriptServer server;

    void Serve(const std::string &routes, const std::map<std::string, std::string> &files)
    {
        ASSERT_TRUE(server.Start(dir, routes, files));
    }

    std::string Port() const { return std::to_string(server.port); }

    // Builds the exact request the fetch should send, byte for byte; tests compare it with what
    // the server recorded.
    std::string Get(const std::string &agent = "Ravelstan/3.500 for Solaris") const
    {
        return "GET /robots.txt HTTP/1.0\r\nAccept: */*\r\nUser-Agent: " + agent +
               "\r\nHost: 127.0.0.1:" + Port() + "\r\nFrom: tester@example.org\r\n\r\n";
    }

    // The server's own record, as server resolution hands it over.
    URL *Server() const { return Make("127.0.0.1", server.port, "/"); }
};

// A general record forbidding /cgi-bin/ and a ravelstan record with two rules. Where the product
// record applies, only its rules are stored.
const char *Robots = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"
                     "User-agent: *\r\nDisallow: /cgi-bin/\r\n\r\n"
                     "User-agent: ravelstan\r\nDisallow: /private/\r\nDisallow: /tmp\r\n";

TEST_F(RobotsFetch, ProductRecordFromTheServer)
{
    Serve("GET /robots.txt robots\n", {{"robots", Robots}});
    // A mapping run (no local directory) still asks with GET, and keeps its
    // empty local directory.
    Dstrclr(STR_LOCALPATH);
    URL *u = Server();
    GetRobots(u);
    FreeURL(u);

    EXPECT_EQ(server.Requests(), 1);
    EXPECT_EQ(server.Request(1), Get());
    EXPECT_STREQ(Dstrval(STR_LOCALPATH), "");
    std::string base = "http://127.0.0.1:" + Port();
    // Only the product record's two rules are stored. Each gets the server's base in front and a
    // trailing star, and is logged as Forbid.
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Type((base + "/private/*").c_str()), RESTRICT_ROBOTS);
    EXPECT_EQ(Type((base + "/tmp*").c_str()), RESTRICT_ROBOTS);
    EXPECT_EQ(Logged(), "<BR>robots.txt restriction: Forbid " + base + "/private/*\n" +
                            "<BR>robots.txt restriction: Forbid " + base + "/tmp*\n");
}

TEST_F(RobotsFetch, GeneralRecordWithExclusionOnAndOff)
{
    const char *body = "HTTP/1.0 200 OK\r\n\r\nUser-agent: *\nDisallow: /cgi-bin/\n";
    Serve("GET /robots.txt robots\n", {{"robots", body}});
    // With exclusion off, the general record stores nothing. The second call fetches the file
    // again, which is why the server sees two requests. With exclusion on, the call stores
    // /cgi-bin/ as a deny rule, logged as Disallow.
    Settings.Exclusion = 0;
    URL *u = Server();
    GetRobots(u);
    EXPECT_EQ(Count(), 0);

    Settings.Exclusion = 1;
    GetRobots(u);
    FreeURL(u);
    EXPECT_EQ(server.Requests(), 2);
    std::string pattern = "http://127.0.0.1:" + Port() + "/cgi-bin/*";
    EXPECT_EQ(Type(pattern.c_str()), RESTRICT_DENY);
    EXPECT_EQ(Logged(), "<BR>robots.txt restriction: Disallow " + pattern + "\n");
}

TEST_F(RobotsFetch, SpoofedClientOnTheFirstServer)
{
    // The first server is met before the run's restrictions are prepared:
    // the restriction name must already count there.
    Dstrcpy(STR_AGENT, "Mozilla/4.0 (compatible; MSIE 4.01)");
    // The record names "mozilla" in lower case, and the restriction name "Mozilla" still matches
    // it.
    const char *body = "HTTP/1.0 200 OK\r\n\r\nUser-agent: mozilla\nDisallow: /nobrowsers/\n";
    Serve("GET /robots.txt robots\n", {{"robots", body}});
    URL *u = Server();
    GetRobots(u);
    FreeURL(u);
    EXPECT_EQ(server.Request(1), Get("Mozilla/4.0 (compatible; MSIE 4.01)"));
    std::string pattern = "http://127.0.0.1:" + Port() + "/nobrowsers/*";
    EXPECT_EQ(Type(pattern.c_str()), RESTRICT_ROBOTS);

    URL *start = Make("127.0.0.1", server.port, "/");
    Html = start;
    // Preparing the restrictions afterwards keeps "Mozilla" as the restriction name. The log holds
    // one spoofing line followed by the Forbid line.
    InitRestrictions();
    Html = nullptr;
    FreeURL(start);
    EXPECT_STREQ(Dstrval(STR_ROBOTSNAME), "Mozilla");
    EXPECT_EQ(Logged(), "<BR>Spoofing under the client name \"Mozilla/4.0 (compatible; MSIE 4.01)\" "
                        "with restriction name \"Mozilla\"<BR>\n"
                        "<BR>robots.txt restriction: Forbid " + pattern + "\n");
}

TEST_F(RobotsFetch, MissingMovedAndBrokenFiles)
{
    // The four GET requests get these routes in turn: a redirect, the cut route, a 404 and a 401.
    // The 404 and 401 bodies carry rules, but none of them is stored.
    Serve("GET /robots.txt moved\nGET /robots.txt cut cut=30\nGET /robots.txt missing\n"
          "GET /robots.txt denied\n",
          {{"moved", "HTTP/1.0 301 Moved\r\nLocation: http://127.0.0.1/elsewhere\r\n\r\n"},
           {"cut", Robots},
           {"missing", "HTTP/1.0 404 Not Found\r\n\r\nUser-agent: ravelstan\nDisallow: /\n"},
           {"denied", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n"
                      "User-agent: *\nDisallow: /\n"}});
    // Under this agent the only log line is the spoofing message. Four requests and a null Html
    // show that the redirect was not followed.
    Dstrcpy(STR_AGENT, "Other/1.0");
    URL *u = Server();
    for (int i = 0; i < 4; i++)
        GetRobots(u);
    FreeURL(u);
    EXPECT_EQ(server.Requests(), 4);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Html, nullptr);
    EXPECT_EQ(Logged(), "<BR>Spoofing under the client name \"Other/1.0\" with restriction name \"Other\"<BR>\n");
}

TEST_F(RobotsFetch, NoConnection)
{
    // A port nobody listens on: bound, then closed.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, (sockaddr *)&a, sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(s, (sockaddr *)&a, &len);
    close(s);

    URL *u = Make("127.0.0.1", ntohs(a.sin_port), "/");
    GetRobots(u);
    FreeURL(u);
    EXPECT_EQ(Count(), 0);
    std::string log = Logged();
    EXPECT_NE(log.find("  *** Error during connection of robots.txt<br>\n"), std::string::npos) << log;
}

TEST_F(RobotsFetch, FirstMeetingOfAServerFetchesOnce)
{
    Serve("GET /robots.txt robots\n", {{"robots", Robots}});
    // Two URLs on the same server lead to a single robots fetch. The Host header keeps the name as
    // written, localhost, and the rule from that fetch restricts only the /private/ URL.
    Settings.DNSLookup = 1;
    std::string base = "http://localhost:" + Port();
    URL *a = AllocURL((base + "/").c_str(), nullptr);
    URL *b = AllocURL((base + "/private/x.html").c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_EQ(IsRestrictedURL(b), 1);
    EXPECT_EQ(IsRestricted(b), 1);
    EXPECT_EQ(IsRestrictedURL(a), -1);
    FreeURL(a);
    FreeURL(b);
    EXPECT_NE(server.Request(1).find("Host: localhost:" + Port() + "\r\n"), std::string::npos);
}

} // namespace
