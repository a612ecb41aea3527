// Random patterns and texts from fixed seeds: no crash, no read outside the
// text (the sanitizers watch), both walkers agree, and for the plain subset
// whole-text tests agree with std::regex.
#include "tarnik/ere/ere_impl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Stop early rather than run long on a slow machine; counts are the bound.
bool out_of_time(Clock::time_point start) {
  // Each fuzz loop checks this once per pattern, so a slow build runs fewer iterations instead of
  // passing a 60-second limit.
  return Clock::now() - start > std::chrono::seconds(60);
}

// Deterministic source of choices for the fuzz tests. below(n) returns 0..n-1 as the generator
// output modulo n, so n must be positive. pick returns an element of a fixed-size array chosen
// through below.
struct Rng {
  std::mt19937 gen;
  explicit Rng(unsigned seed) : gen(seed) {}
  int below(int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); }
  template <typename T, size_t N>
  const T &pick(const T (&a)[N]) {
    return a[below(static_cast<int>(N))];
  }
};

// Pattern pieces that include forms which are errors on their own (a lone "{", "[", "]" or
// backslash), escapes of each kind, and unsupported bracket forms. Concatenating them hits both
// compile errors and odd but valid trees.
const char *const TOKENS[] = {
    "a",    "b",     "c",    "ab",    "abc",  ".",     "^",     "$",
    "*",    "+",     "?",    "{2}",   "{1,}", "{0,2}", "{",     "}",
    "(",    ")",     "|",    "[ab]",  "[^a]", "[a-c]", "[]",    "[^]",
    "[",    "]",     "~a",   "~",     "\\1",  "\\2",   "\\w",   "\\W",
    "\\s",  "\\d",   "\\D",  "\\<",   "\\>",  "\\y",   "\\B",   "\\`",
    "\\'",  "\\x00", "\\x4", "\\n",   "\\",   "-",     "[:alpha:]",
    "[[:digit:]x]", "[a-]", "[[.a.]]", "<",   ">",     " ",     "A",
};

// Concatenates 0..max_tokens tokens, so the empty pattern is drawn too.
std::string random_pattern(Rng &r, int max_tokens) {
  std::string p;
  int n = r.below(max_tokens + 1);
  for (int i = 0; i < n; i++) p += r.pick(TOKENS);
  return p;
}

// The alphabet repeats a and b so matches are common. It mixes word and non-word bytes, a newline
// and one byte above 127.
std::string random_text(Rng &r, int max_len) {
  static const char ALPHA[] = "aabbc _-1A\n\xe9";
  std::string t;
  int n = r.below(max_len + 1);
  // sizeof ALPHA - 1 leaves out the array's terminating NUL, so no text contains byte 0.
  for (int i = 0; i < n; i++) t += ALPHA[r.below(sizeof ALPHA - 1)];
  return t;
}

