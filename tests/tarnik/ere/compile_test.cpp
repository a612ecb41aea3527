// Compiling patterns: error codes and texts, tree shape, limits, lengths.
#include "tarnik/ere/ere_impl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compiles the pattern and returns the error code it reported. err starts at -1, so a compiler
// that leaves it untouched shows up as nonzero. The helper also checks the pairing rule: a
// returned ERE comes with code 0, and a null one comes with a nonzero code. Any ERE it gets back
// is discarded before returning.
int compile_error(const std::string &pattern, int flags = 0) {
  int err = -1;
  ERE *re = ere_compile(pattern.c_str(), flags, &err);
  if (re) {
    EXPECT_EQ(err, 0) << pattern;
    ere_discard(re);
  } else {
    EXPECT_NE(err, 0) << pattern;
  }
  return err;
}

// Owns one compiled pattern for a test's scope and discards it on destruction. re stays null when
// compilation fails, so tests that walk the tree assert on it first.
struct Compiled {
  ERE *re = nullptr;
  explicit Compiled(const std::string &p, int flags = 0) {
    int err = -1;
    re = ere_compile(p.c_str(), flags, &err);
  }
  ~Compiled() { ere_discard(re); }
};

// Code 0 and every value outside 1..24, negatives included, have no text: ere_error returns null,
// so a caller must check before printing. Codes 22 to 24 belong to substitution, not to compiling.
TEST(EreErrors, TextsOfEveryCode) {
  EXPECT_EQ(ere_error(0), nullptr);
  EXPECT_STREQ(ere_error(1), "out of memory");
  EXPECT_STREQ(ere_error(2), "unfinished sub-expression");
  EXPECT_STREQ(ere_error(3), "unexpected range specifier '-'");
  EXPECT_STREQ(ere_error(4), "unfinished range specification");
  EXPECT_STREQ(ere_error(5), "unfinished character class");
  EXPECT_STREQ(ere_error(6), "unexpected ']'");
  EXPECT_STREQ(ere_error(7), "unexpected ')'");
  EXPECT_STREQ(ere_error(8), "unexpected '?'");
  EXPECT_STREQ(ere_error(9), "unexpected '+'");
  EXPECT_STREQ(ere_error(10), "unexpected '*'");
  EXPECT_STREQ(ere_error(11), "unexpected '{'");
  EXPECT_STREQ(ere_error(12), "unexpected '}'");
  EXPECT_STREQ(ere_error(13), "bad minimum in counted repetition");
  EXPECT_STREQ(ere_error(14), "bad maximum in counted repetition");
  EXPECT_STREQ(ere_error(15), "unfinished counted repetition");
  EXPECT_STREQ(ere_error(16), "bad counted repetition");
  EXPECT_STREQ(ere_error(17), "too many sub-expressions");
  EXPECT_STREQ(ere_error(18), "too complex");
  EXPECT_STREQ(ere_error(19), "POSIX collating symbols not supported");
  EXPECT_STREQ(ere_error(20), "POSIX equivalence classes not supported");
  EXPECT_STREQ(ere_error(21), "bad POSIX character class");
  EXPECT_STREQ(ere_error(22), "bad '\\' in substitution string");
  EXPECT_STREQ(ere_error(23), "bad backreference in substitution string");
  EXPECT_STREQ(ere_error(24), "substituted string is too long");
  EXPECT_EQ(ere_error(25), nullptr);
  EXPECT_EQ(ere_error(-1), nullptr);
}

// Which part of "{m,n}" is blamed: a missing or non-digit minimum gives ERE_EMIN, and min greater
// than max gives ERE_ECOUNT. A stray character after the minimum, or no closing brace, gives
// ERE_EBRACEEND. A non-digit or absent maximum after the comma gives ERE_EMAX, which is why "a{2,"
// counts as a bad maximum rather than an unfinished brace.
TEST(EreErrors, CountedRepetition) {
  EXPECT_EQ(compile_error("a{,3}"), ERE_EMIN);
  EXPECT_EQ(compile_error("a{x}"), ERE_EMIN);
  EXPECT_EQ(compile_error("a{3,2}"), ERE_ECOUNT);
  EXPECT_EQ(compile_error("a{2"), ERE_EBRACEEND);
  EXPECT_EQ(compile_error("a{2,3"), ERE_EBRACEEND);
  EXPECT_EQ(compile_error("a{2x}"), ERE_EBRACEEND);
  EXPECT_EQ(compile_error("a{2,x}"), ERE_EMAX);
  EXPECT_EQ(compile_error("a{2,"), ERE_EMAX);
  EXPECT_EQ(compile_error("a{2}"), 0);
  EXPECT_EQ(compile_error("a{2,}"), 0);
  EXPECT_EQ(compile_error("a{0,0}"), 0);
  // A count too large to hold is reported as too complex, not as a bad minimum.
  EXPECT_EQ(compile_error("a{99999999999999999999}"), ERE_ECOMPLEX);
}

