// Matching: longest and shortest, anchors and word tests, searches,
// sub-matches and back-references, the wrappers.
#include "tarnik/ere/ere.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compiles in the constructor and reports a failure with the error text, using an empty string
// when the code has none. The destructor frees the pattern. at runs an anchored ere_match from
// start, and whole calls ERECMatch.
struct Re {
  ERE *re = nullptr;
  explicit Re(const char *p, int flags = 0) {
    int err = -1;
    re = ere_compile(p, flags, &err);
    EXPECT_NE(re, nullptr) << p << ": " << (ere_error(err) ? ere_error(err) : "");
  }
  ~Re() { ere_discard(re); }
  int at(const char *text, int start = 0, int flags = 0,
         ERESubs *subs = nullptr) const {
    return ere_match(re, flags, text, start, subs);
  }
  bool whole(const char *text) const { return ERECMatch(re, text); }
};

// ERECMatch succeeds only when a match from offset 0 covers the whole text. Stacked counts
// multiply, so "a{2}{3}" needs exactly 6 bytes. A null pattern or a null text gives false.
TEST(EreMatch, WholeTextTests) {
  Re alt("a|ab");
  EXPECT_TRUE(alt.whole("ab"));  // the longest match is taken
  EXPECT_FALSE(alt.whole("abc"));
  EXPECT_TRUE(alt.whole("a"));
  Re counted("a{2,3}");
  EXPECT_FALSE(counted.whole("a"));
  EXPECT_TRUE(counted.whole("aa"));
  EXPECT_TRUE(counted.whole("aaa"));
  EXPECT_FALSE(counted.whole("aaaa"));
  Re exact("(ab){2}");
  EXPECT_TRUE(exact.whole("abab"));
  EXPECT_FALSE(exact.whole("ab"));
  Re open("a{2,}");
  EXPECT_FALSE(open.whole("a"));
  EXPECT_TRUE(open.whole("aaaaaa"));
  Re none("a{0}");
  EXPECT_TRUE(none.whole(""));
  EXPECT_FALSE(none.whole("a"));
  Re stacked("a{2}{3}");
  EXPECT_TRUE(stacked.whole("aaaaaa"));
  EXPECT_FALSE(stacked.whole("aaaa"));
  Re str("abc*");
  EXPECT_TRUE(str.whole("ab"));
  EXPECT_TRUE(str.whole("abccc"));
  EXPECT_FALSE(str.whole("abcabc"));
  EXPECT_FALSE(ERECMatch(nullptr, "x"));
  EXPECT_FALSE(ERECMatch(alt.re, nullptr));
}

// Folding changes the pattern, not the text, so a folded "ABC" accepts "abc" but rejects "ABC".
TEST(EreMatch, FoldingAppliesToThePatternOnly) {
  Re fold("ABC", ERE_FOLD);
  EXPECT_TRUE(fold.whole("abc"));
  EXPECT_FALSE(fold.whole("ABC"));
  Re plain("ABC");
  EXPECT_TRUE(plain.whole("ABC"));
  Re range("[A-Z]", ERE_FOLD);
  EXPECT_TRUE(range.whole("a"));
  EXPECT_FALSE(range.whole("b"));
  EXPECT_FALSE(range.whole("A"));
  Re hex("\\x41");
  EXPECT_TRUE(hex.whole("A"));
}