// Exercises every entry point on one compiled pattern and text.
void exercise(Rng &r, const ERE *re, const std::string &text) {
  const char *t = text.c_str();
  int len = static_cast<int>(text.size());
  for (int flags = 0; flags < 4; flags++) {
    // start runs up to len + 1, one past the end of the text.
    int start = r.below(len + 2);
    ERESubs subs;
    int with = ere_match(re, flags, t, start, &subs);
    // A match found from start must end inside the text.
    if (with >= 0) {
      ASSERT_LE(start + with, len);
    }
    // Whatever the result, the sub-match record must be well formed: count is in 0..ERE_MAX_SUBS
    // and every pair lies inside the text.
    ASSERT_GE(subs.count, 0);
    ASSERT_LE(subs.count, ERE_MAX_SUBS);
    for (int i = 0; i < subs.count; i++) {
      ASSERT_GE(subs.pair[i].start, 0);
      ASSERT_GE(subs.pair[i].length, 0);
      ASSERT_LE(subs.pair[i].start + subs.pair[i].length, len);
    }
    // The backtracking walker must return the same length and the same number of sub-matches as
    // the default matcher.
    ERESubs back_subs;
    int back = ere_match_walk(re, flags, t, start, &back_subs, EREW_BACKTRACK);
    ASSERT_EQ(back, with) << "flags " << flags << " start " << start;
    ASSERT_EQ(back_subs.count, subs.count);
    // The set walker and the record-free call are compared only when the automaton has no
    // back-reference.
    if (!re->automaton->has_backref) {
      // The set walker must find the same end as the backtracking one.
      ASSERT_EQ(ere_match_walk(re, flags, t, start, nullptr, EREW_SET), with)
          << "flags " << flags << " start " << start;
      ASSERT_EQ(ere_match(re, flags, t, start, nullptr), with);
    }
    // The DFA walker is tried only with flags 0, and its result counts only when the automaton has
    // a DFA.
    if (flags == 0) {
      // and the deterministic automaton, where there is one
      int dfa = ere_match_walk(re, 0, t, start, nullptr, EREW_DFA);
      if (re->automaton->dfa) {
        ASSERT_EQ(dfa, with) << "start " << start;
      }
    }
    // A match found by forward search must start at or after start, lie inside the text, and have
    // the length that an anchored ere_match at its start returns.
    int ms = -1, ml = -1;
    if (ere_match_fwd(re, flags, t, start, &ms, &ml, &subs)) {
      ASSERT_GE(ms, start);
      ASSERT_LE(ms + ml, len);
      ASSERT_EQ(ere_match(re, flags, t, ms, nullptr), ml);
      // out is prefilled with '#' so the loop below catches any write beyond max characters plus
      // the terminator. The replacements cover a literal, back-references to groups that may be
      // unset, a lone backslash, an escaped backslash, and the empty string.
      char out[24];
      std::memset(out, '#', sizeof out);
      int err = 0;
      const char *reps[] = {"x", "\\1", "[\\2\\1]", "\\", "\\\\", ""};
      int max = r.below(20);
      int ok = ere_subs_with(t, ms, ml, &subs, reps[r.below(6)], out, max, &err);
      // ere_subs_with either returns 1 or fails with a substitution code, 22 to 24.
      ASSERT_TRUE(ok == 1 || (err >= 22 && err <= 24));
      // In every case out holds a string of at most max characters.
      ASSERT_LE(std::strlen(out), static_cast<size_t>(max));
      // Bytes from index max + 1 onward must still be '#'.
      for (size_t i = static_cast<size_t>(max) + 1; i < sizeof out; i++) ASSERT_EQ(out[i], '#');
    }
    // end may be len + 1, so a backward match must end by end clipped to len.
    int end = r.below(len + 2);
    if (ere_match_bwd(re, flags, t, end, &ms, &ml, nullptr)) {
      ASSERT_LE(ms + ml, end > len ? len : end);
    }
  }
  // When the whole-text test accepts, the longest anchored match from 0 must cover the whole text.
  bool whole = ERECMatch(re, t);
  if (whole) {
    ASSERT_EQ(ere_match(re, 0, t, 0, nullptr), len);
  }
}

// Tries 20000 patterns of up to ten tokens, each compiled with flags 0 or 1 and run on three texts
// of up to 12 bytes. A failed compile must carry a code in 1..21 that has a text. More than 1000
// patterns must compile, so the test cannot pass by rejecting nearly everything.
TEST(EreFuzz, TokenPatterns) {
  Rng r(20240611);
  auto start = Clock::now();
  int compiled = 0;
  for (int i = 0; i < 20000 && !out_of_time(start); i++) {
    std::string p = random_pattern(r, 10);
    int err = -1;
    ERE *re = ere_compile(p.c_str(), r.below(2), &err);
    if (!re) {
      ASSERT_GE(err, 1) << p;
      ASSERT_LE(err, 21) << p;
      ASSERT_NE(ere_error(err), nullptr);
      continue;
    }
    compiled++;
    ASSERT_EQ(err, 0);
    for (int k = 0; k < 3; k++) {
      exercise(r, re, random_text(r, 12));
      // A fatal assertion inside exercise only returns from exercise, so this check stops the
      // loop, reports the pattern and frees re.
      if (HasFatalFailure()) {
        ADD_FAILURE() << "pattern: " << p;
        ere_discard(re);
        return;
      }
    }
    ere_discard(re);
  }
  EXPECT_GT(compiled, 1000);
}

