// The restriction table against a plain model of it: a list in wildcard
// order, each rule checked by walking it from the start. Random rules of
// every type, with and without stars, must leave the same table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "core/dstr.h"
#include "core/match.h"
#include "ravelstan/names/names.h"

namespace {

// A pattern and its restriction type as the model keeps them; the test compares them against table
// entries by case-insensitive name and by exact type.
struct Rule {
    std::string name;
    int type;
};

// The star-aware comparison decides first; only on a tie does the plain case-insensitive
// comparison decide, so two patterns order as equal only when their names also match ignoring
// case.
int Order(const std::string &a, const std::string &b)
{
    int r = Starstricmp(a.c_str(), b.c_str());
    return r ? r : strcasecmp(a.c_str(), b.c_str());
}

// The first rule the new pattern matches, walking until the order says
// nothing can follow; -1 when none.
int FirstMatch(const std::vector<Rule> &model, const std::string &pattern)
{
    for (size_t i = 0; i < model.size(); i++) {
        if (StarMatch(pattern.c_str(), model[i].name.c_str()))
            return (int)i;
        // The model is sorted by Order, so once the pattern sorts before an entry, no later entry
        // can be the first one it matches.
        if (Order(pattern, model[i].name) < 0)
            return -1;
    }
    return -1;
}

void ModelInsert(std::vector<Rule> &model, const std::string &pattern, int type)
{
    int found = FirstMatch(model, pattern);
    // An earlier robots rule that the pattern matches wins. Any other type is dropped outright,
    // and a robots pattern is dropped only when its name equals the matched one ignoring case.
    if (found >= 0 && model[found].type == RESTRICT_ROBOTS) {
        if (type != RESTRICT_ROBOTS || strcasecmp(model[found].name.c_str(), pattern.c_str()) == 0)
            return;
    }
    // An entry equal by Order is replaced rather than kept twice; after the break, at most one
    // entry is removed.
    for (size_t i = 0; i < model.size(); i++)
        if (Order(pattern, model[i].name) == 0) {
            model.erase(model.begin() + (long)i);
            break;
        }
    size_t at = 0;
    // The new rule goes after every entry that orders at or before it, which keeps the list
    // sorted.
    while (at < model.size() && Order(pattern, model[at].name) >= 0)
        at++;
    model.insert(model.begin() + (long)at, Rule{pattern, type});
}

std::vector<Rule> Table()
{
    std::vector<Rule> rules;
    char name[256], value[256];
    int type;
    // Entries are read by index until GetName reports none left.
    for (int i = 0; GetName(i, MAP_RESTRICT, name, value, &type, sizeof name, sizeof value); i++)
        rules.push_back(Rule{name, type});
    return rules;
}

TEST(RestrictionTable, SameRulesInTheSameOrderAsAWalkFromTheStart)
{
    std::mt19937 random(7);
    // The servers differ only in case or port, and one is empty and one a bare star, so the
    // generated patterns often collide ignoring case or match one another.
    const char *const servers[] = {"http://a.x/", "http://A.x/", "http://b.x:81/", "", "*"};
    const char pieces[] = "ab/*";
    for (int round = 0; round < 40; round++) {
        DstrInit();
        SetNames();
        std::vector<Rule> model;
        // Anything printed while inserting is captured here and thrown away after the loop.
        testing::internal::CaptureStdout();
        for (int n = 0; n < 120; n++) {
            std::string pattern = servers[random() % 5];
            for (int len = (int)(random() % 5); len > 0; len--)
                pattern += pieces[random() % 4];
            if (random() % 3)
                pattern += '*';
            // Types run from 1 to 3.
            int type = 1 + (int)(random() % 3);
            InsertName(MAP_RESTRICT, pattern.c_str(), pattern.c_str(), type);
            ModelInsert(model, pattern, type);
        }
        testing::internal::GetCapturedStdout();
        std::vector<Rule> table = Table();
        ASSERT_EQ(table.size(), model.size()) << "round " << round;
        for (size_t i = 0; i < model.size(); i++) {
            EXPECT_EQ(strcasecmp(table[i].name.c_str(), model[i].name.c_str()), 0)
                << "round " << round << " rule " << i << ": " << table[i].name << " / " << model[i].name;
            EXPECT_EQ(table[i].type, model[i].type) << "round " << round << " rule " << i;
        }
        // Each round frees the maps and dynamic strings, so the next round starts from an empty
        // table.
        FreeMapsName();
        DstrClose();
    }
}

}  // namespace