// A single-byte item needs a real byte, so on empty text "~a" and "[^a]" return -1, not 0.
TEST(EreMatch, NegationsAndSetsStopAtTheEnd) {
  Re tilde("~a");
  EXPECT_TRUE(tilde.whole("b"));
  EXPECT_FALSE(tilde.whole("a"));
  EXPECT_FALSE(tilde.whole(""));
  EXPECT_EQ(tilde.at(""), -1);
  Re neg("[^a]");
  EXPECT_EQ(neg.at(""), -1);
  EXPECT_TRUE(neg.whole("\xff"));
  // "[]" is an empty set and matches nothing, while "[^]" matches any one byte.
  Re empty("[]");
  for (const char *t : {"", "a", "]", "\x01"}) EXPECT_EQ(empty.at(t), -1) << t;
  Re any("[^]");
  EXPECT_TRUE(any.whole("x"));
  EXPECT_FALSE(any.whole(""));
  Re dot("a.");
  EXPECT_EQ(dot.at("a"), -1);
  Re classes("\\W\\S\\D");
  EXPECT_EQ(classes.at("."), -1);
  EXPECT_TRUE(classes.whole("-xa"));
  // In a pattern "\b" is the backspace character, not a word boundary.
  Re bs("\\b");
  EXPECT_TRUE(bs.whole("\b"));
  EXPECT_FALSE(bs.whole(""));
  // Repeating "any byte but newline" stops at offset 2 of "ab\ncd".
  Re tildeesc("~\\n+");
  EXPECT_EQ(tildeesc.at("ab\ncd"), 2);
}

// A NUL in the pattern is never matched against the string's terminator. So "a\x00" fails on "a",
// and "\x00*" matches zero times.
TEST(EreMatch, NulEscapeNeverMatchesTheTerminator) {
  Re nul("a\\x00");
  EXPECT_EQ(nul.at("a"), -1);
  EXPECT_FALSE(nul.whole("a"));
  int s = -1, l = -1;
  EXPECT_EQ(ere_match_fwd(nul.re, 0, "xa", 0, &s, &l, nullptr), 0);
  Re star("\\x00*");
  EXPECT_EQ(star.at("abc"), 0);
  EXPECT_TRUE(star.whole(""));
  Re nul_group("(\\x00)\\1");
  EXPECT_EQ(nul_group.at(""), -1);
  Re not_nul("~\\x00");
  EXPECT_TRUE(not_nul.whole("z"));
  EXPECT_FALSE(not_nul.whole(""));
}

// ere_match returns a length from start: 0 for an empty match and -1 for none. The default mode is
// longest, and ERE_SHORTEST takes the shortest.
TEST(EreMatch, LongestShortestAndFirst) {
  Re star("a*");
  EXPECT_EQ(star.at("bbb"), 0);  // an empty match, not none
  EXPECT_EQ(star.at("aaab"), 3);
  EXPECT_EQ(star.at("aaab", 0, ERE_SHORTEST), 0);
  EXPECT_EQ(star.at("aaab", 0, ERE_FIRST), 0);
  Re plus("a+");
  EXPECT_EQ(plus.at("aaa", 0, ERE_SHORTEST), 1);
  EXPECT_EQ(plus.at("aaa", 1), 2);
  Re ab("ab*");
  // ERE_FIRST gives 1 for "ab*" where longest gives 4, and 3 for "a|abc|ab" where shortest gives
  // 1.
  EXPECT_EQ(ab.at("abbb", 0, ERE_FIRST), 1);
  EXPECT_EQ(ab.at("abbb"), 4);
  Re alt("a|abc|ab");
  EXPECT_EQ(alt.at("abcd"), 3);
  EXPECT_EQ(alt.at("abcd", 0, ERE_SHORTEST), 1);
  EXPECT_EQ(alt.at("abcd", 0, ERE_FIRST), 3);
  Re nothing("x");
  EXPECT_EQ(nothing.at("abc"), -1);
  EXPECT_EQ(nothing.at("abc", 4), -1);   // beyond the text
  // A negative start also gives -1.
  EXPECT_EQ(nothing.at("abc", -1), -1);
  EXPECT_EQ(ere_match(nullptr, 0, "x", 0, nullptr), -1);
}