// Patterns and texts are arbitrary bytes 1..255; 0 would cut the C string short. Only the absence
// of crashes and a text for every compile error are checked.
TEST(EreFuzz, RandomBytePatterns) {
  Rng r(7);
  auto start = Clock::now();
  for (int i = 0; i < 20000 && !out_of_time(start); i++) {
    std::string p;
    int n = r.below(24);
    // Pattern lengths run from 0 to 23 bytes.
    for (int k = 0; k < n; k++) p += static_cast<char>(1 + r.below(255));
    int err = -1;
    ERE *re = ere_compile(p.c_str(), r.below(2), &err);
    if (re) {
      std::string t;
      int tl = r.below(16);
      for (int k = 0; k < tl; k++) t += static_cast<char>(1 + r.below(255));
      ere_match(re, r.below(4), t.c_str(), 0, nullptr);
      ERESubs subs;
      int s, l;
      ere_match_fwd(re, 0, t.c_str(), 0, &s, &l, &subs);
      ERECMatch(re, t.c_str());
      ere_discard(re);
    } else {
      ASSERT_NE(ere_error(err), nullptr);
    }
  }
}

// Reference semantics straight from the tree: does text[i, j) match node?
// Memoised; anchors and word tests look at the whole text.
struct Oracle {
  // The text as unsigned bytes, so values above 127 compare as 128..255 with a node's ch.
  const unsigned char *t;
  int len;
  // Keys are node, lo, hi, i and j. match stores -2 for lo and hi, a value reps never uses,
  // because there hi is -1 for no limit and lo is never negative.
  std::map<std::tuple<const EreNode *, int, int, int, int>, bool> memo;

  // A position outside the text counts as not a word character.
  bool before_word(int i) { return i > 0 && ere_is_word(t[i - 1]); }
  bool at_word(int i) { return i < len && ere_is_word(t[i]); }

  // Decides the single-byte kinds; any other kind never matches one byte.
  bool one(const EreNode *n, int c) {
    switch (n->kind) {
      case EN_CHAR: return c == n->ch;
      case EN_NOTCHAR: return c != n->ch;
      case EN_SET: return ere_set_has(n->data, c);
      case EN_WORD: return ere_is_word(c);
      case EN_NOTWORD: return !ere_is_word(c);
      case EN_ANY: return true;
      case EN_SPACE: return ere_is_space(c);
      case EN_NOTSPACE: return !ere_is_space(c);
      case EN_DIGIT: return ere_is_digit(c);
      case EN_NOTDIGIT: return !ere_is_digit(c);
      default: return false;
    }
  }

  // Copies of child from lo to hi (-1: no limit) over [i, j).
  bool reps(const EreNode *child, int lo, int hi, int i, int j) {
    // Example, "a{2}" over "aa": at k = 1, "a" matches [0, 1), then reps(a, 1, 1, 1, 2) matches
    // [1, 2) and ends with reps(a, 0, 0, 2, 2). That call is true because lo is 0 and the span is
    // empty.
    auto key = std::make_tuple(child, lo, hi, i, j);
    auto it = memo.find(key);
    if (it != memo.end()) return it->second;
    // Storing false before recursing means a re-entry on the same key ends at once instead of
    // recursing forever.
    memo[key] = false;
    bool r = false;
    // Zero copies match only an empty span.
    if (lo == 0 && i == j) r = true;
    if (!r && hi != 0) {
      // Each copy used lowers the remaining minimum, and a finite maximum, by one; -1 stays
      // unlimited.
      int nlo = lo > 0 ? lo - 1 : 0, nhi = hi > 0 ? hi - 1 : hi;
      // Once the minimum is met, empty copies add nothing.
      for (int k = (lo > 0 ? i : i + 1); k <= j && !r; k++)
        r = match(child, i, k) && reps(child, nlo, nhi, k, j);
    }
    memo[key] = r;
    return r;
  }