// A quantifier or closer found where an atom should start is reported by its own character. A
// group left open, even right after "|", is ERE_EPAREN, while a surplus ")" is ERE_ERPAREN.
TEST(EreErrors, WhereAnAtomIsExpected) {
  EXPECT_EQ(compile_error("(ab"), ERE_EPAREN);
  EXPECT_EQ(compile_error("a(b|"), ERE_EPAREN);
  EXPECT_EQ(compile_error("ab)"), ERE_ERPAREN);
  EXPECT_EQ(compile_error(")"), ERE_ERPAREN);
  EXPECT_EQ(compile_error("*a"), ERE_ESTAR);
  EXPECT_EQ(compile_error("a|*"), ERE_ESTAR);
  EXPECT_EQ(compile_error("(*a)"), ERE_ESTAR);
  EXPECT_EQ(compile_error("+a"), ERE_EPLUS);
  EXPECT_EQ(compile_error("?"), ERE_EQUESTION);
  EXPECT_EQ(compile_error("{1}"), ERE_ELBRACE);
  EXPECT_EQ(compile_error("a}"), ERE_ERBRACE);
  EXPECT_EQ(compile_error("]"), ERE_ERBRACKET);
  EXPECT_EQ(compile_error("a]"), ERE_ERBRACKET);
  // Repetitions stack on one piece; empty branches and groups are fine.
  EXPECT_EQ(compile_error("a**"), 0);
  EXPECT_EQ(compile_error("a*?+{2}"), 0);
  // "^" counts as a piece, so a star may follow it.
  EXPECT_EQ(compile_error("^*"), 0);
  EXPECT_EQ(compile_error("()"), 0);
  // Bars at either end or side by side make empty branches, which are accepted.
  EXPECT_EQ(compile_error("a||b|"), 0);
  EXPECT_EQ(compile_error(""), 0);
}

// A "-" that starts a set (after "^" too), follows a finished range, or follows a named class is
// ERE_ERANGE. A "-" with no end character, whether before "]" or at the end of the pattern, is
// ERE_ERANGEEND.
TEST(EreErrors, BracketExpressions) {
  EXPECT_EQ(compile_error("[a-]"), ERE_ERANGEEND);
  EXPECT_EQ(compile_error("[a-"), ERE_ERANGEEND);
  EXPECT_EQ(compile_error("[-a]"), ERE_ERANGE);
  EXPECT_EQ(compile_error("[^-a]"), ERE_ERANGE);
  EXPECT_EQ(compile_error("[a-c-e]"), ERE_ERANGE);
  EXPECT_EQ(compile_error("[[:alpha:]-z]"), ERE_ERANGE);
  // "graph" is not among the eleven names accepted in the loop below. A name whose ":" is not
  // followed by "]" is a bad class. Only a pattern that ends inside the name is an unfinished
  // bracket.
  EXPECT_EQ(compile_error("[[:graph:]]"), ERE_ECLASS);
  EXPECT_EQ(compile_error("[[:alpha]"), ERE_ECLASS);
  EXPECT_EQ(compile_error("[[:alpha"), ERE_EBRACKET);
  EXPECT_EQ(compile_error("[[.a.]]"), ERE_ECOLLATE);
  EXPECT_EQ(compile_error("[[=a=]]"), ERE_EEQUIV);
  EXPECT_EQ(compile_error("[abc"), ERE_EBRACKET);
  // A backslash as the last byte inside a set leaves the set unfinished.
  EXPECT_EQ(compile_error("[a\\"), ERE_EBRACKET);
  EXPECT_EQ(compile_error("[^"), ERE_EBRACKET);
  // "]" first closes the (empty) set, so the second "]" is stray.
  EXPECT_EQ(compile_error("[]a]"), ERE_ERBRACKET);
  for (const char *cls : {"alnum", "alpha", "blank", "cntrl", "digit", "lower",
                          "print", "punct", "space", "upper", "xdigit"})
    EXPECT_EQ(compile_error(std::string("[[:") + cls + ":]]"), 0) << cls;
  // An unpaired "[" inside a set is an ordinary member, and "^" negates only when it comes first.
  EXPECT_EQ(compile_error("[[]"), 0);
  EXPECT_EQ(compile_error("[a^]"), 0);
}

