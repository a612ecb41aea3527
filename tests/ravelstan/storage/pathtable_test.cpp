// The path table must agree with a plain map through puts, erases, revivals,
// extra texts that change length, and the rebuilds that drop erased records;
// a record is never split across cache lines it could fit in.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "ravelstan/storage/pathtable.h"

TEST(PathTable, AgreesWithAMapThroughChanges)
{
    std::mt19937 rng(11);
    PathTable<int> table;
    std::map<std::string, std::pair<int, std::string>> model;
    auto key = [&](unsigned n) {
        // Short and long texts, and texts that are prefixes of each other.
        std::string k = "/m/h/d" + std::to_string(n % 37);
        if (n % 3)
            k += "/p" + std::to_string(n) + ".html";
        if (n % 7 == 0)
            k += std::string(40, 'x');
        return k;
    };
    for (int step = 0; step < 20000; step++) {
        std::string k = key(rng() % 500);
        switch (rng() % 4) {
        case 0:
        case 1: {
            // Extra texts of several lengths, some none.
            std::string extra(step % 5 == 0 ? 0 : step % 23, (char)('a' + step % 26));
            table.Put(k, step, extra);
            model[k] = {step, extra};
            break;
        }
        case 2:
            table.Erase(k);
            model.erase(k);
            break;
        default:
            if (rng() % 500 == 0) {
                table.Clear();
                model.clear();
            }
            break;
        }
        std::string probe = key(rng() % 500);
        const int *v = table.Find(probe);
        auto it = model.find(probe);
        ASSERT_EQ(v != nullptr, it != model.end()) << "step " << step << " " << probe;
        if (v) {
            ASSERT_EQ(*v, it->second.first) << "step " << step;
            ASSERT_EQ(table.TextAt(table.FindAt(probe)), probe);
            ASSERT_EQ(table.ExtraAt(table.FindAt(probe)), it->second.second) << "step " << step;
            // A record that fits in a cache line lies within one.
            size_t bytes = sizeof(PathTable<int>::Head) + probe.size() + it->second.second.size();
            uintptr_t into = (uintptr_t)&table.HeadAt(table.FindAt(probe)) % 64;
            if (bytes <= 64) {
                ASSERT_LE(into + bytes, 64u) << "step " << step;
            }
        }
        ASSERT_EQ(table.Size(), model.size());
    }
    EXPECT_EQ(table.Find(""), nullptr);
    table.Put("", 5);
    ASSERT_NE(table.Find(""), nullptr);
    EXPECT_EQ(*table.Find(""), 5);
}
