// Requests against the scripted server on 127.0.0.1: the exact bytes sent,
// and what is made of the answers, broken ones too.
#include "net_fixture.h"

#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace {

// A complete response whose Last-Modified is 784111777 and whose body follows the blank line.
const char kOk[] =
    "HTTP/1.0 200 OK\r\n"
    "Server: Scripted/1.0\r\n"
    "Content-Type: text/html\r\n"
    "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
    "\r\n"
    "<html>hello</html>\n";

class HttpTest : public NetTest {
protected:
    // Started in each test's scratch folder. Each route line gives a method, a path, the name of a
    // response text, and optional settings.
    ScriptServer server;

    void Serve(const std::string &routes, const std::map<std::string, std::string> &files)
    {
        ASSERT_TRUE(server.Start(dir, routes, files)) << "scripted server did not start";
    }
};

TEST_F(HttpTest, GetExactRequestAndResponse)
{
    Serve("GET /a.html ok\n", {{"ok", kOk}});
    URL *u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    std::string expect = PlainGet("GET", "/a.html", server.port);
    // SendCommand returns the number of bytes sent, which equals the request text. By the time it
    // returns, the socket is closed and the whole response, strlen(kOk) bytes, sits in u->Stream.
    EXPECT_EQ(SendCommand(u, "GET"), (int)expect.size());
    EXPECT_EQ(u->Socket, -1);
    EXPECT_EQ(u->Size, (int)strlen(kOk));
    ASSERT_EQ(server.Requests(), 1);
    EXPECT_EQ(server.Request(1), expect);

    EXPECT_EQ(ReadHeader(u, 0), 200);
    EXPECT_STREQ(u->ContentType, "text/html");
    EXPECT_STREQ(u->ServerType, "Scripted/1.0");
    EXPECT_EQ(u->ModTime, 784111777);
    EXPECT_EQ(Rest(u->Stream), "<html>hello</html>\n");
    // The server log names the host by the scripted server's numeric address.
    EXPECT_EQ(Logged(LOG_SERVER), "127.0.0.1  Server: Scripted/1.0\n");
    LastRequestEnd = 0;
    FreeURL(u);

    // The same server again: no second server-file line.
    u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    // The host is now known, so the new record is not flagged and no second server-log line
    // appears.
    EXPECT_FALSE(u->Flags & URL_NEWSERVER);
    SendCommand(u, "GET");
    ReadHeader(u, 0);
    EXPECT_EQ(Logged(LOG_SERVER), "127.0.0.1  Server: Scripted/1.0\n");
    FreeURL(u);
}

TEST_F(HttpTest, SpoofedAgent)
{
    Serve("GET /a.html ok\n", {{"ok", kOk}});
    Dstrcpy(STR_AGENT, "Mozilla/2.0 (compatible)");
    URL *u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    ASSERT_NE(SendCommand(u, "GET"), -1);
    // The header order is fixed: Accept, User-Agent, Host, From. The agent is sent exactly as
    // stored in STR_AGENT.
    EXPECT_EQ(server.Request(1),
              "GET /a.html HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Mozilla/2.0 (compatible)\r\n"
              "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\nFrom: tester@example.org\r\n\r\n");
    FreeURL(u);
}

TEST_F(HttpTest, RefererForALink)
{
    Serve("GET /dir/page.html ok\n", {{"ok", kOk}});
    URL *parent = AllocURL(server.Url("/dir/").c_str(), nullptr);
    Html = parent;
    std::string parentUrl = server.Url("/dir/");
    // With the parent at the head of the hypertext queue and entered as retrieved, the relative
    // link resolves against /dir/. Its request carries a Referer line between User-Agent and Host.
    InsertName(MAP_RETRIEVED, parentUrl.c_str(), parentUrl.c_str(), 1);
    URL *u = AllocURL("page.html", parent);
    ASSERT_NE(SendCommand(u, "GET"), -1);
    EXPECT_EQ(server.Request(1),
              "GET /dir/page.html HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Ravelstan/3.500 for Solaris\r\n"
              "Referer: " + parentUrl + "\r\n"
              "Host: 127.0.0.1:" + std::to_string(server.port) + "\r\nFrom: tester@example.org\r\n\r\n");
    FreeURL(u);
    Html = nullptr;
    FreeURL(parent);
}

