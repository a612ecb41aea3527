// The robots.txt reader over response files: which record counts, and which
// of its lines become patterns.
#include "restrict_fixture.h"

namespace {

const std::string Ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

class RobotsReader : public RestrictTest {
protected:
    // What the fetch does once the file is in: the product word or the
    // restriction name, else "*" when exclusion is on.
    int Apply(const std::string &body, const char *host = "h", int port = 80,
              const std::string &header = Ok)
    {
        // Builds the response URL from the status header and body for the given host and port.
        URL *u = Response(header + body, host, port);
        int stored = -1;
        const char *name = Dstrval(STR_ROBOTSNAME);
        // The product word is tried first, then the restriction name when it is non-empty. The
        // general record is used only under exclusion. The result is -1 when no record was chosen,
        // else the count ReadDisallow returns.
        if (ReadUserAgent(u, "ravelstan") || (*name && ReadUserAgent(u, name)))
            stored = ReadDisallow(u, RESTRICT_ROBOTS);
        else if (Settings.Exclusion && ReadUserAgent(u, "*"))
            stored = ReadDisallow(u, RESTRICT_DENY);
        EXPECT_STREQ(u->Path, "/robots.txt");
        FreeURL(u);
        return stored;
    }

    // Puts a single agent line before a Disallow line and reports whether ReadUserAgent finds the
    // given name there.
    int Names(const std::string &agentLine, const char *name = "ravelstan")
    {
        URL *u = Response(Ok + agentLine + "\nDisallow: /x\n");
        int r = ReadUserAgent(u, name);
        FreeURL(u);
        return r;
    }
};

TEST_F(RobotsReader, ProductRecordForbidsAndHidesTheGeneralOne)
{
    // The general record comes first, yet its /tmp/ rule is not stored, and the result is 1.
    EXPECT_EQ(Apply("User-agent: *\nDisallow: /tmp/\n\nUser-agent: ravelstan\nDisallow: /private\n"), 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Type("http://h/private*"), RESTRICT_ROBOTS);
    EXPECT_EQ(Logged(), "<BR>robots.txt restriction: Forbid http://h/private*\n");

    URL *u = Make("h", 80, "/private/deep/page.html");
    EXPECT_EQ(IsRestrictedURL(u), 1);
    FreeURL(u);
    u = Make("h", 80, "/tmp/x");
    EXPECT_EQ(IsRestrictedURL(u), -1);
    FreeURL(u);
}

TEST_F(RobotsReader, WhichAgentLinesNameTheProgram)
{
    // Names match ignoring case, and may be followed by a version, sit in a comma list or be
    // bracketed. A longer word containing the name does not count.
    EXPECT_EQ(Names("User-agent: ravelstan"), 1);
    EXPECT_EQ(Names("USER-AGENT: RavelStan"), 1);
    EXPECT_EQ(Names("User-agent: ravelstan/3.500"), 1);
    EXPECT_EQ(Names("User-agent: *, ravelstan"), 1);
    EXPECT_EQ(Names("User-agent: (ravelstan)"), 1);
    EXPECT_EQ(Names("user-agent:ravelstan   \t"), 1);
    EXPECT_EQ(Names("User-agent: ravelstanbot"), 0);
    EXPECT_EQ(Names("User-agent: ravelstan2"), 0);
    EXPECT_EQ(Names("User-agent: myravelstan"), 0);
    // A later mention counts when the first is part of a longer name.
    EXPECT_EQ(Names("User-agent: ravelstanbot, ravelstan"), 1);
    // Only a User-agent field at the very start of a line counts; leading spaces or a comment sign
    // stop it.
    EXPECT_EQ(Names("Disallow: ravelstan"), 0);
    EXPECT_EQ(Names("  User-agent: ravelstan"), 0);
    EXPECT_EQ(Names("# User-agent: ravelstan"), 0);
    // The field name itself names nobody.
    EXPECT_EQ(Names("User-agent: googlebot", "user"), 0);
    EXPECT_EQ(Names("User-agent: googlebot", "agent"), 0);
    EXPECT_EQ(Names("User-agent: ravelstan", ""), 0);
    EXPECT_EQ(ReadUserAgent(nullptr, "ravelstan"), 0);
}

TEST_F(RobotsReader, GeneralRecordOnlyUnderExclusion)
{
    const std::string file = "User-agent: *\nDisallow: /cgi-bin/\nDisallow: /tmp\n";
    // With exclusion off, nothing is chosen: -1, no rules and no log. With it on, both rules are
    // stored as deny rules.
    Settings.Exclusion = 0;
    EXPECT_EQ(Apply(file), -1);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Logged(), "");

