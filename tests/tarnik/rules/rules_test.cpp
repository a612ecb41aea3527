// Rule tables, storing rules, conditions and the rules-file reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/dstr.h"
#include "tarnik/rules/rules.h"

namespace {

// Each test starts from freshly initialised Dstr and Arg modules and closes them in reverse order,
// and the counts below rely on that.
class Rules : public ::testing::Test {
protected:
    void SetUp() override
    {
        DstrInit();
        ArgInit();
    }
    void TearDown() override
    {
        ArgClose();
        DstrClose();
    }
    // Reads rules text as a rules file; returns what was printed on stdout.
    std::string Read(const std::string &text)
    {
        // ArgFile reads from a stream, so the text goes to a temporary file rewound to its start.
        // stdout is flushed before the capture ends so buffered reports are included.
        FILE *f = tmpfile();
        fwrite(text.data(), 1, text.size(), f);
        rewind(f);
        testing::internal::CaptureStdout();
        ArgFile(f, 1, 0);
        fflush(stdout);
        fclose(f);
        return testing::internal::GetCapturedStdout();
    }
    static int Count(int table)
    {
        return Adt[table].Count(Root[table]);
    }
    static std::string Row(int table, int n)
    {
        // Formats row n as Name=Value/Level, plus :Message when there is one, with NULL for an
        // absent string and "none" when no row exists, for example "LI=OL/0:m2".
        TagEntry *e = static_cast<TagEntry *>(Adt[table].GetNumData(Root[table], n));
        if (!e)
            return "none";
        std::string s = e->Name ? e->Name : "NULL";
        s += "=";
        s += e->Value ? e->Value : "NULL";
        s += "/" + std::to_string(e->Level);
        if (e->Message)
            s += ":" + std::string(e->Message);
        return s;
    }
};

// TagCompi ignores case, puts an absent value before a present one, and puts the higher Level
// first when names and values are otherwise equal. TagComp and TagCompStr respect case.
TEST_F(Rules, CaseInsensitiveOrderWithAbsentValuesFirstAndHigherLevelFirst)
{
    TagEntry a{(char *)"img", nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0};
    TagEntry b{(char *)"IMG", (char *)"alt", nullptr, 0, 0, 0, nullptr, nullptr, 0};
    TagEntry c{(char *)"IMG", (char *)"ALT", nullptr, 0, 0, 0, nullptr, nullptr, 2};
    EXPECT_LT(TagCompi(&a, &b), 0);
    EXPECT_GT(TagCompi(&b, &a), 0);
    EXPECT_GT(TagCompi(&b, &c), 0);  // level 2 sorts first
    EXPECT_EQ(TagCompi(&b, &b), 0);
    EXPECT_NE(TagComp(&a, &b), 0);   // table 0 compares with case
    EXPECT_EQ(TagCompStri("Img", &b), 0);
    EXPECT_NE(TagCompStr("Img", &b), 0);
}

// "li ul" matches "LI UL" without regard to case and replaces it, taking its spelling and message
// m3. An empty name or value stores nothing.
TEST_F(Rules, SameArgumentsReplaceDifferentOnesAccumulate)
{
    TagInsert(T_BEFORE, "LI", "UL", "m1", 0, 0);
    TagInsert(T_BEFORE, "LI", "OL", "m2", 0, 0);
    TagInsert(T_BEFORE, "li", "ul", "m3", 0, 0);
    ASSERT_EQ(Count(T_BEFORE), 2);
    EXPECT_EQ(Row(T_BEFORE, 0), "LI=OL/0:m2");
    EXPECT_EQ(Row(T_BEFORE, 1), "li=ul/0:m3");
    TagInsert(T_BEFORE, "LI", "", "x", 0, 0);  // no second argument: nothing stored
    TagInsert(T_BEFORE, "", "UL", "x", 0, 0);
    EXPECT_EQ(Count(T_BEFORE), 2);
}

// DefineArg stores at level 100, and the later rules-file define of NAME leaves y in place. A bare
// name gets the value TRUE, while "EMPTY=" gets a null value. A valueless define removes R, so the
// count falls from 4 to 3.
TEST_F(Rules, CommandLineDefinitionsSurviveTheRulesFile)
{
    DefineArg("NAME=y");
    DefineArg("FLAG");
    DefineArg("EMPTY=");
    TagInsert(T_DEFINE, "NAME", "x", nullptr, 0, 1);
    TagInsert(T_DEFINE, "FLAG", nullptr, nullptr, 0, 1);
    EXPECT_EQ(Row(T_DEFINE, 0), "EMPTY=NULL/100");
    EXPECT_EQ(Row(T_DEFINE, 1), "FLAG=TRUE/100");
    EXPECT_EQ(Row(T_DEFINE, 2), "NAME=y/100");
    TagInsert(T_DEFINE, "R", "1", nullptr, 0, 1);
    EXPECT_EQ(Count(T_DEFINE), 4);
    TagInsert(T_DEFINE, "R", nullptr, nullptr, 0, 1);  // a valueless define removes
    EXPECT_EQ(Count(T_DEFINE), 3);
}

// Both arguments reduce to the same 255-character name, so the bare one replaces the first and
// leaves one TRUE row.
TEST_F(Rules, LongCommandLineNamesAreCut)
{
    std::string arg(1000, 'N');
    DefineArg((arg + "=v").c_str());
    DefineArg(arg.c_str());
    ASSERT_EQ(Count(T_DEFINE), 1);
    EXPECT_EQ(Row(T_DEFINE, 0), std::string(255, 'N') + "=TRUE/100");
}

// ArgIf gives 1 for an empty or blank condition. Names match with case, so "a" is unknown. Values
// 0 and any-case false count as false, while an empty value counts as true. Braces quote a name
// holding operator characters, and an unclosed parenthesis is accepted.
TEST_F(Rules, Conditions)
{
    TagInsert(T_DEFINE, "A", "1", nullptr, 0, 1);
    TagInsert(T_DEFINE, "Z", "0", nullptr, 0, 1);
    TagInsert(T_DEFINE, "F", "FaLsE", nullptr, 0, 1);
    TagInsert(T_DEFINE, "two words", "yes", nullptr, 0, 1);
    TagInsert(T_DEFINE, "a&b", "yes", nullptr, 0, 1);
    DefineArg("E=");
    struct {
        const char *cond;
        int want;
    } cases[] = {
        {"", 1},          {"  \t", 1},       {"A", 1},           {"a", 0},
        {"Z", 0},         {"F", 0},          {"E", 1},           {"U", 0},
        {"!U", 1},        {"!!A", 1},        {"!(A)", 0},        {"A & Z", 0},
        {"A | Z", 1},     {"Z | A", 1},      {"(A | U) & !Z", 1}, {"A & U | A", 1},
        {"U & A | A", 0}, {"two words ", 1}, {"(A", 1},          {"((A) & (Z | E))", 1},
        {"! & A", 0},     {"! | Z", 1},      {"{a&b}", 1},       {"{a&b} & Z", 0},
        {"A !", 0},       {"\x01 A", 1},
    };
    for (auto &c : cases) {
        std::string s = c.cond;
        EXPECT_EQ(ArgIf(s.c_str(), (int)s.size()), c.want) << "condition '" << s << "'";
    }
}

// Every action name appears once with arguments a b m, and nothing is printed. T_FIELD ends with
// two rows, and surround_tag also holds the default "*=>" end rule. "never /a" adds a message-less
// a=b row to T_NEVER_CLOSE, and ere compiles its second argument.
TEST_F(Rules, ReaderKeepsEveryRuleOfEveryAction)
{
    std::string out = Read(
        "before a b m\nfound a b m\nignore_tag a b m\nignore_within a b m\n"
        "field_not a b m\nfield a b m\nfrom_http a b m\nmatch a b m\nmust a b m\n"
        "nested a b m\nnever /a b m\nonce a b m\noptional_not a b m\nprocess a b m\n"
        "reset a b m\nsurround_tag a b m\ntag_error a b m\nwithin a b m\nere a b m\n"
        "print_before a b m\nprint_after a b m\nprint_good a b m\nprint_not_html a b m\n"
        "misnested a b m\ninside a b m\nline_length a b m\n");
    EXPECT_EQ(out, "");
    for (int t = 2; t < TABLES; t++) {
        if (t == T_FIELD)
            EXPECT_EQ(Count(t), 2);
        else if (t == T_SURROUND_TAG)
            EXPECT_EQ(Count(t), 2) << "the default end rule and the new one";
        else
            EXPECT_EQ(Count(t), 1) << "table " << t;
    }
    EXPECT_EQ(Row(T_FIELD, 0), "a=b/2:m");
    EXPECT_EQ(Row(T_NEVER, 0), "/a=b/0:m");
    EXPECT_EQ(Row(T_NEVER_CLOSE, 0), "a=b/0");
    EXPECT_EQ(Row(T_SURROUND_TAG, 0), "*=>/0");
    EXPECT_NE(static_cast<TagEntry *>(Adt[T_ERE].GetNumData(Root[T_ERE], 0))->ValueEre, nullptr);
}

// Action names ignore case, and rows sort by name, so B comes before IMG. Blanks and tabs split
// the arguments, while the message keeps its inner blanks and loses the outer ones. define takes
// the rest of the line as its value. An unescaped # cuts the line, but \# stays as written.
TEST_F(Rules, ArgumentsAndMessages)
{
    Read("  FOUND\tIMG   x   a  message\twith  blanks   \ndefine  V   one two  three \n"
         "found B y trailing \\# kept # cut\n");
    EXPECT_EQ(Row(T_FOUND, 0), "B=y/0:trailing \\# kept");
    EXPECT_EQ(Row(T_FOUND, 1), "IMG=x/0:a  message\twith  blanks");
    EXPECT_EQ(Row(T_DEFINE, 0), "V=one two  three/0");
}

// Arguments of 200000 characters are kept whole, and the NUL byte in "a\0b" is dropped from the
// message.
TEST_F(Rules, VeryLongLinesAndNulBytes)
{
    std::string big(200000, 'x');
    std::string text = "found A " + big + " " + big + "\n";
    text += std::string("found B y a\0b\n", 14);
    Read(text);
    ASSERT_EQ(Count(T_FOUND), 2);
    TagEntry *a = static_cast<TagEntry *>(Adt[T_FOUND].GetNumData(Root[T_FOUND], 0));
    EXPECT_EQ(std::string(a->Value), big);
    EXPECT_EQ(std::string(a->Message), big);
    EXPECT_EQ(Row(T_FOUND, 1), "B=y/0:ab");
}

// Both reports come from line one, naming the argument, the reason and the pattern. The rule is
// still stored, with null NameEre and ValueEre.
TEST_F(Rules, BadPatternsAreReportedAndKept)
{
    std::string out = Read("ere (ab [x- m\nere ok * m2\n");
    EXPECT_EQ(out,
              "Tarnik: Bad arg1 (unfinished sub-expression) for ERE: (ab\n"
              "Tarnik: Bad arg2 (unfinished range specification) for ERE: [x-\n");
    ASSERT_EQ(Count(T_ERE), 2);
    TagEntry *bad = static_cast<TagEntry *>(Adt[T_ERE].GetNumData(Root[T_ERE], 0));
    EXPECT_EQ(bad->NameEre, nullptr);
    EXPECT_EQ(bad->ValueEre, nullptr);
}

TEST_F(Rules, UnknownActionNamesItsOwnLine)
{
    testing::internal::CaptureStderr();
    Read("found A - a\n\n# c\nbogus ARG more\nfound B - b");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Unknown action \"bogus ARG\" on line 4.\n");
}

