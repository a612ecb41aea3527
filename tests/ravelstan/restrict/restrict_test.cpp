// The restriction predicates and the preparation of the run's restrictions.
#include "restrict_fixture.h"

namespace {

class Predicates : public RestrictTest {
protected:
    URL *start = nullptr;

    void TearDown() override
    {
        Html = nullptr;
        FreeURL(start);
        RestrictTest::TearDown();
    }

    // The starting URL heads the hypertext queue, then the run is prepared.
    void Begin(const char *host, int port, const char *path)
    {
        start = Make(host, port, path);
        Html = start;
        InitRestrictions();
    }

    int Host(const char *host, int port)
    {
        URL *u = Make(host, port, "/x.html");
        int r = IsRestrictedHost(u);
        FreeURL(u);
        return r;
    }
};

TEST_F(Predicates, StopTime)
{
    Settings.StopTime = 0;
    EXPECT_EQ(IsRestrictedTime(), 0);
    Settings.StopTime = time(nullptr) - 10;
    EXPECT_NE(IsRestrictedTime(), 0);
    Settings.StopTime = time(nullptr);
    EXPECT_NE(IsRestrictedTime(), 0);
    Settings.StopTime = time(nullptr) + 3600;
    EXPECT_EQ(IsRestrictedTime(), 0);
}

TEST_F(Predicates, DepthAndService)
{
    Settings.RestrictDepth = 0;
    EXPECT_EQ(IsRestrictedDepth(1000000), 0);
    Settings.RestrictDepth = -2;
    EXPECT_EQ(IsRestrictedDepth(5), 0);
    Settings.RestrictDepth = 3;
    EXPECT_EQ(IsRestrictedDepth(3), 0);
    EXPECT_NE(IsRestrictedDepth(4), 0);

    URL *u = Make("h", 80, "/");
    EXPECT_EQ(IsRestrictedService(u), 0);
    u->Service = "HTTP:";
    EXPECT_EQ(IsRestrictedService(u), 0);
    u->Service = "Https:";
    EXPECT_EQ(IsRestrictedService(u), 0);
    for (const char *s : {"ftp:", "mailto:", "httpx:", "http", ""}) {
        u->Service = s;
        EXPECT_NE(IsRestrictedService(u), 0) << s;
    }
    u->Service = nullptr;
    EXPECT_NE(IsRestrictedService(u), 0);
    EXPECT_NE(IsRestrictedService(nullptr), 0);
    FreeURL(u);
}

TEST_F(Predicates, NothingRestrictedBeforeTheRunIsPrepared)
{
    // The first URLs are queued before InitRestrictions: no host restriction.
    Dstrcpy(STR_RESTRICTPATH, "/docs/");
    EXPECT_EQ(Host("anywhere", 8080), 0);
    Dstrcpy(STR_HOSTINEFFECT, "NONE");
    EXPECT_EQ(Host("anywhere", 8080), 0);
    URL *none = Make(nullptr, 80, "x@y", 1, "mailto:");
    Dstrcpy(STR_HOSTINEFFECT, "h");
    EXPECT_EQ(IsRestrictedHost(none), 0);
    FreeURL(none);
}

TEST_F(Predicates, HostYesKeepsServerAndPort)
{
    Begin("h", 8080, "/a/index.html");
    EXPECT_STREQ(Dstrval(STR_HOSTINEFFECT), "h");
    EXPECT_EQ(Settings.RestrictPort, 8080);
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "yes");

    // Links found in the page: same server and port only.
    EXPECT_EQ(Host("h", 8080), 0);
    EXPECT_EQ(Host("H", 8080), 0);
    EXPECT_NE(Host("h", 80), 0);
    EXPECT_NE(Host("other", 8080), 0);

    // A page on another server (admitted by an allow rule) holds its links
    // to its own server.
    URL *page = Make("other", 80, "/p.html");
    Html = page;
    EXPECT_EQ(Host("other", 80), 0);
    EXPECT_NE(Host("h", 8080), 0);
    FreeURL(page);

    // A starting URL, with no page being processed: the restriction itself.
    Html = nullptr;
    EXPECT_EQ(Host("h", 8080), 0);
    EXPECT_NE(Host("h", 80), 0);
    EXPECT_NE(Host("hh", 8080), 0);
}