// "^" and "\`" hold only at offset 0, and "$" and "\'" only at the real end, whatever start is.
// Word tests look at the byte before start, so "\y" fails at offset 1 of "xy" because both
// neighbours are word characters.
TEST(EreMatch, AnchorsAndWordTests) {
  Re bot("^a");
  EXPECT_EQ(bot.at("aa", 1), -1);  // "^" holds only at offset 0
  Re bot2("\\`a");
  EXPECT_EQ(bot2.at("aa", 1), -1);
  EXPECT_EQ(bot2.at("aa", 0), 1);
  Re eot("a$");
  EXPECT_EQ(eot.at("ab"), -1);
  EXPECT_EQ(eot.at("ba", 1), 1);
  Re eot2("a\\'");
  EXPECT_EQ(eot2.at("a"), 1);
  Re bow("\\<b");
  int s = -1, l = -1;
  // A forward search returns 1 when it finds a match and stores its start and length. The "b" at 1
  // follows 'a', so the match is the one at 3.
  EXPECT_EQ(ere_match_fwd(bow.re, 0, "ab b", 0, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(bow.at("b"), 1);
  Re eow("a\\>");
  EXPECT_EQ(eow.at("ab"), -1);
  EXPECT_EQ(eow.at("a-"), 1);
  EXPECT_EQ(eow.at("a"), 1);
  // "\>" needs a word character before it, so it holds at offset 1 of "a" but never at offset 0.
  Re eow0("\\>");
  EXPECT_EQ(eow0.at(""), -1);  // never at the start of the text
  EXPECT_EQ(eow0.at("a", 1), 0);
  Re inword("a\\Bb");
  EXPECT_EQ(inword.at("ab"), 2);
  Re inword2("a\\B-");
  EXPECT_EQ(inword2.at("a-"), -1);
  Re bound("\\yfoo\\y");
  // "afoo" has no boundary before its f, so the match is the second "foo", at 5.
  EXPECT_EQ(ere_match_fwd(bound.re, 0, "afoo foo", 0, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 5);
  Re wb("\\y");
  EXPECT_EQ(wb.at(""), -1);
  EXPECT_EQ(wb.at("x"), 0);
  EXPECT_EQ(wb.at("x", 1), 0);
  EXPECT_EQ(wb.at("xy", 1), -1);
}

// A loop whose body can match empty, built from anchors, word tests, empty groups, nested stars or
// an unset back-reference, must still end. It must give the same length with and without a
// sub-match record.
TEST(EreMatch, EmptyLoopsEnd) {
  const char *patterns[] = {"(^)*a", "(\\y)*a", "()*a",   "(a*)*",
                            "(a|)*", "(a*|b)*", "(\\1)*a", "((a*)*\\2)*",
                            "(^|$)*a", "()+a"};
  for (const char *p : patterns) {
    Re re(p);
    ERESubs subs;
    int r = re.at("aaaa", 0, 0, &subs);
    EXPECT_GE(r, 0) << p;
    EXPECT_EQ(r, re.at("aaaa")) << p;
  }
}

// A forward search tries starts from start onward and returns 1 or 0; a start past the text gives
// 0. A backward search looks for matches ending at or before end, and an end beyond the text is
// clipped, so 99 on "abab" finds the b at 3.
TEST(EreSearch, ForwardAndBackward) {
  Re bplus("b+");
  int s = -1, l = -1;
  EXPECT_EQ(ere_match_fwd(bplus.re, 0, "abbbc", 0, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(ere_match_fwd(bplus.re, ERE_SHORTEST, "abbbc", 0, &s, &l, nullptr),
            1);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(ere_match_fwd(bplus.re, 0, "abbbc", 4, &s, &l, nullptr), 0);
  EXPECT_EQ(ere_match_fwd(bplus.re, 0, "abbbc", 9, &s, &l, nullptr), 0);
  Re b("b");
  EXPECT_EQ(ere_match_bwd(b.re, 0, "abab", 4, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(ere_match_bwd(b.re, 0, "abab", 3, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(ere_match_bwd(b.re, 0, "abab", 1, &s, &l, nullptr), 0);
  EXPECT_EQ(ere_match_bwd(b.re, 0, "abab", 99, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 3);
  // Longest mode keeps the earliest start among matches ending last;
  // shortest mode the latest.
  Re bs("b*c");
  EXPECT_EQ(ere_match_bwd(bs.re, 0, "abbc", 4, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(ere_match_bwd(bs.re, ERE_SHORTEST, "abbc", 4, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(l, 1);
  // Matches are bounded by end, but "$" still means the real end.
  Re eot("a$");
  // In "aa" with end 1, the "a" at 0 is followed by another byte, so "$" fails.
  EXPECT_EQ(ere_match_bwd(eot.re, 0, "aa", 1, &s, &l, nullptr), 0);
  Re as("a+");
  // With end 2 in "aaaa", the longest match is cut at 2, so it starts at 0 with length 2.
  EXPECT_EQ(ere_match_bwd(as.re, 0, "aaaa", 2, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(l, 2);
  // The search stops where the rest is shorter than the minimum length.
  Re three("abc");
  // The text has length 4 and "abc" needs at least 3 bytes, so only starts 0 and 1 are tried.
  EXPECT_EQ(ere_match_fwd(three.re, 0, "xxab", 0, &s, &l, nullptr), 0);
  EXPECT_EQ(ere_match_fwd(three.re, 0, "xxabc", 0, &s, &l, nullptr), 1);
  EXPECT_EQ(s, 2);
}

// Each pair records a kept group's start, counted from the beginning of the text, and its length.
TEST(EreSubs, GroupsOfTheTopLevel) {
  ERESubs subs;
  Re two("(a*)(b*)");
  EXPECT_EQ(two.at("aabbbc", 0, 0, &subs), 5);
  ASSERT_EQ(subs.count, 2);
  EXPECT_EQ(subs.pair[0].start, 0);
  EXPECT_EQ(subs.pair[0].length, 2);
  EXPECT_EQ(subs.pair[1].start, 2);
  EXPECT_EQ(subs.pair[1].length, 3);
  // Groups are numbered in the order they end: only the one taken here.
  Re alt("(a)|(b)");
  EXPECT_EQ(alt.at("b", 0, 0, &subs), 1);
  ASSERT_EQ(subs.count, 1);
  EXPECT_EQ(subs.pair[0].start, 0);
  EXPECT_EQ(subs.pair[0].length, 1);
  // A nested group melts into its parent.
  Re nested("x(a(b))");
  EXPECT_EQ(nested.at("xab", 0, 0, &subs), 3);
  ASSERT_EQ(subs.count, 1);
  EXPECT_EQ(subs.pair[0].start, 1);
  EXPECT_EQ(subs.pair[0].length, 2);
  // Only nine are kept.
  Re ten("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)");
  // Ten groups match but the tenth is dropped; pair[8] is the ninth group, "i" at 8.
  EXPECT_EQ(ten.at("abcdefghij", 0, 0, &subs), 10);
  ASSERT_EQ(subs.count, 9);
  EXPECT_EQ(subs.pair[8].start, 8);
  // Repeated groups record every pass.
  Re rep("(a)*");
  // Each of the three passes adds a pair, so pair[2] holds the last one, at 2.
  EXPECT_EQ(rep.at("aaa", 0, 0, &subs), 3);
  EXPECT_EQ(subs.count, 3);
  EXPECT_EQ(subs.pair[2].start, 2);
  // No match: an empty record.
  Re x("(x)");
  EXPECT_EQ(x.at("a", 0, 0, &subs), -1);
  EXPECT_EQ(subs.count, 0);
  // Searches fill the record of the match they store.
  int s, l;
  Re word("(b+)c");
  EXPECT_EQ(ere_match_fwd(word.re, 0, "abbc", 0, &s, &l, &subs), 1);
  ASSERT_EQ(subs.count, 1);
  EXPECT_EQ(subs.pair[0].start, 1);
  EXPECT_EQ(subs.pair[0].length, 2);
  Re last("(b)");
  EXPECT_EQ(ere_match_bwd(last.re, 0, "abab", 4, &s, &l, &subs), 1);
  ASSERT_EQ(subs.count, 1);
  EXPECT_EQ(subs.pair[0].start, 3);
}

// "\1" must repeat exactly the text its group matched.
TEST(EreSubs, BackReferences) {
  Re twice("(a)\\1");
  EXPECT_TRUE(twice.whole("aa"));
  EXPECT_FALSE(twice.whole("a"));
  EXPECT_FALSE(twice.whole("ab"));
  Re level("((a)\\2)");  // counts only groups of its own level
  EXPECT_EQ(level.at("aa"), -1);
  EXPECT_EQ(level.at("aaaa"), -1);
  EXPECT_EQ(level.at("a"), -1);
  Re own("((a)\\1)");
  EXPECT_TRUE(own.whole("aa"));
  Re second("(a)(b)\\2");
  EXPECT_TRUE(second.whole("abb"));
  EXPECT_FALSE(second.whole("aba"));
  Re rep("(a)\\1*");
  EXPECT_TRUE(rep.whole("aaaa"));
  // On "aaaa" the group takes 2 so the reference fills the rest. On "aaa" the longest total is 2,
  // because 3 cannot be split into equal halves.
  Re half("(a*)\\1");
  ERESubs subs;
  EXPECT_EQ(half.at("aaaa", 0, 0, &subs), 4);
  EXPECT_EQ(subs.pair[0].length, 2);
  EXPECT_EQ(half.at("aaa"), 2);
  // An empty group makes the reference empty too, so "b" matches on its own.
  Re empty("(a*)\\1b");
  EXPECT_EQ(empty.at("b"), 1);
  // A reference that comes before its group is unset and fails.
  Re undefined("\\1a");
  EXPECT_EQ(undefined.at("a"), -1);
  Re tag("<(b|i)>[^<]*</\\1>", ERE_FOLD);
  EXPECT_TRUE(tag.whole("<b>bold</b>"));
  EXPECT_FALSE(tag.whole("<b>bold</i>"));
  // The \w+ group takes "the" at 4, then a space and the repeated "the" end at a word edge, giving
  // length 7.
  Re word("\\<(\\w+) \\1\\>");
  int s, l;
  EXPECT_EQ(ere_match_fwd(word.re, 0, "say the the word", 0, &s, &l, nullptr),
            1);
  EXPECT_EQ(s, 4);
  EXPECT_EQ(l, 7);
}

TEST(EreMatch, BackReferencesGiveUpAtTheBudget) {
  // Paths double with every character: the walk gives up as no match, and
  // the next call starts with a fresh budget.
  Re slow("((a|aa)*)\\1c");
  std::string text = std::string(40, 'a') + "bc";
  EXPECT_FALSE(slow.whole(text.c_str()));
  // ere_gave_up reports whether the latest call stopped at the budget; both the whole-text test
  // and the search stop there.
  EXPECT_TRUE(ere_gave_up());
  int s, l;
  EXPECT_EQ(ere_match_fwd(slow.re, 0, text.c_str(), 0, &s, &l, nullptr), 0);
  EXPECT_TRUE(ere_gave_up());
  // A short text finishes within the budget, and the flag reads false again.
  EXPECT_TRUE(slow.whole("aaaaaac"));
  EXPECT_FALSE(ere_gave_up());
}

// EREMatch compiles, tests the whole text and discards. EREMatchCount returns the longest match
// length from offset 0. The wrappers fold the pattern, so "IMG" counts 3 on "img src=x".
TEST(EreWrappers, CompileMatchAndDiscard) {
  EXPECT_TRUE(EREMatch("IMG.*", "img src=x"));
  EXPECT_FALSE(EREMatch("IMG", "img src=x"));
  EXPECT_EQ(EREMatchCount("IMG", "img src=x"), 3);
  EXPECT_EQ(EREMatchCount("x", "img"), 0);
  EXPECT_EQ(EREMatchCount("a*", "aab"), 2);
  // A failed compile inside a wrapper prints one line with its code to stdout, 2 for "(" and 15
  // for "a{2", and counts as no match.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(EREMatch("(", "x"));
  EXPECT_EQ(EREMatchCount("a{2", "aa"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Extended regular expression failed (2)\n"
            "Extended regular expression failed (15)\n");
}

}  // namespace
