// Exact key lookups go through a hash kept beside each table: it must agree
// with the table through insertions, replacements, deletions and resets, and
// the table's order must hold every element however late it entered.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/names/keyindex.h"
#include "ravelstan/names/names.h"

namespace {

class KeyIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        DstrInit();
        Settings.FileCaseFormat = 0;
        SetNames();
    }
    void TearDown() override
    {
        FreeMapsName();
        DstrClose();
    }
};

TEST_F(KeyIndex, AgreesWithTheTableThroughChanges)
{
    std::mt19937 rng(3);
    std::map<std::string, int> present;  // lowered key -> type of the last insert
    // Short keys (kept with their text among the recent hits) and long ones.
    auto key = [&](unsigned n, bool upper) {
        std::string k = n % 3 == 0 ? "p" + std::to_string(n)
                                   : "http://h/a/long/path/p" + std::to_string(n) + ".html";
        if (upper)
            for (char &c : k)
                c = (char)toupper((unsigned char)c);
        return k;
    };
    for (int step = 0; step < 6000; step++) {
        unsigned n = rng() % 300;
        bool upper = rng() % 2;
        switch (rng() % 5) {
        case 0:
        case 1:
            InsertName(MAP_CONTENTTYPE, key(n, upper).c_str(), nullptr, (int)(step % 7) + 1);
            present[key(n, false)] = (int)(step % 7) + 1;
            break;
        case 2:
            DeleteName(MAP_CONTENTTYPE, key(n, upper).c_str());
            present.erase(key(n, false));
            break;
        case 3:
            // The same few keys asked again and again, as references do.
            for (unsigned r = 0; r < 4; r++) {
                std::string k = key(r, rng() % 2);
                int type = FindName(MAP_CONTENTTYPE, k.c_str(), 1, -1);
                auto it = present.find(key(r, false));
                ASSERT_EQ(type, it == present.end() ? 0 : it->second) << "step " << step << " " << k;
            }
            break;
        default:
            // A change the index did not see: it must notice and rebuild.
            MapChanges[MAP_CONTENTTYPE]++;
            break;
        }
        if (step % 500 == 0) {
            // In table order, with every element put so far and none replaced.
            char name[NAME_BUFSIZE], value[NAME_BUFSIZE];
            int type, i = 0;
            for (auto &[lowered, t] : present) {
                ASSERT_TRUE(GetName(i++, MAP_CONTENTTYPE, name, value, &type, sizeof name, sizeof value));
                ASSERT_EQ(strcasecmp(name, lowered.c_str()), 0) << "step " << step;
                ASSERT_EQ(type, t);
            }
            ASSERT_FALSE(GetName(i, MAP_CONTENTTYPE, name, value, &type, sizeof name, sizeof value));
        }
        unsigned probe = rng() % 300;
        std::string k = key(probe, rng() % 2);
        Element *e = FindMapEntry(MAP_CONTENTTYPE, k.c_str(), 1);
        auto it = present.find(key(probe, false));
        ASSERT_EQ(e != nullptr, it != present.end()) << "step " << step;
        if (e) {
            ASSERT_EQ(strcasecmp(e->name, key(probe, false).c_str()), 0);
            ASSERT_EQ(e->type, it->second) << "step " << step;  // never a replaced element
        }
    }
    FreeName(MAP_CONTENTTYPE);
    EXPECT_EQ(FindMapEntry(MAP_CONTENTTYPE, "p3", 1), nullptr);
    InsertName(MAP_SERVICE, "gopher:", "gopher:", 1);
    FreeMapsName();
    SetNames();
    EXPECT_EQ(FindMapEntry(MAP_SERVICE, "gopher:", 1), nullptr);
}

// A server may tell documents apart by the case of their paths and queries:
// handled URLs ignore case in service, host and port only, file-name
// components not at all, whatever case the local names are given.
TEST_F(KeyIndex, DocumentNamesKeepTheirCase)
{
    Settings.FileCaseFormat = 1;
    InsertName(MAP_RETRIEVED, "http://h/x?Q", nullptr, 5);
    InsertName(MAP_RETRIEVED, "http://h/X?Q", nullptr, 6);
    EXPECT_EQ(FindName(MAP_RETRIEVED, "HTTP://H/x?Q", 1, -1), 5);
    EXPECT_EQ(FindName(MAP_RETRIEVED, "http://h/X?Q", 1, -1), 6);
    EXPECT_EQ(FindName(MAP_RETRIEVED, "http://h/x?q", 1, -1), 0);
    EXPECT_STREQ(FindNameString(MAP_RETRIEVED, "http://H/X?Q"), "http://h/X?Q");
    EXPECT_EQ(DeleteName(MAP_RETRIEVED, "http://h/x?q"), 0);
    EXPECT_EQ(DeleteName(MAP_RETRIEVED, "http://H/x?Q"), 1);
    EXPECT_EQ(FindName(MAP_RETRIEVED, "http://h/X?Q", 1, -1), 6);

    InsertName(MAP_FILE, "Page.HTML", "Page.HTML", 1);
    InsertName(MAP_FILE, "page.html", "page.1.html", 1);
    EXPECT_STREQ(FindNameString(MAP_FILE, "Page.HTML"), "page.html");
    EXPECT_STREQ(FindNameString(MAP_FILE, "page.html"), "page.1.html");
    EXPECT_EQ(FindMapEntry(MAP_FILE, "PAGE.html", 1), nullptr);
}

// The word-at-a-time folding must agree with folding byte by byte, for
// every byte value in every position.
TEST(FoldWord, AgreesWithFoldByte)
{
    for (int pos = 0; pos < 8; pos++)
        for (int c = 0; c < 256; c++) {
            unsigned char in[8] = {'x', 'Y', '@', '[', 0x80, 0xc1, 'Z', 'a'};
            in[pos] = (unsigned char)c;
            uint64_t w;
            memcpy(&w, in, 8);
            w = FoldWord(w);
            unsigned char out[8];
            memcpy(out, &w, 8);
            for (int i = 0; i < 8; i++)
                ASSERT_EQ(out[i], FoldByte(in[i])) << "byte " << c << " at " << pos;
        }
    EXPECT_EQ(FoldHashOf("Index.HTML/Abc"), FoldHashOf("index.html/aBC"));
    EXPECT_TRUE(FoldEquals("ABCdef\xc9", "abcDEF\xc9"));
    EXPECT_FALSE(FoldEquals("\xc9", "\xe9"));  // only ASCII letters fold
}

} // namespace