TEST_F(Predicates, HostAnswers)
{
    Dstrcpy(STR_RESTRICTHOST, "www.site.test:8080");
    Begin("www.site.test", 8080, "/");
    EXPECT_STREQ(Dstrval(STR_HOSTINEFFECT), "www.site.test");
    EXPECT_EQ(Settings.RestrictPort, 8080);
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "yes");
    Html = nullptr;
    EXPECT_EQ(Host("WWW.SITE.TEST", 8080), 0);
    EXPECT_NE(Host("www.site.test", 80), 0);
    FreeURL(start);

    Dstrcpy(STR_RESTRICTHOST, "mirror.test");
    Begin("elsewhere", 81, "/");
    EXPECT_STREQ(Dstrval(STR_HOSTINEFFECT), "mirror.test");
    EXPECT_EQ(Settings.RestrictPort, 80);
    Html = nullptr;
    EXPECT_EQ(Host("mirror.test", 80), 0);
    FreeURL(start);

    for (const char *no : {"n", "NO", "No"}) {
        Dstrcpy(STR_RESTRICTHOST, no);
        Begin("h", 80, "/");
        EXPECT_STREQ(Dstrval(STR_HOSTINEFFECT), "none") << no;
        EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), no);
        EXPECT_EQ(Host("anything", 1234), 0);
        Html = nullptr;
        FreeURL(start);
    }

    Dstrcpy(STR_RESTRICTHOST, "Y");
    Begin("h", 80, "/");
    EXPECT_STREQ(Dstrval(STR_HOSTINEFFECT), "h");
    EXPECT_STREQ(Dstrval(STR_RESTRICTHOST), "yes");
}

TEST_F(Predicates, DomainRestriction)
{
    Dstrcpy(STR_RESTRICTHOST, ".example.com");
    Begin("www.example.com", 80, "/");
    EXPECT_STREQ(Dstrval(STR_HOSTINEFFECT), ".example.com");
    EXPECT_NE(Host("example.com", 80), 0);  // not longer than the restriction
    EXPECT_NE(Host(".example.com", 80), 0);
    EXPECT_EQ(Host("www.example.com", 80), 0);
    EXPECT_EQ(Host("a.b.EXAMPLE.Com", 8080), 0);  // any port
    EXPECT_NE(Host("badexample.com", 80), 0);
    EXPECT_NE(Host("www.example.org", 80), 0);
    EXPECT_NE(Host("x", 80), 0);
}

TEST_F(Predicates, PathYesIsTheStartingDirectory)
{
    Dstrcpy(STR_RESTRICTPATH, "y");
    Begin("h", 80, "/docs/a/b.html");
    EXPECT_STREQ(Dstrval(STR_RESTRICTPATH), "/docs/a/");
    EXPECT_EQ(IsRestrictedPath("/docs/a/c.html"), 0);
    EXPECT_EQ(IsRestrictedPath("/docs/a/"), 0);
    EXPECT_EQ(IsRestrictedPath("/docs/a/sub/d.html"), 0);
    // The directory named without its slash is the directory.
    EXPECT_EQ(IsRestrictedPath("/docs/a"), 0);
    EXPECT_EQ(IsRestrictedPath("/docs/a?q=1"), 0);
    EXPECT_EQ(IsRestrictedPath("/docs/a#top"), 0);
    // Elsewhere: siblings with the same first letters too; case counts.
    EXPECT_NE(IsRestrictedPath("/docs/ab/c.html"), 0);
    EXPECT_NE(IsRestrictedPath("/docs/b.html"), 0);
    EXPECT_NE(IsRestrictedPath("/DOCS/a/c.html"), 0);
    EXPECT_NE(IsRestrictedPath("/"), 0);
    EXPECT_NE(IsRestrictedPath(""), 0);
    EXPECT_NE(IsRestrictedPath(nullptr), 0);

    // A page on another host than the restricted one: no path restriction.
    URL *page = Make("other", 80, "/z/p.html");
    Html = page;
    EXPECT_EQ(IsRestrictedPath("/z/q.html"), 0);
    Html = start;
    EXPECT_NE(IsRestrictedPath("/z/q.html"), 0);
    FreeURL(page);
}

