// Image maps: the word helpers, the conversion between the CERN and NCSA
// forms, the processing of retrieved map bodies, the recognition of map
// anchors in a page and the search for the map file behind a map program.
#include "scan_fixture.h"

#include "../net/net_fixture.h"
#include "ravelstan/analysis/imagemap.h"

namespace {

std::string Words(const std::string &line)
{
    std::string out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out += (out.empty() ? "" : "|") + w;
    return out;
}

class MapText : public ::testing::Test {
protected:
    void SetUp() override { DstrInit(); }
    void TearDown() override { DstrClose(); }

    static std::string ToNcsa(const char *line)
    {
        Dstrcpy(50, line);
        return Cern2Ncsa(50);
    }
    static std::string ToCern(const char *line)
    {
        Dstrcpy(50, line);
        return Ncsa2Cern(50);
    }
};

TEST_F(MapText, WordsCountedTakenAndReplaced)
{
    EXPECT_EQ(CountArg(""), 0);
    EXPECT_EQ(CountArg(" \t\r "), 0);
    EXPECT_EQ(CountArg("rect"), 1);
    EXPECT_EQ(CountArg("  rect\t(1,2)  (3,4) /x.html\r"), 4);

    Dstrcpy(50, "  circle\t(10,20)  5 /c.html\r");
    EXPECT_STREQ(GetArg(0, 50, 51), "circle");
    EXPECT_STREQ(GetArg(3, 50, 51), "/c.html");
    EXPECT_STREQ(GetArg(4, 50, 51), "");
    EXPECT_STREQ(GetArg(1, 50, 50), "(10,20)");  // result in its own key

    Dstrcpy(50, "  circle\t(10,20)  5 /c.html\r");
    EXPECT_STREQ(RepArg(2, 50, "a longer text"), "  circle\t(10,20)  a longer text /c.html\r");
    EXPECT_STREQ(RepArg(0, 50, ""), "  \t(10,20)  a longer text /c.html\r");
    EXPECT_STREQ(RepArg(9, 50, "x"), "  \t(10,20)  a longer text /c.html\r");
}

TEST_F(MapText, CernAndCommentLines)
{
    EXPECT_EQ(IsCern("rect (1,2) (3,4) /x"), 1);
    EXPECT_EQ(IsCern("  poly\t (1,2) (3,4) (5,6) /x"), 1);
    EXPECT_EQ(IsCern("rect /x 1,2 3,4"), 0);
    EXPECT_EQ(IsCern("rect(1,2) /x"), 0);  // the first word runs to the space
    EXPECT_EQ(IsCern("default /x"), 0);
    EXPECT_EQ(IsCern("rect"), 0);
    EXPECT_EQ(IsCern(""), 0);

    EXPECT_EQ(IsComment(""), 1);
    EXPECT_EQ(IsComment(" \t\r"), 1);
    EXPECT_EQ(IsComment("# a comment"), 1);
    EXPECT_EQ(IsComment("   #rect (1,2) (3,4) /x"), 1);
    EXPECT_EQ(IsComment("rect /x#frag 1,2 3,4"), 0);
}

TEST_F(MapText, CernBecomesNcsa)
{
    EXPECT_EQ(ToNcsa("rect (1,2) (3,4) /x.html"), "rect  /x.html 1,2   3,4  ");
    EXPECT_EQ(Words(ToNcsa("rect (1,2) (3,4) /x.html")), "rect|/x.html|1,2|3,4");
    // The radius becomes the point below the centre.
    EXPECT_EQ(Words(ToNcsa("circle (10,20) 5 /c.html")), "circle|/c.html|10,20|10,25");
    EXPECT_EQ(Words(ToNcsa("CIRCLE (10,20) -5 /c.html")), "CIRCLE|/c.html|10,20|10,15");
    EXPECT_EQ(Words(ToNcsa("poly (1,2) (3,4) (5,6) (1,2) /p.html")), "poly|/p.html|1,2|3,4|5,6|1,2");
    EXPECT_EQ(Words(ToNcsa("point (7,8) /pt.html")), "point|/pt.html|7,8");
    // Only the coordinates lose parentheses, not the URL.
    EXPECT_EQ(Words(ToNcsa("rect (1,2) (3,4) /a(b).html")), "rect|/a(b).html|1,2|3,4");
    // The line end stays at the end.
    EXPECT_EQ(ToNcsa("rect (1,2) (3,4) /x.html\r"), "rect  /x.html 1,2   3,4  \r");
}

TEST_F(MapText, NcsaBecomesCern)
{
    EXPECT_EQ(ToCern("rect /x.html 1,2 3,4"), "rect  (1,2) (3,4) /x.html");
    EXPECT_EQ(Words(ToCern("circle /c.html 10,20 13,24")), "circle|(10,20)|5|/c.html");
    EXPECT_EQ(Words(ToCern("circle /c.html 10,20 10,20")), "circle|(10,20)|0|/c.html");
    EXPECT_EQ(Words(ToCern("poly /p.html 1,2 3,4 5,6")), "poly|(1,2)|(3,4)|(5,6)|/p.html");
    EXPECT_EQ(Words(ToCern("point /pt.html 7,8")), "point|(7,8)|/pt.html");
    // A carriage return of the line end stays behind the URL.
    EXPECT_EQ(ToCern("rect /x.html 1,2 3,4\r"), "rect  (1,2) (3,4) /x.html\r");
}

TEST_F(MapText, RoundTripsAndDefaults)
{
    for (const char *line : {"rect (1,2) (3,4) /x.html", "circle (10,20) 5 /c.html",
                             "poly (0,0) (9,0) (9,9) /p.html", "point (7,8) /pt.html"}) {
        Dstrcpy(50, line);
        Cern2Ncsa(50);
        Ncsa2Cern(50);
        EXPECT_EQ(Words(Dstrval(50)), Words(line)) << line;
    }
    EXPECT_EQ(ToNcsa("default /d.html"), "default /d.html");
    EXPECT_EQ(ToCern("DEFAULT /d.html"), "DEFAULT /d.html");
    EXPECT_EQ(ToCern("  default\t/d.html"), "  default\t/d.html");
}

TEST_F(MapText, SquareRoot)
{
    EXPECT_DOUBLE_EQ(Sqrt(25.0), 5.0);
    EXPECT_DOUBLE_EQ(Sqrt(-4.0), -2.0);
    EXPECT_EQ(Sqrt(0.0), 0.0);
    EXPECT_NEAR(Sqrt(2.0), 1.41421356237, 1e-10);
    EXPECT_NEAR(Sqrt(0.25), 0.5, 1e-12);
    EXPECT_NEAR(Sqrt(1e-6), 1e-3, 1e-15);
    // Far beyond 2^53, where x + 1 rounds to x.
    EXPECT_NEAR(Sqrt(1e20), 1e10, 1e-2);
    EXPECT_NEAR(Sqrt(8e18), 2828427124.74619, 1e-3);
    EXPECT_NEAR(Sqrt(1e300), 1e150, 1e136);
    EXPECT_NEAR(Sqrt(1e-300), 1e-150, 1e-164);
}

TEST_F(MapText, RadiusIsTheTruncatedDistance)
{
    // Perfect squares come out whole even where the iteration's last bit
    // falls short.
    for (int n : {3, 5, 1163, 1363, 2508, 40000}) {
        std::string line = "circle /c 0,0 0," + std::to_string(n);
        EXPECT_EQ(Words(ToCern(line.c_str())), "circle|(0,0)|" + std::to_string(n) + "|/c") << n;
    }
    EXPECT_EQ(Words(ToCern("circle /c 0,0 1,1")), "circle|(0,0)|1|/c");
    EXPECT_EQ(Words(ToCern("circle /c 0,0 3,3")), "circle|(0,0)|4|/c");
}

TEST_F(MapText, HostileCoordinatesStayBounded)
{
    // Absurd numbers are clamped, never overflow.
    EXPECT_EQ(Words(ToNcsa("circle (0,2147483647) 2147483647 /c")), "circle|/c|0,2147483647|0,2000000000");
    EXPECT_EQ(Words(ToNcsa("circle (0,99999999999999999999999) 99999999999999999999 /c")),
              "circle|/c|0,99999999999999999999999|0,2000000000");
    EXPECT_EQ(Words(ToCern("circle /c -99999999999999999999,-99999999999999 99999999999999999,99999999999")),
              "circle|(-99999999999999999999,-99999999999999)|2828427124|/c");
    EXPECT_EQ(Words(ToCern("circle /c 0,0 -3,-4")), "circle|(0,0)|5|/c");
    // Missing or malformed circle arguments are left as they are.
    EXPECT_EQ(Words(ToNcsa("circle (10,20) /c.html")), "circle|/c.html|10,20");
    EXPECT_EQ(Words(ToNcsa("circle (10,x) 5 /c.html")), "circle|/c.html|10,x|5");
    EXPECT_EQ(Words(ToNcsa("circle (10,20) 5x /c.html")), "circle|/c.html|10,20|5x");
    EXPECT_EQ(Words(ToCern("circle /c.html 10,20")), "circle|(10,20)|/c.html");
    EXPECT_EQ(Words(ToCern("circle /c.html 10,20 ,")), "circle|(10,20)|(,)|/c.html");
    EXPECT_EQ(Words(ToCern("circle /c.html")), "circle|/c.html");
    // Parentheses that leave no coordinate word behind keep the URL.
    EXPECT_EQ(Words(ToNcsa("rect () ( ) /x")), "rect|/x");
    EXPECT_EQ(Words(ToNcsa("rect /x")), "rect|/x");
    EXPECT_EQ(ToNcsa(""), "");
    EXPECT_EQ(ToCern("rect"), "rect");
}

// --- processing retrieved maps and recognising map anchors ---

class MapScan : public Scan {
protected:
    URL *map = nullptr;