TEST_F(HttpTest, LocalCopyAsksIfModified)
{
    Serve("GET /a.html nm\n", {{"nm", "HTTP/1.0 304 Not Modified\r\n\r\n"}});
    URL *u = AllocURL(server.Url("/a.html").c_str(), nullptr);
    time_t file = 784111777;
    struct tm g;
    gmtime_r(&file, &g);
    // mktime of the UTC fields shifts the time by the local offset, the same shift ComputeTimeZone
    // measures. So the If-Modified-Since line still prints 08:49:37 GMT in any zone.
    u->LocalTime = mktime(&g);
    // URL_UPDATE together with LocalTime makes the request conditional.
    u->Flags |= URL_UPDATE;
    ASSERT_NE(SendCommand(u, "GET"), -1);
    EXPECT_EQ(server.Request(1), PlainGet("GET", "/a.html", server.port,
                                          "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"));
    EXPECT_EQ(ReadHeader(u, 0), 304);
    FreeURL(u);
}

TEST_F(HttpTest, HeadThenGetAfter501)
{
    std::string body;
    // About 2000 lines of some 36 bytes each make roughly 72000 bytes of body.
    for (int i = 0; i < 2000; i++)
        body += "line " + std::to_string(i) + " of a body nobody asked for\n";
    Serve("HEAD /x no\nGET /x big\n",
          {{"no", "HTTP/1.0 501 Not Implemented\r\n\r\n"},
           {"big", "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n" + body}});
    URL *u = AllocURL(server.Url("/x").c_str(), nullptr);
    // The HEAD gets a 501, so GetMeta sends a GET. It keeps the header's type but leaves no open
    // stream.
    EXPECT_EQ(GetMeta(u), 200);
    EXPECT_STREQ(u->ContentType, "image/gif");
    EXPECT_EQ(u->Stream, nullptr);
    ASSERT_EQ(server.Requests(), 2);
    EXPECT_EQ(server.Request(1), PlainGet("HEAD", "/x", server.port));
    EXPECT_EQ(server.Request(2), PlainGet("GET", "/x", server.port));
    // The header-only copy stopped long before the end of the body.
    EXPECT_LT(u->Size, (int)body.size() / 2);
    FreeURL(u);
}

TEST_F(HttpTest, HeaderOnlyCopyEndsAtALineFeed)
{
    // Line feeds all through a body of lines.
    std::string body;
    while (body.size() < 90000)
        body += "an image is no text, but this one has lines\n";
    Serve("HEAD /i.gif img\n", {{"img", "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n" + body}});
    Dstrclr(STR_LOCALPATH);  // a mapping run asks for images with HEAD
    URL *u = AllocURL(server.Url("/i.gif").c_str(), nullptr);
    // With no local path, a .gif asked for with "GET" goes out as HEAD, and the server answers
    // with the whole body anyway.
    ASSERT_NE(SendCommand(u, "GET"), -1);
    EXPECT_EQ(server.Request(1).substr(0, 5), "HEAD ");
    std::string stored = Rest(u->Stream);
    ASSERT_FALSE(stored.empty());
    // The stored copy stops at a line feed well short of the 90000-byte body, and Size counts one
    // byte less than the stored text.
    EXPECT_EQ(stored.back(), '\n');
    EXPECT_LT(stored.size(), 50000u);
    EXPECT_EQ((size_t)u->Size, stored.size() - 1);
    FreeURL(u);
}