TEST_F(Predicates, PathAnswers)
{
    Dstrcpy(STR_RESTRICTPATH, "Yes");
    Begin("h", 80, "/index.html");
    EXPECT_STREQ(Dstrval(STR_RESTRICTPATH), "/");
    EXPECT_EQ(IsRestrictedPath("/anything"), 0);
    Html = nullptr;
    FreeURL(start);

    Dstrcpy(STR_RESTRICTPATH, "N");
    Begin("h", 80, "/a/b.html");
    EXPECT_STREQ(Dstrval(STR_RESTRICTPATH), "/");
    Html = nullptr;
    FreeURL(start);

    Dstrcpy(STR_RESTRICTPATH, "/typed/");
    Begin("h", 80, "/a/b.html");
    EXPECT_STREQ(Dstrval(STR_RESTRICTPATH), "/typed/");
    EXPECT_EQ(IsRestrictedPath("/typed/x"), 0);
    EXPECT_NE(IsRestrictedPath("/a/b.html"), 0);
    Html = nullptr;
    FreeURL(start);

    // Neither a path nor y/n: left as it is, and restricting nothing.
    Dstrcpy(STR_RESTRICTPATH, "anything");
    Begin("h", 80, "/a/b.html");
    EXPECT_STREQ(Dstrval(STR_RESTRICTPATH), "anything");
    EXPECT_EQ(IsRestrictedPath("/z"), 0);
}

TEST_F(Predicates, PatternsFirstMatchInWildcardOrder)
{
    URL *gif = Make("h", 80, "/img/a.gif");
    URL *othergif = Make("k", 80, "/a.gif");
    URL *page = Make("h", 8080, "/private/x.html");
    URL *plain = Make("h", 80, "/public/x.html");

    EXPECT_EQ(IsRestrictedURL(gif), -1);
    InsertName(MAP_RESTRICT, "*.gif", "*.gif", RESTRICT_DENY);
    InsertName(MAP_RESTRICT, "http://h/*", "http://h/*", RESTRICT_ALLOW);
    // A pattern beginning with '*' comes after every one beginning with a letter.
    EXPECT_EQ(IsRestrictedURL(gif), 0);
    EXPECT_EQ(IsRestrictedURL(othergif), 1);
    EXPECT_EQ(IsRestrictedURL(page), -1);  // the port is part of the text

    // Without a '*' a pattern matches as a prefix; case does not count.
    InsertName(MAP_RESTRICT, "HTTP://H:8080/PRIVATE", "HTTP://H:8080/PRIVATE", RESTRICT_DENY);
    EXPECT_EQ(IsRestrictedURL(page), 1);
    // A more specific pattern sorts first and decides.
    InsertName(MAP_RESTRICT, "http://h/public/*", "http://h/public/*", RESTRICT_ROBOTS);
    EXPECT_EQ(IsRestrictedURL(plain), 1);
    EXPECT_EQ(IsRestrictedURL(nullptr), -1);

    FreeURL(gif);
    FreeURL(othergif);
    FreeURL(page);
    FreeURL(plain);
}

TEST_F(Predicates, LocalFilePatterns)
{
    URL *u = Make("h", 80, "/a/secret/x.html");
    EXPECT_EQ(IsRestrictedLocalFile(u), 0);
    InsertName(MAP_RESTRICT, "*/secret/*", "*/secret/*", RESTRICT_ALLOW);
    EXPECT_EQ(IsRestrictedLocalFile(u), 0);
    InsertName(MAP_RESTRICT, "*/secret/*", "*/secret/*", RESTRICT_DENY);
    EXPECT_NE(IsRestrictedLocalFile(u), 0);
    FreeName(MAP_RESTRICT);
    InsertName(MAP_RESTRICT, "/mirror/h/a/*", "/mirror/h/a/*", RESTRICT_ROBOTS);
    EXPECT_NE(IsRestrictedLocalFile(u), 0);
    free(u->LocalName);
    u->LocalName = nullptr;
    EXPECT_EQ(IsRestrictedLocalFile(u), 0);
    EXPECT_EQ(IsRestrictedLocalFile(nullptr), 0);
    FreeURL(u);
}