    void SetUp() override
    {
        Scan::SetUp();
        Dstrcpy(STR_ISMAP, "/cgi-bin/imagemap");
        Dstrcpy(STR_USER, "tester@example.org");
        // Failures must show: the screen lines of the map stay on stdout.
        testing::internal::GetCapturedStdout();
    }

    void TearDown() override
    {
        testing::internal::CaptureStdout();
        Scan::TearDown();
    }

    // The stored form of a map body fetched from ref.
    std::string Processed(const std::string &body, const char *ref = "http://h/maps/a.map")
    {
        map = AllocURL(ref, nullptr);
        map->Stream = tmpfile();
        fwrite(body.data(), 1, body.size(), map->Stream);
        rewind(map->Stream);
        map->Next = Maps;
        Maps = map;
        FILE *out = tmpfile();
        EXPECT_EQ(ProcessMap(map, out), 0);
        rewind(out);
        std::string s;
        char buf[8192];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, out)) > 0)
            s.append(buf, got);
        fclose(out);
        return s;
    }

    // The page doc with body, positioned just behind the text before.
    void Page(const std::string &body, const std::string &before)
    {
        if (doc->Stream)
            fclose(doc->Stream);
        doc->Stream = tmpfile();
        fwrite(body.data(), 1, body.size(), doc->Stream);
        fseek(doc->Stream, (long)before.size(), SEEK_SET);
        ASSERT_EQ(body.compare(0, before.size(), before), 0);
    }

    bool MapAfter(const std::string &before, const std::string &after)
    {
        Page(before + after, before);
        int r = IsImageMap(doc);
        EXPECT_EQ(ftell(doc->Stream), (long)before.size());
        return r == 1;
    }
};

