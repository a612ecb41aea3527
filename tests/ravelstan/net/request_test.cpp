// The request text, byte for byte.
#include "net_fixture.h"

namespace {

class RequestTest : public NetTest {
protected:
    // Builds the request into string 25 with MakeCommand and returns it. MakeCommand's result, 1
    // when only the header is asked for and 0 otherwise, goes to *headerOnly when given.
    std::string Make(URL *u, const char *method, int *headerOnly = nullptr)
    {
        int h = MakeCommand(u, 25, method);
        if (headerOnly)
            *headerOnly = h;
        return Dstrval(25);
    }
};

TEST_F(RequestTest, PlainGetOnPort8080)
{
    URL *u = AllocURL("http://www.example.org:8080/docs/a.html", nullptr);
    int h = -1;
    EXPECT_EQ(Make(u, "GET", &h),
              "GET /docs/a.html HTTP/1.0\r\n"
              "Accept: */*\r\n"
              "User-Agent: Ravelstan/3.500 for Solaris\r\n"
              "Host: www.example.org:8080\r\n"
              "From: tester@example.org\r\n"
              "\r\n");
    // A plain GET that fetches the body gives 0.
    EXPECT_EQ(h, 0);
    FreeURL(u);

    // Port 80 is not written; the host keeps the form first met.
    u = AllocURL("http://Mixed.Example.net/", nullptr);
    EXPECT_EQ(Make(u, "GET"), "GET / HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Ravelstan/3.500 for Solaris\r\n"
                              "Host: Mixed.Example.net\r\nFrom: tester@example.org\r\n\r\n");
    FreeURL(u);
}

TEST_F(RequestTest, SpoofReferrerCredentials)
{
    // The text of STR_AGENT becomes the User-Agent line as it stands.
    Dstrcpy(STR_AGENT, "Mozilla/2.0 (compatible)");
    URL *u = AllocURL("http://h/x.html", nullptr);
    u->Referrer = "http://h/";
    u->Auth = "dXNlcjpwdw==";
    EXPECT_EQ(Make(u, "GET"),
              "GET /x.html HTTP/1.0\r\n"
              "Accept: */*\r\n"
              "User-Agent: Mozilla/2.0 (compatible)\r\n"
              "Referer: http://h/\r\n"
              "Host: h\r\n"
              "From: tester@example.org\r\n"
              "authorization: Basic dXNlcjpwdw==\r\n"
              "\r\n");
    // With AUTH_DECLINED the authorization line is left out altogether.
    u->Auth = AUTH_DECLINED;
    EXPECT_EQ(Make(u, "GET").find("authorization"), std::string::npos);
    FreeURL(u);
}

TEST_F(RequestTest, HeaderOnlyMethods)
{
    URL *u = AllocURL("http://h/i.gif", nullptr);
    int h;
    EXPECT_EQ(Make(u, "GET", &h).substr(0, 21), "GET /i.gif HTTP/1.0\r\n");
    EXPECT_EQ(h, 0);
    EXPECT_EQ(Make(u, "HEAD", &h).substr(0, 22), "HEAD /i.gif HTTP/1.0\r\n");
    EXPECT_EQ(h, 1);
    // "_HEAD_" still writes a GET request line, yet reports header only.
    EXPECT_EQ(Make(u, "_HEAD_", &h).substr(0, 21), "GET /i.gif HTTP/1.0\r\n");
    EXPECT_EQ(h, 1);
    // URL_CHECKONLY turns a GET into a HEAD.
    u->Flags |= URL_CHECKONLY;
    EXPECT_EQ(Make(u, "GET", &h).substr(0, 22), "HEAD /i.gif HTTP/1.0\r\n");
    EXPECT_EQ(h, 1);
    u->Flags &= ~URL_CHECKONLY;

    // A mapping run (no local directory) fetches only what it scans.
    Dstrclr(STR_LOCALPATH);
    // With STR_LOCALPATH empty, a file URL is asked for with HEAD, while the directory URL "/d/"
    // below still gets GET.
    EXPECT_EQ(Make(u, "GET", &h).substr(0, 22), "HEAD /i.gif HTTP/1.0\r\n");
    EXPECT_EQ(h, 1);
    FreeURL(u);
    u = AllocURL("http://h/d/", nullptr);
    EXPECT_EQ(Make(u, "GET", &h).substr(0, 18), "GET /d/ HTTP/1.0\r\n");
    EXPECT_EQ(h, 0);
    FreeURL(u);
}

TEST_F(RequestTest, IfModifiedSinceInGmt)
{
    // TZ is saved here so the process's zone can be put back once the loop ends.
    const char *saved = getenv("TZ");
    std::string keep = saved ? saved : "";
    for (const char *tz : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "JST-9"}) {
        setenv("TZ", tz, 1);
        // ComputeTimeZone is rerun after each setenv so the library's idea of the zone follows TZ.
        ComputeTimeZone();
        URL *u = AllocURL("http://h/a.html", nullptr);
        // The local copy's time as file naming reads it: GMT fields as local.
        time_t file = 784111777;
        struct tm g;
        gmtime_r(&file, &g);
        // mktime reads the GMT fields as local time, so LocalTime is off by the zone's offset. The
        // expected header is the same in all three zones, so MakeCommand must take that offset
        // back out.
        u->LocalTime = mktime(&g);
        EXPECT_EQ(Make(u, "GET").find("If-Modified-Since"), std::string::npos);  // not an update
        // If-Modified-Since is written only for URLs flagged URL_UPDATE.
        u->Flags |= URL_UPDATE;
        std::string req = Make(u, "GET");
        EXPECT_NE(req.find("From: tester@example.org\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n"),
                  std::string::npos) << tz << "\n" << req;
        FreeURL(u);
    }
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(RequestTest, ThroughAProxy)
{
    // With ProxyType 1 the request line carries the full URL, and the proxy credentials follow it
    // directly.
    ProxyType = 1;
    ProxyPasswd = "cHJveHk6cHc=";
    URL *u = AllocURL("http://h:81/a.html", nullptr);
    EXPECT_EQ(Make(u, "GET"),
              "GET http://h:81/a.html HTTP/1.0\r\n"
              "Proxy-authorization: Basic cHJveHk6cHc=\n"
              "Accept: */*\r\n"
              "User-Agent: Ravelstan/3.500 for Solaris\r\n"
              "Host: h:81\r\n"
              "From: tester@example.org\r\n"
              "\r\n");
    FreeURL(u);
    ProxyInit();
}

TEST_F(RequestTest, LineBreaksInTheTargetAreEscaped)
{
    URL *u = AllocURL("http://h/a", nullptr);
    // Path is freed and replaced with a heap copy, since FreeURL releases it later.
    free(u->Path);
    u->Path = strdup("/a\r\nX-Injected: 1\r\n\r\n");
    u->Referrer = "http://h/\nEvil: 1";
    std::string req = Make(u, "GET");
    // CR, LF and space in the path become %0D, %0A and %20. The first 44 characters end just after
    // " HTTP".
    EXPECT_EQ(req.substr(0, 44), "GET /a%0D%0AX-Injected:%201%0D%0A%0D%0A HTTP");
    // The Referrer is escaped the same way, so its line ends with the only CR LF.
    EXPECT_NE(req.find("Referer: http://h/%0AEvil:%201\r\n"), std::string::npos);
    FreeURL(u);
}

// A space would split the request line into more words than the request
// has: it goes as %20, as a browser sends it.
TEST_F(RequestTest, SpacesInTheTargetAreEscaped)
{
    URL *u = AllocURL("http://h/a b.html?q=x y", nullptr);
    std::string req = Make(u, "GET");
    EXPECT_EQ(req.substr(0, req.find("\r\n")), "GET /a%20b.html?q=x%20y HTTP/1.0");
    FreeURL(u);
}

}  // namespace
