// Exact key lookups go through a hash kept beside each table: it must agree
// with the table through insertions, replacements, deletions and resets.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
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
    std::set<std::string> present;  // lowered keys
    auto key = [&](unsigned n, bool upper) {
        std::string k = "http://h/p" + std::to_string(n) + ".html";
        if (upper)
            for (char &c : k)
                c = (char)toupper((unsigned char)c);
        return k;
    };
    for (int step = 0; step < 3000; step++) {
        unsigned n = rng() % 200;
        bool upper = rng() % 2;
        switch (rng() % 4) {
        case 0:
        case 1:
            InsertName(MAP_RETRIEVED, key(n, upper).c_str(), nullptr, (int)(step % 7));
            present.insert(key(n, false));
            break;
        case 2:
            DeleteName(MAP_RETRIEVED, key(n, upper).c_str());
            present.erase(key(n, false));
            break;
        default:
            // A change the index did not see: it must notice and rebuild.
            MapChanges[MAP_RETRIEVED]++;
            break;
        }
        unsigned probe = rng() % 200;
        Element *e = FindMapEntry(MAP_RETRIEVED, key(probe, rng() % 2).c_str(), 1);
        ASSERT_EQ(e != nullptr, present.count(key(probe, false)) == 1) << "step " << step;
        if (e) {
            ASSERT_EQ(strcasecmp(e->name, key(probe, false).c_str()), 0);
        }
    }
    InsertName(MAP_RETRIEVED, "http://h/x", nullptr, 5);
    InsertName(MAP_RETRIEVED, "HTTP://H/X", nullptr, 6);
    EXPECT_EQ(FindName(MAP_RETRIEVED, "http://h/X", 1, -1), 6);  // replaced
    FreeName(MAP_RETRIEVED);
    EXPECT_EQ(FindMapEntry(MAP_RETRIEVED, "http://h/x", 1), nullptr);
}

} // namespace
