/*
 * Tests pin down the case-insensitive star matching and ordering that the pattern tables rely on.
 * StarMatch tests whether a text fits a pattern in which '*' spans any run. Starstricmp orders
 * patterns, and the record comparators apply both to Rec records through their name and value. The
 * last test builds a list kept in CompStar3 order and checks that CompAll, walking it from the
 * start, returns the most specific pattern that fits a key.
 */
#include "core/match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Record handed to the comparators by pointer; value may be null.
struct Rec {
    const char *name;
    const char *value;
    int type;
};

TEST(StarMatch, Cases)
{
    // A pattern without a star matches any text it begins, as abc against ABCdef. Once a star
    // appears, the text must end where the pattern ends, so *.html rejects a.html.bak.
    EXPECT_EQ(StarMatch("*", "anything"), 1);
    EXPECT_EQ(StarMatch("*", ""), 1);
    EXPECT_EQ(StarMatch("*", "*abc"), 1);
    EXPECT_EQ(StarMatch("a*", "A*bc"), 1);
    EXPECT_EQ(StarMatch("*c", "*bc"), 0);  // the stars are paired
    EXPECT_EQ(StarMatch("", ""), 1);
    EXPECT_EQ(StarMatch("", "a"), 0);
    EXPECT_EQ(StarMatch("abc", "ABCdef"), 1);
    EXPECT_EQ(StarMatch("abcd", "abc"), 0);
    EXPECT_EQ(StarMatch("*.html", "a.HTML"), 1);
    EXPECT_EQ(StarMatch("*.html", "a.html.bak"), 0);
    EXPECT_EQ(StarMatch("a*c", "abbbc"), 1);
    EXPECT_EQ(StarMatch("a*c", "abcd"), 0);
    EXPECT_EQ(StarMatch("a*b*", "xab"), 0);
    EXPECT_EQ(StarMatch("*b*d", "abcbd"), 1);
    EXPECT_EQ(StarMatch("*x", "*x"), 1);
    EXPECT_EQ(StarMatch("a**c", "abc"), 1);
    EXPECT_EQ(StarMatch("http://www.x.com/", "http://WWW.X.COM/docs/a.html"), 1);
    EXPECT_EQ(StarMatch("http://*.x.com/*.gif", "http://img.x.com/p/q.GIF"), 1);
    EXPECT_EQ(StarMatch("http://*.x.com/*.gif", "http://img.y.com/p/q.gif"), 0);
    EXPECT_EQ(StarMatch("*a*ab", "aab"), 1);
    EXPECT_EQ(StarMatch("*ab*bc", "abc"), 0);
    // A null pattern matches nothing.
    EXPECT_EQ(StarMatch(nullptr, "a"), 0);
    // Many stars on both sides stay cheap: one way through, no backtracking.
    std::string stars(5000, '*');
    EXPECT_EQ(StarMatch((stars + "x").c_str(), (stars + "y").c_str()), 0);
    EXPECT_EQ(StarMatch((stars + "x").c_str(), (stars + "x").c_str()), 1);
}

TEST(Starstricmp, Ordering)
{
    // Case is ignored and '*' sorts after the ordinary characters shown, so a* comes after ab. A
    // text that ends early sorts first, as a before ab, but a pattern ending in a star sorts after
    // one going on past the same star, as a* after a*b.
    EXPECT_EQ(Starstricmp("ab", "AB"), 0);
    EXPECT_EQ(Starstricmp("a*", "ab"), 1);
    EXPECT_EQ(Starstricmp("ab", "a*"), -1);
    EXPECT_EQ(Starstricmp("a*", "a*b"), 1);
    EXPECT_EQ(Starstricmp("a*b", "a*"), -1);
    EXPECT_EQ(Starstricmp("a", "ab"), -1);
    EXPECT_EQ(Starstricmp("ab", "a"), 1);
    EXPECT_EQ(Starstricmp("a*", "a"), 1);
    EXPECT_EQ(Starstricmp("", ""), 0);
    EXPECT_EQ(Starstricmp("a*", "a*"), 0);
    EXPECT_EQ(Starstricmp("b", "a"), 1);
    // Past the sign, the result is the difference of the lowercased characters: A becomes a, and
    // 'a' - 'c' gives -2.
    EXPECT_EQ(Starstricmp("A", "c"), 'a' - 'c');
    EXPECT_GT(Starstricmp("a", "\xe9"), 0);  // signed characters
}