TEST_F(MapScan, AnchorAroundIsmapImage)
{
    EXPECT_TRUE(MapAfter("<a href=/cgi-bin/imagemap/a.map>", "<img src=m.gif ismap></a>"));
    EXPECT_TRUE(MapAfter("<a href=x>", "text <b>bold</b>\n<IMG SRC=\"m.gif\" ISMAP BORDER=0></A>"));
    EXPECT_TRUE(MapAfter("<a href=x>", "<img ismap=ismap src=m.gif />"));
    EXPECT_FALSE(MapAfter("<a href=x>", "<img alt=\"no ismap here\" src=m.gif></a>"));
    // Inside a table cell the image still belongs to the anchor.
    EXPECT_TRUE(MapAfter("<table><tr><td><a href=x>", "<img src=m.gif ismap></a></td></tr></table>"));
    // Closed before any image, or another anchor first.
    EXPECT_FALSE(MapAfter("<a href=x>", "text</a><img src=m.gif ismap>"));
    EXPECT_FALSE(MapAfter("<a href=x>", "text</A ><img src=m.gif ismap>"));
    EXPECT_FALSE(MapAfter("<a href=x>", "<a href=y><img src=m.gif ismap>"));
    EXPECT_FALSE(MapAfter("<a href=x>", "<td><img src=m.gif ismap>"));
    EXPECT_FALSE(MapAfter("<a href=x>", "<TR>"));
    EXPECT_FALSE(MapAfter("<a href=x>", "</table><img src=m.gif ismap>"));
    // Names merely beginning like the stop tags do not stop the search.
    EXPECT_TRUE(MapAfter("<a href=x>", "<track src=t><tdx><abbr><img src=m.gif ismap>"));
    // An image without ismap, or an unfinished tag at the end.
    EXPECT_FALSE(MapAfter("<a href=x>", "<img src=m.gif></a>"));
    EXPECT_FALSE(MapAfter("<a href=x>", "<img src=m.gif ismap"));
    EXPECT_FALSE(MapAfter("<a href=x>", ""));
    // A tag broken by the next '<' does not hide that one.
    EXPECT_TRUE(MapAfter("<a href=x>", "<b <img src=m.gif ismap>"));
    // An anchor name without href is no new anchor.
    EXPECT_TRUE(MapAfter("<a href=x>", "<a name=n><img src=m.gif ismap>"));
}

