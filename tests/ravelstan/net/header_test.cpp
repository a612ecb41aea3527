// Response headers read from the response file.
#include "net_fixture.h"

#include <climits>

namespace {

// Each test fills a record's response file through WithResponse. ReadHeader parses it from the
// start and leaves the stream at the body.
class HeaderTest : public NetTest {};

TEST_F(HeaderTest, StatusTypeServerAndDate)
{
    URL *u = WithResponse("http://h/a.html",
                          "HTTP/1.0 200 OK\r\n"
                          "Server: Test/1.0 (Unix)\r\n"
                          "Content-Type: text/html\r\n"
                          "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                          "\r\n"
                          "<html></html>\n");
    // A host the names table has not seen yet is flagged URL_NEWSERVER. ReadHeader writes its
    // Server line to the server log and clears the flag.
    ASSERT_TRUE(u->Flags & URL_NEWSERVER);
    EXPECT_EQ(ReadHeader(u, 0), 200);
    EXPECT_EQ(u->Status, 200);
    EXPECT_STREQ(u->ContentType, "text/html");
    EXPECT_STREQ(u->ServerType, "Test/1.0 (Unix)");
    EXPECT_EQ(u->ModTime, 784111777);
    EXPECT_EQ(u->Size, INT_MAX);  // no size was known
    EXPECT_FALSE(u->Flags & URL_NEWSERVER);
    EXPECT_EQ(Rest(u->Stream), "<html></html>\n");
    // The server log line is the host, two blanks, and the header as received.
    EXPECT_EQ(Logged(LOG_SERVER), "h  Server: Test/1.0 (Unix)\n");

    // Interned: a second record shares the texts.
    URL *v = WithResponse("http://h/b.html", "HTTP/1.0 200 OK\nContent-type: TEXT/HTML\nServer: Test/1.0 (Unix)\n\n");
    // v's header uses bare line feeds, a lower-case key and an upper-case type, yet v gets the
    // very pointer u got. So matching and interning both ignore case, and a Size set beforehand
    // survives flag 1.
    v->Size = 12;
    ReadHeader(v, 1);
    EXPECT_EQ(v->ContentType, u->ContentType);
    EXPECT_EQ(v->ServerType, u->ServerType);
    EXPECT_EQ(v->Size, 12);
    // Host h is no longer new, so no second server line is logged.
    EXPECT_EQ(Logged(LOG_SERVER), "h  Server: Test/1.0 (Unix)\n");
    FreeURL(u);
    FreeURL(v);
}

TEST_F(HeaderTest, NewServerWithoutServerLine)
{
    URL *u = WithResponse("http://quiet/", "HTTP/1.0 404 Not Found\r\n\r\n");
    EXPECT_EQ(ReadHeader(u, 0), 404);
    // With a 404 and no Server line, the size ends at -1, and the new host still gets a log line
    // saying nothing was provided.
    EXPECT_EQ(u->Size, -1);
    EXPECT_EQ(Logged(LOG_SERVER), "quiet  no information provided\n");
    FreeURL(u);
}

TEST_F(HeaderTest, ValuesWithoutBlank)
{
    URL *u = WithResponse("http://h/", "HTTP/1.0 200 OK\nContent-Type:text/plain\nServer:Tiny\n\n");
    ReadHeader(u, 0);
    EXPECT_STREQ(u->ContentType, "text/plain");
    EXPECT_STREQ(u->ServerType, "Tiny");
    FreeURL(u);
}

TEST_F(HeaderTest, ShortLineEndsTheHeader)
{
    // The line "ab \t" is taken as the end of the header, so the Content-Type line after it stays
    // unread in the stream.
    URL *u = WithResponse("http://h/", "HTTP/1.0 200 OK\r\nab \t\r\nContent-Type: text/plain\r\n\r\n");
    EXPECT_EQ(ReadHeader(u, 0), 200);
    EXPECT_EQ(u->ContentType, nullptr);
    EXPECT_EQ(Rest(u->Stream), "Content-Type: text/plain\r\n\r\n");
    FreeURL(u);
}

TEST_F(HeaderTest, BodyShorterThanAnnounced)
{
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n";
    Dstrcpy(25, "GET /a.html HTTP/1.0\r\n\r\n");
    URL *u = WithResponse("http://h/a.html", head + "only this");
    // head is 17+21+2 = 40 bytes, so a Size of 49 leaves 9 body bytes against the 100 announced,
    // and ReadHeader with flag 1 logs the cut.
    u->Size = (int32_t)(head.size() + 9);
    EXPECT_EQ(ReadHeader(u, 1), 200);
    EXPECT_NE(Logged().find("<br><font color=red>*** Transfer cut short: 9 of 100 bytes.</font>\n"),
              std::string::npos);
    EXPECT_EQ(Rest(u->Stream), "only this");
    FreeURL(u);

    // The whole body, a header-only request and a header-only check say nothing.
    std::string before = Logged();
    u = WithResponse("http://h/b.html", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    // "Content-Length: 3" is two bytes shorter than the line with 100, so a Size of 41 is this
    // file's length: 3 body bytes, as announced.
    u->Size = (int32_t)(head.size() - 2 + 3);
    ReadHeader(u, 1);
    FreeURL(u);
    // A HEAD request text with an empty body, and then the same empty body read with flag 0, must
    // add nothing to the local log.
    Dstrcpy(25, "HEAD /c.html HTTP/1.0\r\n\r\n");
    u = WithResponse("http://h/c.html", head);
    u->Size = (int32_t)head.size();
    ReadHeader(u, 1);
    FreeURL(u);
    Dstrcpy(25, "GET /c.html HTTP/1.0\r\n\r\n");
    u = WithResponse("http://h/c.html", head);
    u->Size = (int32_t)head.size();
    ReadHeader(u, 0);
    FreeURL(u);
    EXPECT_EQ(Logged(), before);
}

TEST_F(HeaderTest, NoStatusLine)
{
    // A first line that is not a status line, a status that is not a number, and an empty response
    // all give 404.
    URL *u = WithResponse("http://h/", "garbage here\r\nContent-Type: text/html\r\n\r\nbody");
    EXPECT_EQ(ReadHeader(u, 0), 404);
    FreeURL(u);
    u = WithResponse("http://h/", "HTTP/1.0 abc\r\n\r\n");
    EXPECT_EQ(ReadHeader(u, 0), 404);
    FreeURL(u);
    u = WithResponse("http://h/", "");
    EXPECT_EQ(ReadHeader(u, 0), 404);
    FreeURL(u);
    // Cut off inside the header.
    u = WithResponse("http://h/", "HTTP/1.0 301 Moved\r\nLocation: http://h/ne");
    // A 301 cut off inside its Location line, with no line end, still comes back as 200.
    EXPECT_EQ(ReadHeader(u, 0), 200);
    FreeURL(u);
}

TEST_F(HeaderTest, LineLongerThanTheBufferIsReadInPieces)
{
    // A fresh string holds 63 characters: the tail of this line is a piece
    // of two characters, which must neither end the header nor act.
    Dstrfree(STR_LINE);
    // "X-Long: " plus 55 letters fills exactly 63 characters, so the next piece begins with
    // "Location:". That piece must not be taken as a header line; the empty log shows no
    // redirection was made.
    std::string longLine = "X-Long: " + std::string(55, 'a') + "Location: http://evil/" + "x\r\n";
    // Here 5 plus 58 characters fill the first piece, leaving "x" and the line end as a short
    // piece. Like "ab" above, it would otherwise end the header.
    std::string shortTail = "X-B: " + std::string(58, 'b') + "x\r\n";
    URL *u = WithResponse("http://h/", "HTTP/1.0 302 Found\r\n" + longLine + shortTail +
                                           "Content-Type: text/plain\r\n\r\nbody");
    EXPECT_EQ(ReadHeader(u, 0), 302);
    EXPECT_STREQ(u->ContentType, "text/plain");
    EXPECT_EQ(Rest(u->Stream), "body");
    EXPECT_EQ(Logged(), "");
    FreeURL(u);

    // And far longer than the usual 8192 bytes.
    Dstrsize(STR_LINE, 8192);
    std::string huge = "Set-Cookie: " + std::string(100000, 'c') + "\r\n";
    u = WithResponse("http://h/", "HTTP/1.0 200 OK\r\n" + huge + huge + "Content-Type: image/gif\r\n\r\n");
    EXPECT_EQ(ReadHeader(u, 0), 200);
    EXPECT_STREQ(u->ContentType, "image/gif");
    FreeURL(u);
}

TEST_F(HeaderTest, BinaryGarbage)
{
    std::string junk;
    unsigned x = 12345;
    // A fixed-seed linear congruential generator gives the same 70000 bytes on every run.
    for (int i = 0; i < 70000; i++) {
        x = x * 1103515245u + 12345u;
        junk += (char)(x >> 16);
    }
    URL *u = WithResponse("http://h/", junk);
    int st = ReadHeader(u, 0);
    EXPECT_TRUE(st == 404 || st > 0 || st <= 0);  // anything, as long as nothing breaks
    FreeURL(u);
    // The NUL inside the value cuts it short, so the type reads "te" while the status is still
    // read.
    static const char nul[] = "HTTP/1.0 200 OK\r\nContent-Type: te\0xt\r\n\r\n";
    u = WithResponse("http://h/", std::string(nul, sizeof nul - 1));
    EXPECT_EQ(ReadHeader(u, 0), 200);
    EXPECT_STREQ(u->ContentType, "te");
    FreeURL(u);
}

static bool EndsWith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The URLs queued behind the document at the hypertext head, which are then
// freed; the document leaves the queue to the caller.
static std::string QueuedBehind(URL *doc)
{
    std::string urls;
    // Html is pointed at the entries after doc, and doc is unlinked from them. RemoveURL(1) then
    // frees them one at a time from the queue head until Html is null.
    Html = doc->Next;
    doc->Next = nullptr;
    while (Html) {
        urls += std::string(urls.empty() ? "" : " ") + ExpandURL(Html, 60);
        RemoveURL(1);
    }
    return urls;
}

TEST_F(HeaderTest, Redirections)
{
    Settings.RestrictDepth = 0;  // the targets are links one level down
    URL *u = WithResponse("http://h/old", "HTTP/1.0 301 Moved\r\nLocation:   http://h/new  \r\n\r\n");
    Html = u;  // the document being read heads the hypertext queue
    // A 301 with a Location is followed. The URL, trimmed of the blanks around it, is queued
    // behind the document, and the status comes back as 200.
    EXPECT_EQ(ReadHeader(u, 0), 200);
    // The queue logs the new location first; the move line ends the entry.
    EXPECT_TRUE(EndsWith(Logged(), "<BR><font color=RED>Document moved perminately to:</font> "
                                   "<a href=\"http://h/new\">http://h/new</a><BR>\n"));
    EXPECT_EQ(QueuedBehind(u), "http://h/new");
    FreeURL(u);

    // Reopening the local log with "w" empties it before the 302 case.
    LogOpen(LOG_LOCAL, (dir + "/local.html").c_str(), "w");
    u = WithResponse("http://h/old", "HTTP/1.0 302 Found\r\nLocation:http://h/tmp\r\n\r\n");
    Html = u;
    EXPECT_EQ(ReadHeader(u, 0), 200);
    EXPECT_TRUE(EndsWith(Logged(), "<BR><font color=RED>Document moved to:</font> "
                                   "<a href=\"http://h/tmp\">http://h/tmp</a><BR>\n"));
    EXPECT_EQ(QueuedBehind(u), "http://h/tmp");
    FreeURL(u);

    // Not followed: another status, robots.txt, or redirection switched off.
    LogOpen(LOG_LOCAL, (dir + "/local.html").c_str(), "w");
    u = WithResponse("http://h/x", "HTTP/1.0 200 OK\r\nLocation: http://h/y\r\n\r\n");
    Html = u;
    EXPECT_EQ(ReadHeader(u, 0), 200);
    EXPECT_EQ(QueuedBehind(u), "");
    FreeURL(u);
    // For robots.txt the 301 is returned as it stands, and nothing is queued.
    u = WithResponse("http://h/robots.txt", "HTTP/1.0 301 Moved\r\nLocation: http://h/r\r\n\r\n");
    Html = u;
    EXPECT_EQ(ReadHeader(u, 0), 301);
    EXPECT_EQ(QueuedBehind(u), "");
    FreeURL(u);
    u = WithResponse("http://h/x", "HTTP/1.0 302 Found\r\nLocation: http://h/y\r\n\r\n");
    // URL_NOREDIRECT on the record keeps the 302 as it is.
    u->Flags |= URL_NOREDIRECT;
    Html = u;
    EXPECT_EQ(ReadHeader(u, 0), 302);
    EXPECT_EQ(QueuedBehind(u), "");
    FreeURL(u);
    EXPECT_EQ(Logged(), "");
}

TEST_F(HeaderTest, ChallengesWithoutCredentials)
{
    URL *u = WithResponse("http://h/p", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Secret\"\r\n\r\n");
    // A 401 or 407 carrying a Basic challenge gives -401 here; the scheme name matches in either
    // letter case.
    EXPECT_EQ(ReadHeader(u, 0), -401);
    FreeURL(u);
    u = WithResponse("http://h/p", "HTTP/1.0 407 Proxy\r\nProxy-Authenticate: basic realm=\"P\"\r\n\r\n");
    EXPECT_EQ(ReadHeader(u, 0), -401);
    FreeURL(u);
    // A challenge on another status asks nothing.
    u = WithResponse("http://h/p", "HTTP/1.0 200 OK\r\nWWW-Authenticate: Basic realm=\"Secret\"\r\n\r\n");
    EXPECT_EQ(ReadHeader(u, 0), 200);
    FreeURL(u);
}

}  // namespace
