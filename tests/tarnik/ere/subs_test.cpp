// Substitution of a match, with back-references and the length limit.
#include "tarnik/ere/ere.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds a group table with one group, which a template reaches as \1, covering length characters
// from start; the braces zero every other field first.
ERESubs one_group(int start, int length) {
  ERESubs s{};
  s.count = 1;
  s.pair[0] = {start, length};
  return s;
}

// Arguments are text, match start, match length, groups, template, output, result_max and err; on
// success the result is 1 with err 0. In "abcd" the match at 1 of length 2 is "bc", \1 is "b", so
// the result is "a[b]d". An empty match at 0 or 4 only inserts, and an empty template over the
// whole text leaves "".
TEST(EreSubsWith, ReplacesTheMatch) {
  char out[64];
  int err = -1;
  ERESubs subs = one_group(1, 1);  // "b"
  EXPECT_EQ(ere_subs_with("abcd", 1, 2, &subs, "[\\1]", out, 63, &err), 1);
  EXPECT_EQ(err, 0);
  EXPECT_STREQ(out, "a[b]d");
  EXPECT_EQ(ere_subs_with("abcd", 0, 0, nullptr, "x", out, 63, &err), 1);
  EXPECT_STREQ(out, "xabcd");
  EXPECT_EQ(ere_subs_with("abcd", 4, 0, nullptr, "x", out, 63, &err), 1);
  EXPECT_STREQ(out, "abcdx");
  EXPECT_EQ(ere_subs_with("abcd", 0, 4, nullptr, "", out, 63, &err), 1);
  EXPECT_STREQ(out, "");
  // A backslash before anything but 1 to 9 stands for that character.
  EXPECT_EQ(ere_subs_with("ab", 0, 1, nullptr, "\\0\\\\\\n", out, 63, &err), 1);
  EXPECT_STREQ(out, "0\\nb");
}

// ere_match_fwd fills s, l and the groups: in "abbcd" the match is "bbc" at 1, group 1 is "bb" and
// group 2 is "c", so "<\2\1>" yields "a<cbb>d".
TEST(EreSubsWith, FromARealMatch) {
  int err = 0;
  ERE *re = ere_compile("(b+)(c)", 0, &err);
  ASSERT_NE(re, nullptr);
  int s, l;
  ERESubs subs;
  ASSERT_EQ(ere_match_fwd(re, 0, "abbcd", 0, &s, &l, &subs), 1);
  char out[64];
  EXPECT_EQ(ere_subs_with("abbcd", s, l, &subs, "<\\2\\1>", out, 63, &err), 1);
  EXPECT_STREQ(out, "a<cbb>d");
  ere_discard(re);
}

// Every failure returns 0 and sets err. A lone trailing backslash gives ERE_ESUBSESC. A reference
// past the group count, one made with no groups, or one to a group reaching outside the text gives
// ERE_ESUBSREF. A null output gives ERE_ESUBSLONG.
TEST(EreSubsWith, Errors) {
  char out[64];
  int err = 0;
  ERESubs subs = one_group(1, 1);
  EXPECT_EQ(ere_subs_with("abcd", 1, 2, &subs, "x\\", out, 63, &err), 0);
  EXPECT_EQ(err, ERE_ESUBSESC);
  EXPECT_STREQ(out, "ax");  // left partly written, but terminated
  EXPECT_EQ(ere_subs_with("abcd", 1, 2, &subs, "\\2", out, 63, &err), 0);
  EXPECT_EQ(err, ERE_ESUBSREF);
  EXPECT_EQ(ere_subs_with("abcd", 1, 2, nullptr, "\\1", out, 63, &err), 0);
  EXPECT_EQ(err, ERE_ESUBSREF);
  ERESubs bad = one_group(3, 10);  // outside the text
  EXPECT_EQ(ere_subs_with("abcd", 1, 2, &bad, "\\1", out, 63, &err), 0);
  EXPECT_EQ(err, ERE_ESUBSREF);
  EXPECT_EQ(ere_subs_with("abcd", 1, 2, &subs, "\\1", nullptr, 63, &err), 0);
  EXPECT_EQ(err, ERE_ESUBSLONG);
}

// The '#' fill shows any byte written past result_max characters and their terminator: with 5 the
// terminator sits at out[5].
TEST(EreSubsWith, LengthLimit) {
  // "abcd" with "bc" replaced by "xyz" is five characters.
  char out[16];
  int err = 0;
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(ere_subs_with("abcd", 1, 2, nullptr, "xyz", out, 5, &err), 1);
  EXPECT_STREQ(out, "axyzd");
  EXPECT_EQ(out[6], '#');  // nothing beyond result_max + 1 bytes
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(ere_subs_with("abcd", 1, 2, nullptr, "xyz", out, 4, &err), 0);
  EXPECT_EQ(err, ERE_ESUBSLONG);
  EXPECT_EQ(out[5], '#');
  // The limit applies in each of the three copies.
  EXPECT_EQ(ere_subs_with("abcd", 3, 0, nullptr, "", out, 2, &err), 0);
  EXPECT_EQ(err, ERE_ESUBSLONG);
  ERESubs subs = one_group(0, 4);
  EXPECT_EQ(ere_subs_with("abcd", 0, 0, &subs, "\\1", out, 3, &err), 0);
  EXPECT_EQ(err, ERE_ESUBSLONG);
  // A limit of 0 still holds an empty result and its terminator.
  EXPECT_EQ(ere_subs_with("", 0, 0, nullptr, "", out, 0, &err), 1);
  EXPECT_STREQ(out, "");
}

// A start past the end appends the template, and start -3 with length 1 replaces the first
// character.
TEST(EreSubsWith, MatchOutsideTheTextIsClipped) {
  char out[16];
  int err = 0;
  EXPECT_EQ(ere_subs_with("ab", 5, 9, nullptr, "x", out, 15, &err), 1);
  EXPECT_STREQ(out, "abx");
  EXPECT_EQ(ere_subs_with("ab", -3, 1, nullptr, "x", out, 15, &err), 1);
  EXPECT_STREQ(out, "xb");
}

}  // namespace