TEST_F(MapScan, LongTextAndTagsBeforeTheImage)
{
    std::string text(100000, 'x');
    std::string longTag = "<img alt=\"" + std::string(70000, 'y') + "\" src=a.gif>";
    EXPECT_TRUE(MapAfter("<a href=x>", text + "<b>" + text + "<img src=m.gif ismap>"));
    EXPECT_TRUE(MapAfter("<a href=x>", longTag + "<img src=m.gif ismap>"));
    EXPECT_FALSE(MapAfter("<a href=x>", longTag + "</a><img src=m.gif ismap>"));
}

TEST_F(MapScan, ScannedPageQueuesTheMap)
{
    // With the scanner: the anchor becomes a map link when the map program
    // answers for its file (no server here, so it is an unknown map type).
    std::string stored = Store("<a href=/cgi-bin/imagemap/a.map><img src=m.gif ismap></a>");
    EXPECT_NE(stored.find("<img src="), std::string::npos);
    EXPECT_NE(Logged().find("Unknown Map Type: "), std::string::npos);
    EXPECT_EQ(Maps, nullptr);
}

TEST_F(MapScan, CommentsAndBlankLinesCopiedUnchanged)
{
    std::string body = "# CERN map\n\n   \t\n  # indented comment (1,2) /x\r\none\n";
    EXPECT_EQ(Processed(body), body);
    EXPECT_EQ(Html->Next, nullptr);
}

TEST_F(MapScan, CernMapStoredInNcsaForm)
{
    Settings.MapType = MAPTYPE_NCSA;
    std::string out = Processed("rect (1,2) (3,4) /x.html\ncircle (10,20) 5 c.html\n"
                                "default http://h/d.html\n# end");
    std::istringstream in(out);
    std::string l1, l2, l3, l4;
    std::getline(in, l1);
    std::getline(in, l2);
    std::getline(in, l3);
    std::getline(in, l4);
    EXPECT_EQ(Words(l1), "rect|/h/x.html|1,2|3,4") << out;
    // Relative targets are relative to the map file.
    EXPECT_EQ(Words(l2), "circle|/h/maps/c.html|10,20|10,25") << out;
    EXPECT_EQ(Words(l3), "default|/h/d.html") << out;
    EXPECT_EQ(l4, "# end");
    NEEDS_QUEUE();
    EXPECT_NE(Queued(Html, "/x.html"), nullptr);
    EXPECT_NE(Queued(Html, "/maps/c.html"), nullptr);
    EXPECT_NE(Queued(Html, "/d.html"), nullptr);
    std::string log = Logged();
    EXPECT_NE(log.find("<PRE>rect  /h/x.html 1,2   3,4  </PRE>\n"), std::string::npos) << log;
}