// With a null err pointer the failure shows only in the null return. A null pattern compiles with
// code 0, and discarding null is allowed.
TEST(EreErrors, NullErrorPointerAndPattern) {
  ERE *re = ere_compile("(", 0, nullptr);
  EXPECT_EQ(re, nullptr);
  int err = -1;
  re = ere_compile(nullptr, 0, &err);
  ASSERT_NE(re, nullptr);
  EXPECT_EQ(err, 0);
  ere_discard(re);
  ere_discard(nullptr);
}

// The group limit is checked after groups merge. Twenty "(a)" compile and a twenty-first fails
// with ERE_EGROUPS, but wrapping all twenty-one in one outer group melts them into it. A group
// named by a back-reference is kept, so "((a)\1)" and "(((a))\1)" each keep two.
TEST(EreGroups, CountAfterDissolving) {
  std::string twenty, twentyone;
  for (int i = 0; i < 20; i++) twenty += "(a)";
  twentyone = twenty + "(a)";
  EXPECT_EQ(compile_error(twenty), 0);
  EXPECT_EQ(compile_error(twentyone), ERE_EGROUPS);
  // Nested groups without a back-reference melt into the outer one.
  std::string nested = "(" + twentyone + ")";
  EXPECT_EQ(compile_error(nested), 0);
  Compiled one("((a))");
  ASSERT_NE(one.re, nullptr);
  // ere_count_groups counts the groups left in the compiled tree.
  EXPECT_EQ(ere_count_groups(one.re->tree), 1);
  Compiled deep("(((a)b)c)");
  EXPECT_EQ(ere_count_groups(deep.re->tree), 1);
  Compiled kept("((a)\\1)");
  EXPECT_EQ(ere_count_groups(kept.re->tree), 2);
  Compiled inner_kept("(((a))\\1)");
  EXPECT_EQ(ere_count_groups(inner_kept.re->tree), 2);
}

// Adjacent ordinary characters merge into an EN_STRING node: data[0] holds the length and the
// bytes follow it. The last character of the run stays a separate node. So "abc*" becomes
// CAT(STRING "ab", STAR(CHAR 'c')), and the star applies to 'c' alone.
TEST(EreTree, RunsOfOrdinaryCharacters) {
  Compiled c("abc*");
  ASSERT_NE(c.re, nullptr);
  const EreNode *t = c.re->tree;
  ASSERT_EQ(t->kind, EN_CAT);
  ASSERT_EQ(t->left->kind, EN_STRING);
  EXPECT_EQ(t->left->data[0], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(t->left->data + 1), 2), "ab");
  ASSERT_EQ(t->right->kind, EN_STAR);
  EXPECT_EQ(t->right->left->kind, EN_CHAR);
  EXPECT_EQ(t->right->left->ch, 'c');

  // With only two characters, the left side of the concatenation is a single EN_CHAR, not a
  // one-byte string.
  Compiled two("ab");
  EXPECT_EQ(two.re->tree->kind, EN_CAT);
  EXPECT_EQ(two.re->tree->left->kind, EN_CHAR);

  // "<" ends a run like any special character but is itself literal.
  Compiled lt("abc<de");
  const EreNode *n = lt.re->tree;
  ASSERT_EQ(n->kind, EN_CAT);
  EXPECT_EQ(n->right->kind, EN_CHAR);
  EXPECT_EQ(n->right->ch, 'e');

  // A long run is cut into strings of at most 255 characters.
  std::string run(600, 'x');
  Compiled lng(run);
  ASSERT_NE(lng.re, nullptr);
  // data[0] is one byte, so a 600-character run is cut into pieces such as 255, 255 and 90. A
  // minimum length of 600 shows that no character was lost at the cuts.
  EXPECT_EQ(ere_min_len(lng.re), 600);
}