// Inside a false branch the nested if/else/endif blocks are skipped as whole blocks. The first
// branch taken is the final else, whose "if !U" stores e, so only e and g remain.
TEST_F(Rules, NestedBlocksInsideSkippedRegion)
{
    Read("if U\n if A\n found a - x\n else\n found b - x\n endif\n found c - x\n"
         "else if U\n found d - x\nelse\n if !U\n  found e - x\n else if !U\n  found f - x\n"
         " endif\nendif\nfound g - x\n");
    ASSERT_EQ(Count(T_FOUND), 2);
    EXPECT_EQ(Row(T_FOUND, 0), "e=-/0:x");
    EXPECT_EQ(Row(T_FOUND, 1), "g=-/0:x");
}

// 200000 nested ifs and 300000-deep parentheses or & terms still evaluate. Unclosed parentheses
// count as closed, and one false Z makes the long & chain 0.
TEST_F(Rules, DeepNestingNeedsNoStack)
{
    std::string text;
    for (int i = 0; i < 200000; i++)
        text += "if A\n";
    text += "found a - x\n";
    for (int i = 0; i < 200000; i++)
        text += "endif\n";
    text += "found b - x\n";
    TagInsert(T_DEFINE, "A", "1", nullptr, 0, 1);
    Read(text);
    EXPECT_EQ(Count(T_FOUND), 2);

    std::string cond(300000, '(');
    cond += "A";
    EXPECT_EQ(ArgIf(cond.c_str(), (int)cond.size()), 1);
    cond = "!" + std::string(300000, '(') + "A" + std::string(300000, ')');
    EXPECT_EQ(ArgIf(cond.c_str(), (int)cond.size()), 0);
    cond.clear();
    for (int i = 0; i < 300000; i++)
        cond += "A & ";
    cond += "A";
    EXPECT_EQ(ArgIf(cond.c_str(), (int)cond.size()), 1);
    cond += " & Z";
    EXPECT_EQ(ArgIf(cond.c_str(), (int)cond.size()), 0);
}

}  // namespace