TEST_F(MapScan, NcsaMapStoredInCernForm)
{
    Settings.MapType = MAPTYPE_CERN;
    std::string out = Processed("rect /x.html 1,2 3,4\ncircle /c.html 10,20 13,24\r\n"
                                "poly /p.html 1,1 5,1 5,5\n");
    std::istringstream in(out);
    std::string l1, l2, l3;
    std::getline(in, l1);
    std::getline(in, l2);
    std::getline(in, l3);
    EXPECT_EQ(Words(l1), "rect|(1,2)|(3,4)|/h/x.html") << out;
    EXPECT_EQ(l2, "circle  (10,20) 5 /h/c.html\r") << out;
    EXPECT_EQ(Words(l3), "poly|(1,1)|(5,1)|(5,5)|/h/p.html") << out;
}

TEST_F(MapScan, MapInTheConfiguredFormOnlyGetsNewTargets)
{
    Settings.MapType = MAPTYPE_CERN;
    EXPECT_EQ(Processed("rect (1,2) (3,4) /x.html\n"), "rect (1,2) (3,4) /h/x.html\n");
    Settings.MapType = MAPTYPE_NCSA;
    EXPECT_EQ(Processed("rect /y.html 1,2 3,4", "http://h/maps/b.map"), "rect /h/y.html 1,2 3,4\n");
    // Targets on other services stay as written.
    EXPECT_EQ(Processed("rect file:///usr/x.html 1,2 3,4\ncircle mailto:a@b 5,5 5,9\n"),
              "rect file:///usr/x.html 1,2 3,4\ncircle mailto:a@b 5,5 5,9\n");
}

TEST_F(MapScan, HtmlBodyStopsTheMap)
{
    std::string out = Processed("rect /x.html 1,2 3,4\n<html>\n<head><title>Not Found</title>\n"
                                "rect /z.html 1,2 3,4\n");
    // One-word lines are copied before the HTML shows.
    EXPECT_EQ(out, "rect /h/x.html 1,2 3,4\n<html>\n");
    EXPECT_NE(Logged().find("<BR><B>Invalid map type.  Server probably returned wrong error code.</B>\n"),
              std::string::npos);
    NEEDS_QUEUE();
    EXPECT_EQ(Queued(Html, "/z.html"), nullptr);
}

TEST_F(MapScan, HostileLines)
{
    // A CERN line without a target, binary bytes and NULs, a huge line.
    std::string nul("rect /x\0y 1,2 3,4\n", 18);
    std::string binary = "\xff\xfe\x01 \x80\x81\n";
    std::string huge = "rect /" + std::string(200000, 'a') + " 1,2 3,4\n";
    std::string body = "rect (1,2) (3,4)\n" + nul + binary + huge + "point /ok.html 5,5\n";
    std::string out = Processed(body);
    std::string expected = "rect (1,2) (3,4)\n" + nul + huge;
    EXPECT_EQ(out.compare(0, 17, "rect (1,2) (3,4)\n"), 0);
    EXPECT_EQ(out.compare(17, nul.size(), nul), 0);
    // The binary line has two words: its second is taken as a target.
    size_t after = 17 + nul.size();
    size_t nl = out.find('\n', after);
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(out.compare(nl + 1, huge.size(), huge), 0);
    EXPECT_EQ(out.substr(nl + 1 + huge.size()), "point /h/ok.html 5,5\n");
    // A huge line with HTML in its tail still stops the map.
    std::string htmlTail = "rect /" + std::string(50000, 'b') + "<b> 1,2\nrect /q.html 1,2 3,4\n";
    EXPECT_EQ(Processed("# x\n" + htmlTail, "http://h/maps/c.map"), "# x\n");
}

TEST_F(MapScan, EmptyBodyAndNoFile)
{
    EXPECT_EQ(Processed(""), "");
    map = AllocURL("http://h/maps/n.map", nullptr);
    map->Stream = tmpfile();
    fputs("rect /n.html 1,2 3,4\n", map->Stream);
    rewind(map->Stream);
    map->Next = Maps;
    Maps = map;
    EXPECT_EQ(ProcessMap(map, nullptr), 0);
    NEEDS_QUEUE();
    EXPECT_NE(Queued(Html, "/n.html"), nullptr);
}

// --- the map file behind the map program ---

class MapServer : public MapScan {
protected:
    ScriptServer server;

    bool Serve(const std::string &routes)
    {
        const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
        const std::string missing = "HTTP/1.0 404 Not Found\r\n\r\n";
        const std::string error = "HTTP/1.0 500 Server Error\r\n\r\n";
        return server.Start(dir, routes, {{"ok", ok}, {"missing", missing}, {"error", error}});
    }
};