    Settings.Exclusion = 1;
    EXPECT_EQ(Apply(file), 2);
    EXPECT_EQ(Type("http://h/cgi-bin/*"), RESTRICT_DENY);
    EXPECT_EQ(Type("http://h/tmp*"), RESTRICT_DENY);
    EXPECT_EQ(Logged(), "<BR>robots.txt restriction: Disallow http://h/cgi-bin/*\n"
                        "<BR>robots.txt restriction: Disallow http://h/tmp*\n");
}

TEST_F(RobotsReader, CommentsBlankLinesAndTheEndOfARecord)
{
    // Stacked agent lines, comment lines and blank lines stay inside the record, and trailing
    // comments are cut off. Empty Disallow values store nothing, and the next User-agent line ends
    // the record before /c.
    EXPECT_EQ(Apply("# robots for the site\n"
                    "User-agent: webcrawler\n"
                    "User-agent: ravelstan   # us too\n"
                    "User-agent: other\n"
                    "\n"
                    "Disallow: /a   # the first\n"
                    "   # a comment line\n"
                    "\n"
                    "Disallow: /b#tail\n"
                    "Disallow:\n"
                    "Disallow:    \n"
                    "User-agent: next\n"
                    "Disallow: /c\n"),
              2);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Type("http://h/a*"), RESTRICT_ROBOTS);
    EXPECT_EQ(Type("http://h/b*"), RESTRICT_ROBOTS);

    // Any other line ends the record.
    FreeName(MAP_RESTRICT);
    // Allow ends the record after /d. Crawl-delay ends it before any rule, and so does an indented
    // Disallow. The record was still found, so these give 0 rather than -1.
    EXPECT_EQ(Apply("User-agent: ravelstan\nDisallow: /d\nAllow: /d/e\nDisallow: /f\n"), 1);
    FreeName(MAP_RESTRICT);
    EXPECT_EQ(Apply("User-agent: ravelstan\nCrawl-delay: 5\nDisallow: /g\n"), 0);
    FreeName(MAP_RESTRICT);
    EXPECT_EQ(Apply("User-agent: ravelstan\n  Disallow: /h\n"), 0);
    EXPECT_EQ(Count(), 0);
}

TEST_F(RobotsReader, CaseCrlfAndPatternForms)
{
    // Upper-case fields, CRLF endings and a missing space after the colon are all accepted. A
    // pattern with its own star gets no star added, a relative one gets a leading slash, and no
    // carriage return reaches the log.
    int stored = Apply("USER-AGENT: RAVELSTAN\r\n"
                       "DISALLOW: /Upper\r\n"
                       "disallow:/nospace\r\n"
                       "Disallow: /*.cgi\r\n"
                       "Disallow: relative\r\n"
                       "\r\n",
                       "site.test", 8080);
    EXPECT_EQ(stored, 4);
    EXPECT_EQ(Type("http://site.test:8080/Upper*"), RESTRICT_ROBOTS);
    EXPECT_EQ(Type("http://site.test:8080/nospace*"), RESTRICT_ROBOTS);
    EXPECT_EQ(Type("http://site.test:8080/*.cgi"), RESTRICT_ROBOTS);
    EXPECT_EQ(Type("http://site.test:8080/relative*"), RESTRICT_ROBOTS);
    EXPECT_EQ(Logged().find('\r'), std::string::npos);
}

TEST_F(RobotsReader, ForbidAllAfterANarrowerRule)
{
    // The repeated "/" still counts, so three rules are reported, and every path on h becomes
    // restricted.
    EXPECT_EQ(Apply("User-agent: ravelstan\nDisallow: /cgi-bin/\nDisallow: /\nDisallow: /\n"), 3);
    URL *u = Make("h", 80, "/anything.html");
    EXPECT_EQ(IsRestrictedURL(u), 1);
    FreeURL(u);
    EXPECT_EQ(Type("http://h/*"), RESTRICT_ROBOTS);

    // Nor can the configuration or the keyboard lift it; an unattended run
    // does not wait on the message.
    InsertName(MAP_RESTRICT, "http://h/*", "http://h/*", RESTRICT_ALLOW);
    EXPECT_EQ(DeleteName(MAP_RESTRICT, "http://h/*"), 0);
    EXPECT_EQ(Type("http://h/*"), RESTRICT_ROBOTS);
}