TEST(Compare, Records)
{
    Rec host{"WWW.Example.com", nullptr, 1}, alias{"www.example.COM", "Example.com", 1};
    // Stricmp compares names only, so host and alias are equal; StricmpMap uses alias's value
    // Example.com and differs, while canon's value matches host's name.
    EXPECT_EQ(Stricmp(&host, &alias), 0);
    EXPECT_NE(StricmpMap(&host, &alias), 0);
    Rec canon{"x", "WWW.EXAMPLE.COM", 1};
    EXPECT_EQ(StricmpMap(&host, &canon), 0);

    Rec pat{"http://a.com/*", nullptr, 1}, url{"http://A.com/b/c", nullptr, 1};
    // CompStar2 reads its first record's name as the pattern, so pat fits url and gives 0; with
    // url first, the names are ordered, 'b' against '*'.
    EXPECT_EQ(CompStar2(&pat, &url), 0);
    EXPECT_LT(CompStar2(&url, &pat), 0);  // 'b' before '*'
    // A null record sorts after any record; two nulls are equal.
    EXPECT_EQ(CompStar2(nullptr, &url), 1);
    EXPECT_EQ(CompStar2(nullptr, nullptr), 0);
    EXPECT_EQ(CompStar2(&url, nullptr), -1);

    Rec p1{"http://a.com/", nullptr, 1}, p2{"HTTP://A.COM/", nullptr, 1};
    EXPECT_EQ(Starstricmp(p1.name, p2.name), 0);
    EXPECT_EQ(CompStar3(&p1, &p2), 0);
    EXPECT_LT(CompStar3(&p1, &pat), 0);
    EXPECT_EQ(CompStar3(&p1, &p1), 0);
    EXPECT_EQ(CompStar3(nullptr, &p1), 1);

    // CompStar1S matches a key string against a record's pattern and gives 0 on a fit; a null key
    // sorts after, a null record before.
    EXPECT_EQ(CompStar1S("http://a.com/x", &pat), 0);
    EXPECT_LT(CompStar1S("http://b.com/x", &pat), 0);  // the record sorts before the key
    EXPECT_EQ(CompStar1S(nullptr, &pat), 1);
    EXPECT_EQ(CompStar1S("x", nullptr), -1);

    EXPECT_EQ(CompStar4S("http://a.com/*", &url), 0);
    EXPECT_GT(CompStar4S("http://b.com/*", &url), 0);
    EXPECT_EQ(CompStar4S("HTTP://A.COM/", &p1), 0);
    EXPECT_EQ(CompStar4S("http://a.com/", &p1), 0);

    EXPECT_EQ(CompNameUnique("www.EXAMPLE.com", &host), 0);
    EXPECT_LT(CompNameUnique("a", &host), 0);
    // Here CompNameNotUnique matches alias by its value, and host, which has none, by its name.
    EXPECT_EQ(CompNameNotUnique("example.com", &alias), 0);
    EXPECT_EQ(CompNameNotUnique("www.example.com", &host), 0);
}

TEST(Compare, PatternTableOrderPutsSpecificFirst)
{
    ADT adt;
    ADT_Init(ADT_LIST, &adt);
    void *root = nullptr;
    std::vector<Rec> recs = {{"http://a.com/*", nullptr, 1},
                             {"*", nullptr, 1},
                             {"http://a.com/b/*", nullptr, 1},
                             {"http://a.com/b/c.html", nullptr, 1},
                             {"http://*", nullptr, 1}};
    for (Rec &r : recs)
        root = adt.Insert(root, &r, CompStar3);
    std::vector<std::string> order;
    for (void *n = adt.Minimum(root); n; n = adt.Successor(n))
        order.push_back(static_cast<Rec *>(adt.Data(n))->name);
    EXPECT_EQ(order, (std::vector<std::string>{"http://a.com/b/c.html", "http://a.com/b/*",
                                               "http://a.com/*", "http://*", "*"}));
    Rec *hit = static_cast<Rec *>(CompAll(&adt, root, "http://a.com/b/d.gif", CompStar1S));
    ASSERT_NE(hit, nullptr);
    EXPECT_STREQ(hit->name, "http://a.com/b/*");
    hit = static_cast<Rec *>(CompAll(&adt, root, "ftp://z", CompStar1S));
    ASSERT_NE(hit, nullptr);
    EXPECT_STREQ(hit->name, "*");
    adt.DeleteADT(root);

    ADT tree;
    ADT_Init(ADT_RB, &tree);
    // With a null root, both a red-black tree and a list give null.
    EXPECT_EQ(CompAll(&tree, nullptr, "x", CompStar1S), nullptr);
    EXPECT_EQ(CompAll(&adt, nullptr, "x", CompStar1S), nullptr);
}

}  // namespace
