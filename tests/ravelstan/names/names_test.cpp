/*
 * Tests the name tables: inserting with per-table case conversion, replacing and deleting, exact
 * and pattern lookups, the reverse host lookup, robots restriction rules, address parsing, bounded
 * walks through GetName, and the lines InitName writes to the update log. Each test starts with
 * the dynamic strings open, both format settings at 0 and the tables set up by SetNames. TearDown
 * frees every table before the strings are closed, so a string a lookup handed out can be checked
 * after its element is replaced, deleted or freed. Count relies on GetName indices running from 0
 * without gaps in table order.
 */
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/storage/naming.h"

namespace {

class Names : public ::testing::Test {
protected:
    // DstrInit must come first because lookups fill and return dynamic strings. Both format
    // settings are zeroed so that a conversion set by an earlier test cannot change what is stored
    // here.
    void SetUp() override
    {
        DstrInit();
        Settings.FileCaseFormat = 0;
        Settings.FatFormat = 0;
        SetNames();
    }
    // The tables are freed while the dynamic strings are still open. FileCaseFormat goes back to 0
    // because several tests set it to 1 or 2.
    void TearDown() override
    {
        FreeMapsName();
        Settings.FileCaseFormat = 0;
        DstrClose();
    }
    // Asks GetName for index 0, 1, 2 and so on, with every output pointer null, until it returns
    // 0. For a table of three elements it fails at 3 and returns 3.
    static int Count(int table)
    {
        int n = 0;
        while (GetName(n, table, nullptr, nullptr, nullptr))
            n++;
        return n;
    }
};

// The setting in force at insert time decides the conversion. Under 1 the host entry is stored
// lowered, and it still reads back lowered after the setting becomes 2. Under 2 the content type
// is raised. The auth and server-type tables keep the text as given.
TEST_F(Names, CaseConversionByTableAndSetting)
{
    Settings.FileCaseFormat = 1;
    InsertName(MAP_SERVER, "WWW.Example.COM", "WWW.Example.COM", 1);
    InsertName(MAP_AUTH, "Realm", "AbC=", 2);
    Settings.FileCaseFormat = 2;
    InsertName(MAP_CONTENTTYPE, "text/Html", nullptr, 1);
    InsertName(MAP_SERVERTYPE, "Apache/1.3", nullptr, 1);

    EXPECT_STREQ(FindNameString(MAP_SERVER, "WWW.EXAMPLE.COM"), "www.example.com");
    EXPECT_STREQ(FindNameString(MAP_AUTH, "realm"), "AbC=");  // tables 4, 5, 8-10 unchanged
    EXPECT_STREQ(FindNameString(MAP_CONTENTTYPE, "text/html"), "TEXT/HTML");
    EXPECT_STREQ(FindNameString(MAP_SERVERTYPE, "apache/1.3"), "Apache/1.3");
}

TEST_F(Names, ValueEqualToKeyIsNotStoredAndInsertReplaces)
{
    // The value equals the key once case is folded, so no value is stored. FindNameString then
    // returns the key exactly as it was inserted.
    InsertName(MAP_SERVER, "Host.X", "host.x", 1);
    Element *e = FindMapEntry(MAP_SERVER, "host.x", 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, nullptr);
    EXPECT_STREQ(FindNameString(MAP_SERVER, "HOST.X"), "Host.X");

    // A key that differs only in case replaces the element rather than adding a second one.
    // FindName returns the new type and copies the value into dynamic string 30.
    InsertName(MAP_SERVER, "host.X", "canon.x", 10);
    EXPECT_EQ(Count(MAP_SERVER), 1);
    EXPECT_EQ(FindName(MAP_SERVER, "host.x", 1, 30), 10);
    EXPECT_STREQ(Dstrval(30), "canon.x");
    // A null key finds nothing and returns 0, the same as a key that is absent.
    EXPECT_EQ(FindName(MAP_SERVER, nullptr, 1, 30), 0);
    EXPECT_EQ(FindName(MAP_SERVER, "absent", 1, -1), 0);
}

TEST_F(Names, HandedOutStringsOutliveReplacementAndDeletion)
{
    InsertName(MAP_SERVER, "h", "first", 1);
    const char *kept = FindNameString(MAP_SERVER, "h");
    // The MAP_SERVERKEY lookup gives the key under which the host element is stored. That key
    // string survives the deletion below, just as the value survives replacement and FreeName.
    const char *key = FindNameString(MAP_SERVERKEY, "h");
    InsertName(MAP_SERVER, "h", "second", 1);
    EXPECT_STREQ(kept, "first");  // still readable (ASan checks the memory)
    EXPECT_STREQ(FindNameString(MAP_SERVER, "h"), "second");
    EXPECT_EQ(DeleteName(MAP_SERVER, "h"), 1);
    EXPECT_STREQ(key, "h");
    EXPECT_EQ(FindNameString(MAP_SERVER, "h"), nullptr);
    FreeName(MAP_SERVER);
    EXPECT_STREQ(kept, "first");
}

TEST_F(Names, ReverseLookupAndServerKey)
{
    InsertName(MAP_SERVER, "alias.x", "canon.x", 1);
    InsertName(MAP_SERVER, "canon.x", "canon.x", 1);
    // Table order is sorted by key, so alias.x comes before canon.x. Its value matches the text,
    // so it is returned ahead of the element keyed canon.x.
    Element *e = FindMapEntry(MAP_SERVER, "CANON.X", 0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "alias.x");  // first in order whose value or key matches
    // The folded name finds the element and its stored lower-case key comes back. A name with no
    // element gives null.
    EXPECT_STREQ(FindNameString(MAP_SERVERKEY, "ALIAS.X"), "alias.x");
    EXPECT_STREQ(FindNameString(MAP_SERVER, "alias.x"), "canon.x");
    EXPECT_EQ(FindNameString(MAP_SERVERKEY, "nothere"), nullptr);
}

TEST_F(Names, KeysWithStarsAndEightBitCharactersAreFound)
{
    // Tree order is the wildcard order, so searches must use it too.
    const char *keys[] = {"http://x/a*b", "http://x/a", "http://x/ab", "http://x/\xc3\xa9t\xc3\xa9",
                          "http://x/z", "http://x/*", "http://x/a**"};
    // Seven distinct keys: a bare star, a double star, a star in the middle, and bytes above 0x7f.
    // Count shows that none were merged, and that each single delete removes exactly one.
    for (const char *k : keys)
        InsertName(MAP_RETRIEVED, k, nullptr, 1);
    for (const char *k : keys)
        EXPECT_EQ(FindName(MAP_RETRIEVED, k, 1, -1), 1) << k;
    EXPECT_EQ(Count(MAP_RETRIEVED), 7);
    for (const char *k : keys)
        EXPECT_EQ(DeleteName(MAP_RETRIEVED, k), 1) << k;
    EXPECT_EQ(Count(MAP_RETRIEVED), 0);
}

TEST_F(Names, RestrictionPatternOrderLetsSiteAllowBeatStarDeny)
{
    // In mode 0 the stored keys are the patterns. GetName index 0 shows that the site pattern
    // comes first in table order. The first match therefore wins, so a.GIF under site.x is allowed
    // even though its extension matches *.gif regardless of case. A text that matches no pattern
    // gives 0.
    InsertName(MAP_RESTRICT, "*.gif", "*.gif", RESTRICT_DENY);
    InsertName(MAP_RESTRICT, "http://site.x/*", "http://site.x/*", RESTRICT_ALLOW);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://site.x/img/a.GIF", 0, -1), RESTRICT_ALLOW);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://other.x/a.gif", 0, -1), RESTRICT_DENY);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://other.x/a.png", 0, -1), 0);
    char key[NAME_BUFSIZE];
    int type = 0;
    ASSERT_EQ(GetName(0, MAP_RESTRICT, key, nullptr, &type), 1);
    EXPECT_STREQ(key, "http://site.x/*");
    EXPECT_EQ(type, RESTRICT_ALLOW);
}

TEST_F(Names, PatternModesTwoAndOther)
{
    InsertName(MAP_RESTRICT, "http://a.x/dir/*", nullptr, RESTRICT_DENY);
    // Mode 2: the text is the pattern, matched against the stored keys.
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://a.x/*", 2, -1), RESTRICT_DENY);
    // In mode 2 the stored pattern is not matched against the text, so a URL under the stored
    // directory is not found.
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://a.x/dir/f", 2, -1), 0);
    // Other modes: the stored key is the pattern.
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://a.x/dir/f", 1, -1), RESTRICT_DENY);
    // In mode 1 a star in the text matches nothing, so a broader text does not reach a narrower
    // stored key.
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://a.x/*", 1, -1), 0);
}

TEST_F(Names, CommandPatternsFindFirstMatchInTableOrder)
{
    InsertName(MAP_CMDURL, "http://a.x/", "site-a %u", 1);
    InsertName(MAP_CMDURL, "*.html", "all-html %u", 1);
    // The ordered walk would stop at the site pattern sorting before the text.
    EXPECT_STREQ(FindNameString(MAP_CMDURL, "http://b.x/x.html"), "all-html %u");
    EXPECT_STREQ(FindNameString(MAP_CMDURL, "http://a.x/x.html"), "site-a %u");
    InsertName(MAP_CMDPATTERN, "http://a.x/", "p-a", 1);
    InsertName(MAP_CMDPATTERN, "*.gif", "p-gif", 1);
    EXPECT_STREQ(FindNameString(MAP_CMDPATTERN, "http://b.x/i.gif"), "p-gif");
    EXPECT_EQ(FindNameString(MAP_CMDPATTERN, "http://b.x/i.png"), nullptr);
    // The restriction table keeps the ordered walk, which stops early here.
    InsertName(MAP_RESTRICT, "http://a.x/", nullptr, RESTRICT_DENY);
    InsertName(MAP_RESTRICT, "*.html", nullptr, RESTRICT_ALLOW);
    // Mode 1 returns 0 for a URL that *.html would allow. Mode 0 scans every pattern and returns
    // RESTRICT_ALLOW for the same text.
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://b.x/x.html", 1, -1), 0);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://b.x/x.html", 0, -1), RESTRICT_ALLOW);
}

TEST_F(Names, RobotsRulesCannotBeReplacedOrDeletedByUsers)
{
    InsertName(MAP_RESTRICT, "http://s.x/private/*", nullptr, RESTRICT_ROBOTS);
    testing::internal::CaptureStdout();
    // An allow with the same key as the robots rule, a broader allow that covers it, and a plain
    // DeleteName are all refused. The message is printed once or more, and the table keeps its
    // single robots element.
    InsertName(MAP_RESTRICT, "http://s.x/private/*", nullptr, RESTRICT_ALLOW);
    InsertName(MAP_RESTRICT, "http://s.x/*", nullptr, RESTRICT_ALLOW);  // broader
    EXPECT_EQ(DeleteName(MAP_RESTRICT, "http://s.x/private/*"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Server explicitly forbids this software."), std::string::npos);
    EXPECT_EQ(Count(MAP_RESTRICT), 1);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://s.x/private/a", 0, -1), RESTRICT_ROBOTS);

    // A narrower rule that matches nothing stored is accepted.
    InsertName(MAP_RESTRICT, "http://s.x/public/*", nullptr, RESTRICT_ALLOW);
    EXPECT_EQ(Count(MAP_RESTRICT), 2);

    // With a last argument of 0, _DeleteName removes the robots rule that DeleteName refused. URLs
    // under that rule are then no longer restricted.
    EXPECT_EQ(_DeleteName(MAP_RESTRICT, "http://s.x/private/*", 0), 1);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://s.x/private/a", 0, -1), 0);
}

TEST_F(Names, RobotsRulesAddUpWithoutMessages)
{
    testing::internal::CaptureStdout();
    // The duplicate robots insert adds nothing, and the broader robots rule is accepted without a
    // message, so two elements remain.
    InsertName(MAP_RESTRICT, "http://s.x/a/b*", nullptr, RESTRICT_ROBOTS);
    InsertName(MAP_RESTRICT, "http://s.x/a/b*", nullptr, RESTRICT_ROBOTS);
    InsertName(MAP_RESTRICT, "http://s.x/a*", nullptr, RESTRICT_ROBOTS);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("forbids"), std::string::npos);
    EXPECT_EQ(Count(MAP_RESTRICT), 2);
    EXPECT_EQ(FindName(MAP_RESTRICT, "http://s.x/a/c", 0, -1), RESTRICT_ROBOTS);
}

TEST_F(Names, FindIPForms)
{
    EXPECT_EQ(FindIP(nullptr), 0xffffffffu);
    EXPECT_EQ(FindIP(""), 0xffffffffu);
    EXPECT_EQ(FindIP("10.1.2.3"), inet_addr("10.1.2.3"));
    // A plain decimal is taken as a 32-bit host-order address: 167772161 = 10·16777216 + 1, which
    // is 10.0.0.1.
    EXPECT_EQ(FindIP("167772161"), inet_addr("10.0.0.1"));
    EXPECT_EQ(FindIP("+167772161"), inet_addr("10.0.0.1"));
    EXPECT_EQ(FindIP("-1"), 0xffffffffu);
    EXPECT_EQ(FindIP("99999999999"), htonl(0x7fffffffu));  // saturates
    EXPECT_EQ(FindIP("255.255.255.255"), 0xffffffffu);
    EXPECT_EQ(FindIP("host.x"), 0xffffffffu);
    InsertName(MAP_SERVER, "host.x", "host.x", 1);
    InsertName(MAP_SERVER, "10.9.8.7", "host.x", 1);
    EXPECT_EQ(FindIP("HOST.X"), inet_addr("10.9.8.7"));
    InsertName(MAP_SERVER, "alias.x", "other.x", 1);
    EXPECT_EQ(FindIP("other.x"), 0xffffffffu);  // key is no address
}

TEST_F(Names, GetNameBoundsAndEnd)
{
    std::string longkey(1000, 'k');
    std::string longvalue(700, 'v');
    InsertName(MAP_AUTH, longkey.c_str(), longvalue.c_str(), 2);
    char key[NAME_BUFSIZE], value[NAME_BUFSIZE];
    int type = 0;
    ASSERT_EQ(GetName(0, MAP_AUTH, key, value, &type), 1);
    // With the default sizes, keys and values are cut to NAME_BUFSIZE − 1 characters plus the
    // terminator.
    EXPECT_EQ(strlen(key), NAME_BUFSIZE - 1);
    EXPECT_EQ(strlen(value), NAME_BUFSIZE - 1);
    EXPECT_EQ(type, 2);
    char small[8];
    // An explicit size of 8 keeps 7 characters. A null value pointer is passed with size 0.
    ASSERT_EQ(GetName(0, MAP_AUTH, small, nullptr, &type, sizeof small, 0), 1);
    EXPECT_STREQ(small, "kkkkkkk");

    strcpy(key, "untouched");
    type = 42;
    // Indices past the end, or negative, return 0 and leave the key and the type as they were.
    EXPECT_EQ(GetName(1, MAP_AUTH, key, value, &type), 0);
    EXPECT_EQ(GetName(-1, MAP_AUTH, key, value, &type), 0);
    EXPECT_STREQ(key, "untouched");
    EXPECT_EQ(type, 42);

    InsertName(MAP_SERVICE, "http:", nullptr, 1);
    ASSERT_EQ(GetName(0, MAP_SERVICE, key, value, &type), 1);
    EXPECT_STREQ(value, "");  // no value: the empty text
}

TEST_F(Names, FreeMapsNameEmptiesEveryTable)
{
    // Each table index from 0 to MAP_TABLES − 1 accepts an insert. FreeMapsName must empty all of
    // them.
    for (int t = 0; t < MAP_TABLES; t++)
        InsertName(t, "k", "v", 1);
    FreeMapsName();
    for (int t = 0; t < MAP_TABLES; t++)
        EXPECT_EQ(Count(t), 0) << t;
}

TEST_F(Names, InitNameWritesUpdateHeaderAndMapfileLines)
{
    char path[] = "/tmp/names_update_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The local path is cleared before InitName runs. The update log is opened for writing at the
    // temporary path.
    Dstrclr(STR_LOCALPATH);
    ASSERT_EQ(LogOpen(LOG_UPDATE, path, "w"), 1);
    Settings.FileCaseFormat = 1;
    Settings.FatFormat = 3;
    InsertName(MAP_FILE, "Long-Name.HTML", "short.htm", 1);
    InsertName(MAP_FILE, "bad\nname", "x", 1);  // would break the line apart
    // InitName returns 0. The log is closed before the file is read back, so every line written is
    // in it. The entry with a newline in its key is missing from the output.
    EXPECT_EQ(InitName(), 0);
    LogClose(LOG_UPDATE);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(),
              "# File configurations\nFileCaseFormat lower\nFATFormat TRUE\n#\n"
              "mapfile index.html index.htm\n"  // from mapping the index name
              "mapfile Long-Name.HTML short.htm\n"  // the dump of the table
              "mapfile index.html index.htm\n");
    // After InitName, ".." maps to itself in the file table and "http:" is in the service table.
    // The index name maps to the short form because FatFormat was set to 3.
    EXPECT_STREQ(FindNameString(MAP_FILE, ".."), "..");
    EXPECT_STREQ(FindNameString(MAP_SERVICE, "HTTP:"), "http:");
    EXPECT_STREQ(INDEX_MAPPED, "index.htm");
    unlink(path);
}

}  // namespace