TEST_F(RobotsReader, RestrictionNameOfASpoofedClient)
{
    Dstrcpy(STR_AGENT, "Mozilla/4.0 (compatible)");
    // The restriction name comes from the spoofed agent, and the upper-case record matches it.
    InitRestrictionName();
    EXPECT_EQ(Apply("User-agent: MOZILLA\nDisallow: /nobrowsers/\n"), 1);
    EXPECT_EQ(Type("http://h/nobrowsers/*"), RESTRICT_ROBOTS);
}

TEST_F(RobotsReader, MissingFilesAndRecords)
{
    // Non-200 statuses, a missing status line, unknown agents and an empty file all give -1. A
    // record that ends with the file gives 0.
    EXPECT_EQ(Apply("User-agent: ravelstan\nDisallow: /a\n", "h", 80, "HTTP/1.0 404 Not Found\r\n\r\n"), -1);
    EXPECT_EQ(Apply("User-agent: ravelstan\nDisallow: /a\n", "h", 80, "HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n"),
              -1);
    EXPECT_EQ(Apply("User-agent: ravelstan\nDisallow: /a\n", "h", 80, ""), -1);  // no status line
    EXPECT_EQ(Apply("User-agent: googlebot\nDisallow: /\n"), -1);
    EXPECT_EQ(Apply(""), -1);
    EXPECT_EQ(Apply("User-agent: ravelstan"), 0);  // the file ends in the record
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(Html, nullptr);  // the redirection was not followed
}

TEST_F(RobotsReader, LongLinesAreCutNotSplit)
{
    // A piece past the line buffer's end must never count as a line.
    std::string pad(20000, 'x');
    // The overflow of a long comment line and of a long Disallow line in another record is never
    // read as new lines; only /kept is stored.
    EXPECT_EQ(Apply("# " + pad + "\nUser-agent: other\n"
                    "Disallow: /" + pad + "\nUser-agent: ravelstan\nDisallow: /kept\n"),
              1);
    EXPECT_EQ(Count(), 1);
    FreeName(MAP_RESTRICT);
    // Text placed exactly where the buffer's first piece ends.
    std::string fill(Dstrmaxlen(STR_LINE) - 2, 'x');
    EXPECT_EQ(Apply("#" + fill + "User-agent: ravelstan\nDisallow: /a\n"), -1);
    EXPECT_EQ(Apply("# " + pad + "User-agent: ravelstan\nDisallow: /a\n"), -1);
    EXPECT_EQ(Apply("User-agent: ravelstan\n#" + fill + "Disallow: /a\nDisallow: /b\n"), 1);
    EXPECT_EQ(Type("http://h/a*"), 0);
    EXPECT_EQ(Type("http://h/b*"), RESTRICT_ROBOTS);
    FreeName(MAP_RESTRICT);

    // A huge rule is kept cut at the buffer's size.
    EXPECT_EQ(Apply("User-agent: ravelstan\nDisallow: /" + pad + "\nDisallow: /next\n"), 2);
    char key[NAME_BUFSIZE];
    int type = 0;
    ASSERT_EQ(GetName(0, MAP_RESTRICT, key, nullptr, &type), 1);
    EXPECT_EQ(type, RESTRICT_ROBOTS);
    EXPECT_EQ(Type("http://h/next*"), RESTRICT_ROBOTS);
}

TEST_F(RobotsReader, GarbageDoesNoHarm)
{
    // Deterministic noise: every byte value, NULs and bare carriage returns.
    unsigned seed = 12345;
    for (int round = 0; round < 20; round++) {
        std::string noise;
        for (int i = 0; i < 5000; i++) {
            // A fixed linear congruential step, so every run sees the same noise. The only check
            // is that reading it does no harm; the results are ignored.
            seed = seed * 1103515245u + 12345u;
            noise += (char)((seed >> 16) & 0xff);
            if (i % 97 == 0)
                noise += "\nUser-agent: *\nDisallow: ";
        }
        Apply(noise);
        Apply("User-agent: ravelstan\n" + noise);
    }
    // An embedded NUL drops the rest of its line, so /a is stored without "hidden". The bare
    // carriage returns before the newline are dropped too, and /b is stored.
    std::string nul = "User-agent: ravelstan\nDisallow: /a";
    nul += '\0';
    nul += "hidden\nDisallow: /b\r\r\n";
    FreeName(MAP_RESTRICT);
    EXPECT_EQ(Apply(nul), 2);
    EXPECT_EQ(Type("http://h/a*"), RESTRICT_ROBOTS);
    EXPECT_EQ(Type("http://h/b*"), RESTRICT_ROBOTS);
}

} // namespace