TEST_F(MapServer, PathTriesUntilOneAnswers)
{
    ASSERT_TRUE(Serve("HEAD /imagemap/maps/a.map missing\nHEAD /maps/a.map ok\n"));
    URL *u = AllocURL(server.Url("/cgi-bin/imagemap/maps/a.map").c_str(), Html);
    ASSERT_NE(u, nullptr);
    u->Depth = 4;
    u->Flags |= URL_CHECKONLY;
    EXPECT_EQ(QueryMapFile(u), 1);
    EXPECT_STREQ(u->Path, "/maps/a.map");
    EXPECT_EQ(server.Requests(), 2);
    EXPECT_EQ(server.Request(1), PlainGet("HEAD", "/imagemap/maps/a.map", server.port));
    EXPECT_EQ(server.Request(2), PlainGet("HEAD", "/maps/a.map", server.port));
    std::string local = u->LocalName;
    EXPECT_EQ(local.substr(local.size() - 11), "/maps/a.map") << local;
    std::string full = server.Url("/maps/a.map");
    EXPECT_EQ(std::string(u->RemoteName).compare(0, full.size() + 1, full + "/"), 0) << u->RemoteName;
    EXPECT_EQ(u->Depth, 4);
    EXPECT_EQ(u->Flags & (URL_CHECKONLY | URL_NOREDIRECT), URL_CHECKONLY);
    FreeURL(u);
}

TEST_F(MapServer, UpdatedMapIsAskedForByItsOwnPathFirst)
{
    ASSERT_TRUE(Serve("HEAD /maps/a.map ok\nHEAD /b.map ok\n"));
    // An update line names the map file itself.
    URL *u = AllocURL(server.Url("/maps/a.map").c_str(), nullptr);
    u->Flags |= URL_UPDATE;
    EXPECT_EQ(QueryMapFile(u), 1);
    EXPECT_STREQ(u->Path, "/maps/a.map");
    EXPECT_TRUE(u->Flags & URL_UPDATE);
    EXPECT_EQ(server.Requests(), 1);
    FreeURL(u);
    // One naming a map program still finds the file behind it.
    u = AllocURL(server.Url("/imagemap/b.map").c_str(), nullptr);
    u->Flags |= URL_UPDATE;
    EXPECT_EQ(QueryMapFile(u), 1);
    EXPECT_STREQ(u->Path, "/b.map");
    EXPECT_EQ(server.Requests(), 3);
    EXPECT_EQ(server.Request(2), PlainGet("HEAD", "/imagemap/b.map", server.port));
    EXPECT_EQ(server.Request(3), PlainGet("HEAD", "/b.map", server.port));
    FreeURL(u);
}

TEST_F(MapServer, NoAnswerLeavesThePath)
{
    ASSERT_TRUE(Serve("HEAD /b/c.map error\n"));
    URL *u = AllocURL(server.Url("/a/b/c.map/").c_str(), Html);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(QueryMapFile(u), 0);
    EXPECT_STREQ(u->Path, "/a/b/c.map/");
    EXPECT_EQ(server.Requests(), 2);
    EXPECT_EQ(server.Request(1), PlainGet("HEAD", "/b/c.map", server.port));
    EXPECT_EQ(server.Request(2), PlainGet("HEAD", "/c.map", server.port));
    FreeURL(u);

    // Nothing to drop: nothing asked.
    u = AllocURL(server.Url("/a.map").c_str(), Html);
    EXPECT_EQ(QueryMapFile(u), 0);
    EXPECT_STREQ(u->Path, "/a.map");
    EXPECT_EQ(server.Requests(), 2);
    FreeURL(u);
}

TEST_F(MapServer, RedirectionIsNoMapFile)
{
    ASSERT_TRUE(Serve("HEAD /x.map moved\n"));
    WriteFile(server.dir + "/moved", "HTTP/1.0 302 Found\r\nLocation: /elsewhere\r\n\r\n");
    URL *u = AllocURL(server.Url("/cgi/x.map").c_str(), Html);
    EXPECT_EQ(QueryMapFile(u), 0);
    EXPECT_STREQ(u->Path, "/cgi/x.map");
    EXPECT_EQ(server.Requests(), 1);
    FreeURL(u);
}

}  // namespace