TEST_F(Predicates, CombinedDecision)
{
    Settings.RestrictDepth = 2;
    Dstrcpy(STR_RESTRICTPATH, "y");
    Begin("h", 80, "/docs/index.html");

    URL *inside = Make("h", 80, "/docs/a.html", 2);
    URL *outside = Make("h", 80, "/other/a.html", 2);
    URL *foreign = Make("k", 80, "/p.html", 2);
    URL *deep = Make("k", 80, "/p.html", 3);
    URL *deepInside = Make("h", 80, "/docs/b.html", 3);
    EXPECT_EQ(IsRestricted(inside), 0);
    EXPECT_NE(IsRestricted(outside), 0);
    EXPECT_NE(IsRestricted(foreign), 0);
    EXPECT_NE(IsRestricted(deepInside), 0);

    // An allow rule lifts host and path, not the depth limit.
    InsertName(MAP_RESTRICT, "http://k/*", "http://k/*", RESTRICT_ALLOW);
    InsertName(MAP_RESTRICT, "http://h/other/*", "http://h/other/*", RESTRICT_ALLOW);
    EXPECT_EQ(IsRestricted(foreign), 0);
    EXPECT_EQ(IsRestricted(outside), 0);
    EXPECT_NE(IsRestricted(deep), 0);

    // A local-file deny still holds under an allow rule.
    InsertName(MAP_RESTRICT, "/mirror/k/*", "/mirror/k/*", RESTRICT_DENY);
    EXPECT_NE(IsRestricted(foreign), 0);

    // A deny rule beats host, path and depth that would all pass.
    InsertName(MAP_RESTRICT, "http://h/docs/a*", "http://h/docs/a*", RESTRICT_DENY);
    EXPECT_NE(IsRestricted(inside), 0);
    EXPECT_NE(IsRestricted(nullptr), 0);

    for (URL *u : {inside, outside, foreign, deep, deepInside})
        FreeURL(u);
}

TEST_F(Predicates, ImagesWithAndWithoutTheFullTest)
{
    // How the queue asks for an image: the full test under RestrictImages,
    // otherwise the URL and local-file rules only.
    Begin("h", 80, "/index.html");
    URL *image = Make("cdn", 80, "/logo.gif", 1);
    auto restricted = [&](URL *u) {
        if (Settings.RestrictImages)
            return IsRestricted(u) != 0;
        return IsRestrictedURL(u) >= 1 || IsRestrictedLocalFile(u) != 0;
    };
    Settings.RestrictImages = 0;
    EXPECT_FALSE(restricted(image));
    Settings.RestrictImages = 1;
    EXPECT_TRUE(restricted(image));
    InsertName(MAP_RESTRICT, "*.gif", "*.gif", RESTRICT_DENY);
    Settings.RestrictImages = 0;
    EXPECT_TRUE(restricted(image));
    FreeURL(image);
}

TEST_F(Predicates, RestrictionNameOfASpoofedClient)
{
    Begin("h", 80, "/");
    EXPECT_STREQ(Dstrval(STR_ROBOTSNAME), "");
    EXPECT_EQ(Logged().find("Spoofing"), std::string::npos);
    Html = nullptr;
    FreeURL(start);

    struct {
        const char *client, *name;
    } cases[] = {{"Mozilla/4.0 (compatible; MSIE 4.01)", "Mozilla"},
                 {"Some Browser", "Some"},
                 {"Tab\tBot", "Tab"},
                 {"back\\slash", "back"},
                 {"/leading", ""},
                 {"Ravelstan/3.4", "Ravelstan"}};
    for (auto &c : cases) {
        RestrictionNameReady = 0;
        Dstrcpy(STR_AGENT, c.client);
        InitRestrictionName();
        EXPECT_STREQ(Dstrval(STR_ROBOTSNAME), c.name) << c.client;
    }

    // Made once: at the first robots fetch, or here; logged once.
    LogClose(LOG_LOCAL);
    LogOpen(LOG_LOCAL, (dir + "/local.html").c_str(), "w");
    RestrictionNameReady = 0;
    Dstrcpy(STR_AGENT, "Mozilla/4.0 (compatible)");
    InitRestrictionName();
    Begin("h", 80, "/");
    EXPECT_STREQ(Dstrval(STR_ROBOTSNAME), "Mozilla");
    EXPECT_EQ(Logged(),
              "<BR>Spoofing under the client name \"Mozilla/4.0 (compatible)\" with restriction name "
              "\"Mozilla\"<BR>\n");
}

} // namespace