TEST_F(HttpTest, RedirectionsAndTheirLogLines)
{
    Serve("GET /old moved\nGET /tmp found\n",
          {{"moved", "HTTP/1.0 301 Moved Permanently\r\nLocation: http://127.0.0.1:@PORT@/new\r\n\r\n"},
           {"found", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:@PORT@/other\r\n\r\n"}});
    Settings.RestrictDepth = 0;  // the targets are links one level down
    std::string base = server.Url("");
    std::string n = base + "/new", o = base + "/other";
    // Each document is read as the head of the hypertext queue; its new
    // location is queued behind it.
    URL *u = AllocURL(server.Url("/old").c_str(), nullptr);
    Html = u;
    ASSERT_NE(SendCommand(u, "GET"), -1);
    EXPECT_EQ(ReadHeader(u, 0), 200);
    ASSERT_NE(u->Next, nullptr);
    EXPECT_EQ(ExpandURL(u->Next, 60), n);
    EXPECT_EQ(u->Next->Next, nullptr);
    // Moving the queued entry to the head and unlinking it lets RemoveURL(1) free it, which leaves
    // the queue empty.
    Html = u->Next;
    u->Next = nullptr;
    FreeURL(u);
    RemoveURL(1);
    EXPECT_EQ(Html, nullptr);

    u = AllocURL(server.Url("/tmp").c_str(), nullptr);
    Html = u;
    ASSERT_NE(SendCommand(u, "GET"), -1);
    EXPECT_EQ(ReadHeader(u, 0), 200);
    ASSERT_NE(u->Next, nullptr);
    EXPECT_EQ(ExpandURL(u->Next, 60), o);
    // This entry is left at the head of the queue; the loop in TearDown removes it.
    Html = u->Next;
    u->Next = nullptr;
    FreeURL(u);

    // The queue logs each new location before its move line.
    std::string log = Logged();
    // Both move lines must be present, in the order the requests were made.
    size_t first = log.find("<BR><font color=RED>Document moved perminately to:</font> <a href=\"" + n + "\">" + n +
                            "</a><BR>\n");
    size_t second = log.find("<BR><font color=RED>Document moved to:</font> <a href=\"" + o + "\">" + o + "</a><BR>\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST_F(HttpTest, LongHeaderLine)
{
    // A 20012-byte header line, far past the 8192-byte line buffer, has to be read in pieces.
    std::string cookie = "Set-Cookie: " + std::string(20000, 'k') + "\r\n";
    Serve("GET /c cookie\n", {{"cookie", "HTTP/1.0 200 OK\r\n" + cookie + "Content-Type: text/plain\r\n\r\nbody"}});
    URL *u = AllocURL(server.Url("/c").c_str(), nullptr);
    ASSERT_NE(SendCommand(u, "GET"), -1);
    EXPECT_EQ(ReadHeader(u, 0), 200);
    EXPECT_STREQ(u->ContentType, "text/plain");
    EXPECT_EQ(Rest(u->Stream), "body");
    FreeURL(u);
}

TEST_F(HttpTest, BrokenResponses)
{
    std::string junk;
    unsigned x = 7;
    for (int i = 0; i < 40000; i++) {
        x = x * 1103515245u + 12345u;
        junk += (char)(x >> 16);
    }
    Serve("GET /nostatus a\nGET /cut b cut=30\nGET /junk c\nGET /empty d\n",
          {{"a", "Content-Type: text/html\r\n\r\n<html>"},
           {"b", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>"},
           {"c", junk},
           {"d", ""}});
    // A status of -1 marks the case whose result goes unchecked, since the random bytes may parse
    // any way.
    struct { const char *path; int status; } cases[] = {
        {"/nostatus", 404}, {"/cut", 200}, {"/junk", -1}, {"/empty", 404}};
    for (auto &c : cases) {
        URL *u = AllocURL(server.Url(c.path).c_str(), nullptr);
        ASSERT_NE(SendCommand(u, "GET"), -1) << c.path;
        int st = ReadHeader(u, 0);
        if (c.status != -1) {
            EXPECT_EQ(st, c.status) << c.path;
        }
        FreeURL(u);
    }
}

TEST_F(HttpTest, SilentServerIsGivenUp)
{
    Serve("GET /s x silent\n", {{"x", kOk}});
    // With a one-second read limit, the silent route makes SendCommand give up.
    NetReadTimeout = 1;
    URL *u = AllocURL(server.Url("/s").c_str(), nullptr);
    // The document fails: nothing of it is read as a response.
    EXPECT_EQ(SendCommand(u, "GET"), -1);
    EXPECT_EQ(u->Stream, nullptr);
    EXPECT_EQ(u->Socket, -1);
    EXPECT_EQ(Logged(), "<br><font color=red>*** Connection timed out.</font>\n");
    FreeURL(u);
}

TEST_F(HttpTest, RefusedConnection)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 gets a free loopback port. Closing the socket afterwards leaves nothing
    // listening, so the connect is refused.
    ASSERT_EQ(bind(s, (sockaddr *)&sa, sizeof sa), 0);
    socklen_t len = sizeof sa;
    getsockname(s, (sockaddr *)&sa, &len);
    int port = ntohs(sa.sin_port);
    close(s);  // nothing listens there now

    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    URL *u = AllocURL(url.c_str(), nullptr);
    EXPECT_EQ(SendCommand(u, "GET"), -1);
    EXPECT_EQ(u->Socket, -1);
    // GetMeta gives 0 on the same failure. Each of the two attempts logs the connect line, which
    // is why it appears twice.
    EXPECT_EQ(GetMeta(u), 0);
    std::string line = "<br><font color=RED>  *** Unable to connect to host: 127.0.0.1 (127.0.0.1) on port " +
                       std::to_string(port) + "</font>\n";
    EXPECT_EQ(Logged(), line + line);
    FreeURL(u);
}

TEST_F(HttpTest, HangingConnectIsBounded)
{
    // A listener whose queue is full drops further connection attempts, so
    // they neither succeed nor fail.
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(ls, (sockaddr *)&sa, sizeof sa), 0);
    // A backlog of 0 lets the queue fill after the first few attempts.
    ASSERT_EQ(listen(ls, 0), 0);
    socklen_t len = sizeof sa;
    getsockname(ls, (sockaddr *)&sa, &len);
    std::vector<int> fillers;
    bool hanging = false;
    // Up to eight non-blocking connects are made until one stays unwritable for 300 ms. If none
    // hangs, the test is skipped.
    for (int i = 0; i < 8 && !hanging; i++) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, (sockaddr *)&sa, sizeof sa);
        fillers.push_back(c);
        pollfd p{c, POLLOUT, 0};
        if (poll(&p, 1, 300) == 0)
            hanging = true;
    }
    if (!hanging) {
        for (int c : fillers)
            close(c);
        close(ls);
        GTEST_SKIP() << "this system does not leave connection attempts hanging";
    }
    // With a one-second connect limit, Connect gives -1 and logs the connect failure followed by
    // the timeout.
    NetConnectTimeout = 1;
    int port = ntohs(sa.sin_port);
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    URL *u = AllocURL(url.c_str(), nullptr);
    EXPECT_EQ(Connect(u), -1);
    EXPECT_EQ(Logged(), "<br><font color=RED>  *** Unable to connect to host: 127.0.0.1 (127.0.0.1) on port " +
                            std::to_string(port) + "</font>\n<br><font color=red>*** Connection timed out.</font>\n");
    FreeURL(u);
    // The filler sockets and the listener are closed only after the check, so the attempt keeps
    // hanging while it runs.
    for (int c : fillers)
        close(c);
    close(ls);
}

TEST_F(HttpTest, PreviouslyUnresolvedHost)
{
    // A host recorded as unresolved in the server table makes SendCommand fail with a log line of
    // its own.
    InsertName(MAP_SERVER, "gone.example", "gone.example", SERVER_UNRESOLVED);
    URL *u = AllocURL("http://gone.example/x", nullptr);
    EXPECT_STREQ(u->Host, "gone.example");
    EXPECT_EQ(SendCommand(u, "GET"), -1);
    EXPECT_EQ(Logged(), "<br><B>Previously unresolved host: gone.example</B>\n");
    FreeURL(u);
}

}  // namespace