// Each one-token pattern compiles to a single node, and the test checks its kind and ch. "\x"
// takes up to two hex digits, and with none it is a literal 'x'. Unknown escapes and "\0" stand
// for the character itself. "\1".."\9" store the group index counted from zero, so "\9" has ch 8.
// "~" before a character or escape is a negated single character, a lone "~" is literal, and a
// lone backslash compiles to EN_EMPTY.
TEST(EreTree, EscapesAndKinds) {
  struct {
    const char *pattern;
    int kind;
    int ch;
  } cases[] = {
      {"\\x41", EN_CHAR, 'A'},  {"\\x4", EN_CHAR, 4},
      {"\\x", EN_CHAR, 'x'},   {"\\b", EN_CHAR, 8},
      {"\\e", EN_CHAR, 27},     {"\\f", EN_CHAR, 12},
      {"\\n", EN_CHAR, 10},     {"\\r", EN_CHAR, 13},
      {"\\t", EN_CHAR, 9},      {"\\.", EN_CHAR, '.'},
      {"\\q", EN_CHAR, 'q'},    {"\\0", EN_CHAR, '0'},
      {"\\y", EN_WORDB, 0},     {"\\B", EN_INWORD, 0},
      {"\\<", EN_BOW, 0},       {"\\>", EN_EOW, 0},
      {"\\`", EN_BOT, 0},       {"\\'", EN_EOT, 0},
      {"^", EN_BOT, 0},         {"$", EN_EOT, 0},
      {"\\w", EN_WORD, 0},      {"\\W", EN_NOTWORD, 0},
      {"\\s", EN_SPACE, 0},     {"\\S", EN_NOTSPACE, 0},
      {"\\d", EN_DIGIT, 0},     {"\\D", EN_NOTDIGIT, 0},
      {"\\1", EN_BACKREF, 0},   {"\\9", EN_BACKREF, 8},
      {"~a", EN_NOTCHAR, 'a'},  {"~\\n", EN_NOTCHAR, '\n'},
      {"~(", EN_NOTCHAR, '('},  {"~", EN_CHAR, '~'},
      {".", EN_ANY, 0},         {"<", EN_CHAR, '<'},
      {"\\", EN_EMPTY, 0},      {"\\x00", EN_CHAR, 0},
  };
  for (const auto &c : cases) {
    Compiled re(c.pattern);
    ASSERT_NE(re.re, nullptr) << c.pattern;
    EXPECT_EQ(re.re->tree->kind, c.kind) << c.pattern;
    EXPECT_EQ(re.re->tree->ch, c.ch) << c.pattern;
  }
}

// ERE_FOLD lowers literal characters, string runs, "~" operands and set members. A folded "[A-Z]"
// holds only 'a', and the named class [:upper:] keeps its capitals and gains no lowercase.
TEST(EreTree, FoldingLowersLiteralsOnly) {
  Compiled ch("A", ERE_FOLD);
  EXPECT_EQ(ch.re->tree->ch, 'a');
  // Folded "ABCD" keeps its last character apart as well, so the string node holds the three bytes
  // "abc".
  Compiled str("ABCD", ERE_FOLD);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(str.re->tree->left->data + 1),
                        3),
            "abc");
  Compiled tilde("~Q", ERE_FOLD);
  EXPECT_EQ(tilde.re->tree->ch, 'q');
  Compiled set("[Q]", ERE_FOLD);
  EXPECT_TRUE(ere_set_has(set.re->tree->data, 'q'));
  EXPECT_FALSE(ere_set_has(set.re->tree->data, 'Q'));
  Compiled range("[A-Z]", ERE_FOLD);
  for (int c = 1; c < 256; c++)
    EXPECT_EQ(ere_set_has(range.re->tree->data, c), c == 'a') << c;
  Compiled cls("[[:upper:]]", ERE_FOLD);
  EXPECT_TRUE(ere_set_has(cls.re->tree->data, 'Q'));
  EXPECT_FALSE(ere_set_has(cls.re->tree->data, 'q'));
}

// Set bitmaps never contain byte 0: a negated set leaves it out, an explicit "\x00" is dropped,
// and "[^]" holds exactly 1..255.
TEST(EreTree, SetsNeverHoldNul) {
  Compiled neg("[^a]");
  EXPECT_FALSE(ere_set_has(neg.re->tree->data, 0));
  EXPECT_FALSE(ere_set_has(neg.re->tree->data, 'a'));
  EXPECT_TRUE(ere_set_has(neg.re->tree->data, 255));
  Compiled nul("[\\x00a]");
  EXPECT_FALSE(ere_set_has(nul.re->tree->data, 0));
  Compiled all("[^]");
  for (int c = 1; c < 256; c++) EXPECT_TRUE(ere_set_has(all.re->tree->data, c));
  // A reversed range keeps only its first character, here 'z'.
  Compiled rev("[z-a]");
  for (int c = 1; c < 256; c++)
    EXPECT_EQ(ere_set_has(rev.re->tree->data, c), c == 'z') << c;
  // Inside brackets "\d" is the letter d, not the digits, while "\]" and "\n" are escapes for ']'
  // and newline.
  Compiled esc("[\\d\\]\\n]");
  EXPECT_TRUE(ere_set_has(esc.re->tree->data, 'd'));
  EXPECT_TRUE(ere_set_has(esc.re->tree->data, ']'));
  EXPECT_TRUE(ere_set_has(esc.re->tree->data, '\n'));
  EXPECT_FALSE(ere_set_has(esc.re->tree->data, '5'));
}