  // Decides whether the node matches exactly text[i, j), memoised under lo and hi of -2.
  bool match(const EreNode *n, int i, int j) {
    auto key = std::make_tuple(n, -2, -2, i, j);
    auto it = memo.find(key);
    if (it != memo.end()) return it->second;
    bool r = false;
    switch (n->kind) {
      case EN_EMPTY: r = i == j; break;
      case EN_STRING:
        r = j - i == n->data[0] && !std::memcmp(t + i, n->data + 1, j - i);
        break;
      case EN_BOT: r = i == j && i == 0; break;
      case EN_EOT: r = i == j && i == len; break;
      case EN_BOW: r = i == j && !before_word(i) && at_word(i); break;
      case EN_EOW: r = i == j && before_word(i) && !at_word(i); break;
      case EN_INWORD: r = i == j && before_word(i) && at_word(i); break;
      case EN_WORDB: r = i == j && before_word(i) != at_word(i); break;
      case EN_OPT: r = i == j || match(n->left, i, j); break;
      case EN_STAR: r = reps(n->left, 0, -1, i, j); break;
      case EN_PLUS: r = reps(n->left, 1, -1, i, j); break;
      case EN_COUNT: r = reps(n->left, n->min, n->max, i, j); break;
      case EN_ALT: r = match(n->left, i, j) || match(n->right, i, j); break;
      case EN_CAT:
        // A concatenation tries every split point k between i and j.
        for (int k = i; k <= j && !r; k++)
          r = match(n->left, i, k) && match(n->right, k, j);
        break;
      case EN_GROUP: r = match(n->left, i, j); break;
      // Every other kind consumes exactly one non-NUL byte. EN_BACKREF lands here and always
      // fails, which is why the test below leaves back-reference patterns out.
      default: r = j == i + 1 && t[i] != 0 && one(n, t[i]); break;
    }
    memo[key] = r;
    return r;
  }
};

// True if any node in the tree is a back-reference; null children end the walk.
bool has_backref(const EreNode *n) {
  return n && (n->kind == EN_BACKREF || has_backref(n->left) ||
               has_backref(n->right));
}