// Lists the members of each named class over bytes 1..255. Small classes are spelled out, and the
// rest are checked by count. cntrl has 32 because byte 0 is never in a set.
TEST(EreTree, NamedClassesInThePosixLocale) {
  auto members = [](const char *cls) {
    Compiled re(std::string("[[:") + cls + ":]]");
    std::string s;
    for (int c = 1; c < 256; c++)
      if (ere_set_has(re.re->tree->data, c)) s += static_cast<char>(c);
    return s;
  };
  EXPECT_EQ(members("digit"), "0123456789");
  EXPECT_EQ(members("xdigit"), "0123456789ABCDEFabcdef");
  EXPECT_EQ(members("blank"), "\t ");
  EXPECT_EQ(members("space"), "\t\n\v\f\r ");
  EXPECT_EQ(members("punct"), "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
  EXPECT_EQ(members("upper").size(), 26u);
  EXPECT_EQ(members("alpha").size(), 52u);
  EXPECT_EQ(members("alnum").size(), 62u);
  EXPECT_EQ(members("print").size(), 95u);
  EXPECT_EQ(members("cntrl").size(), 32u);
}

// ere_min_len is the fewest bytes any match can take. An alternation takes its shorter branch, and
// a count multiplies its minimum, so "(abc){2,}" is 3 * 2 = 6. "*", "?", anchors and word tests
// add 0, and each single-byte class adds 1. Back-references add 0, so "(a)\1" gives 1.
TEST(EreMinLen, OfEachConstruct) {
  struct {
    const char *pattern;
    int len;
  } cases[] = {
      {"abc", 3},      {"a|bcd", 1},     {"abcd|ef", 2}, {"a{3}", 3},
      {"(ab)+", 2},    {"a*", 0},        {"a?b", 1},     {"\\1", 0},
      {"ab{2,5}", 3},  {"abcd*", 3},     {"[ab]~c.", 3}, {"\\w\\s\\d\\W", 4},
      {"^$\\<\\y", 0}, {"(a)\\1", 1},    {"", 0},        {"x{0}", 0},
      {"(abc){2,}", 6},
  };
  for (const auto &c : cases) {
    Compiled re(c.pattern);
    ASSERT_NE(re.re, nullptr) << c.pattern;
    EXPECT_EQ(ere_min_len(re.re), c.len) << c.pattern;
  }
  // A null pattern has minimum length 0 rather than an error.
  EXPECT_EQ(ere_min_len(nullptr), 0);
}

TEST(EreLimits, StatesAndTransitions) {
  // Each "." takes two states: 250 fit in 500, 251 do not.
  EXPECT_EQ(compile_error(std::string(250, '.')), 0);
  EXPECT_EQ(compile_error(std::string(251, '.')), ERE_ECOMPLEX);
  // A counted repetition grows the automaton with its count, so "a{1000}" passes the cap while
  // "a{100}" fits. The count is checked even when the operand matches nothing, and nested stars
  // repeated fifty times also fail.
  EXPECT_EQ(compile_error("a{1000}"), ERE_ECOMPLEX);
  EXPECT_EQ(compile_error("(a{0}){100000000}"), ERE_ECOMPLEX);
  EXPECT_EQ(compile_error("(((((a*)*)*)*)*){50}"), ERE_ECOMPLEX);
  Compiled ok("a{100}");
  ASSERT_NE(ok.re, nullptr);
  // These are the caps any accepted pattern stays within: 500 states and 1500 transitions.
  EXPECT_LE(ok.re->automaton->states.size(), 500u);
  EXPECT_LE(ok.re->automaton->trans.size(), 1500u);
}

// Patterns that are too deep or too long end in ERE_ECOMPLEX: 100000 open parentheses, 100000
// stars after one atom, or 50000 alternatives. Three hundred levels of closed nesting compile,
// since groups without a back-reference melt into one.
TEST(EreLimits, DeepOrHugePatternsFailCleanly) {
  std::string deep(100000, '(');
  EXPECT_EQ(compile_error(deep), ERE_ECOMPLEX);
  std::string stars = "a" + std::string(100000, '*');
  EXPECT_EQ(compile_error(stars), ERE_ECOMPLEX);
  std::string alts;
  for (int i = 0; i < 50000; i++) alts += "a|";
  EXPECT_EQ(compile_error(alts), ERE_ECOMPLEX);
  std::string nested;
  for (int i = 0; i < 300; i++) nested += "(";
  nested += "a";
  for (int i = 0; i < 300; i++) nested += ")";
  EXPECT_EQ(compile_error(nested), 0);
}

}  // namespace