// For a random start s, the oracle scans every end j to find the longest and shortest match
// lengths, with -1 for none. ere_match and both walkers must agree with it, with and without a
// sub-match record, in longest and ERE_SHORTEST modes. The whole-text test must equal the oracle
// over [0, len). At least 4000 of at most 24000 text checks must run.
TEST(EreFuzz, AgreesWithTheTreeSemantics) {
  Rng r(4242);
  auto start = Clock::now();
  int checked = 0;
  for (int i = 0; i < 6000 && !out_of_time(start); i++) {
    std::string p = random_pattern(r, 8);
    int err = -1;
    ERE *re = ere_compile(p.c_str(), r.below(2), &err);
    if (!re) continue;
    if (has_backref(re->tree)) {
      ere_discard(re);
      continue;
    }
    for (int k = 0; k < 4; k++) {
      std::string text = random_text(r, 8);
      // A fresh Oracle is built for each text, since its memo is keyed by offsets into that text.
      Oracle o{reinterpret_cast<const unsigned char *>(text.c_str()),
               static_cast<int>(text.size()), {}};
      int len = o.len;
      // Unlike exercise, s stays within 0..len.
      int s = r.below(len + 1);
      int longest = -1, shortest = -1;
      for (int j = s; j <= len; j++)
        if (o.match(re->tree, s, j)) {
          // j rises, so the first hit gives the shortest match and the last hit the longest.
          if (shortest < 0) shortest = j - s;
          longest = j - s;
        }
      ERESubs subs;
      ASSERT_EQ(ere_match(re, 0, text.c_str(), s, nullptr), longest)
          << "pattern " << p << " text '" << text << "' at " << s;
      ASSERT_EQ(ere_match(re, 0, text.c_str(), s, &subs), longest)
          << "pattern " << p << " text '" << text << "' at " << s;
      for (int walker : {EREW_SET, EREW_BACKTRACK}) {
        ASSERT_EQ(ere_match_walk(re, 0, text.c_str(), s, &subs, walker),
                  longest)
            << "walker " << walker << " pattern " << p << " text '" << text
            << "' at " << s;
        ASSERT_EQ(ere_match_walk(re, ERE_SHORTEST, text.c_str(), s, nullptr,
                                 walker),
                  shortest)
            << "walker " << walker << " pattern " << p << " text '" << text
            << "' at " << s;
      }
      ASSERT_EQ(ere_match(re, ERE_SHORTEST, text.c_str(), s, nullptr),
                shortest)
          << "pattern " << p << " text '" << text << "' at " << s;
      ASSERT_EQ(ERECMatch(re, text.c_str()), o.match(re->tree, 0, len))
          << "pattern " << p << " text '" << text << "'";
      checked++;
    }
    ere_discard(re);
  }
  EXPECT_GT(checked, 4000);
}

// Patterns std::regex reads the same way: whole-text membership must agree.
std::string plain_pattern(Rng &r, int depth) {
  static const char *const ATOMS[] = {"a", "b", ".", "[ab]", "[^a]", "ab"};
  static const char *const REPS[] = {"", "", "*", "+", "?", "{2}", "{0,2}",
                                     "{1,}"};
  std::string p;
  int pieces = 1 + r.below(3);
  for (int i = 0; i < pieces; i++) {
    std::string atom;
    // Only the top level may nest a group, one time in six, so the depth is at most one.
    if (depth < 1 && r.below(6) == 0) {
      atom = "(" + plain_pattern(r, depth + 1) + ")";
    } else {
      atom = r.pick(ATOMS);
      // Multi-character atoms such as "ab" are wrapped so a quantifier covers the whole atom. Sets
      // start with '[' and are left as they are.
      if (atom.size() > 1 && atom[0] != '[') atom = "(" + atom + ")";
    }
    p += atom + r.pick(REPS);
  }
  // One top-level pattern in four gets a second branch.
  if (depth == 0 && r.below(4) == 0) p += "|" + plain_pattern(r, 1);
  return p;
}

// Each plain pattern must compile without flags. std::regex is built in POSIX extended mode, and
// regex_match, like ERECMatch, tests the whole text.
TEST(EreFuzz, AgreesWithStdRegexOnPlainPatterns) {
  Rng r(99);
  auto start = Clock::now();
  for (int i = 0; i < 3000 && !out_of_time(start); i++) {
    std::string p = plain_pattern(r, 0);
    int err = -1;
    ERE *re = ere_compile(p.c_str(), 0, &err);
    ASSERT_NE(re, nullptr) << p << " " << err;
    std::regex ref(p, std::regex::extended);
    for (int k = 0; k < 8; k++) {
      std::string t = random_text(r, 7);
      // Every byte other than 'a' or 'b' becomes 'c', which among the atoms only "." and "[^a]"
      // accept.
      for (char &c : t)
        if (c != 'a' && c != 'b') c = 'c';
      ASSERT_EQ(ERECMatch(re, t.c_str()), std::regex_match(t, ref))
          << "pattern " << p << " text " << t;
    }
    ere_discard(re);
  }
}

}  // namespace
