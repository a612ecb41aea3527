// Throughput of tarnik's regular-expression engine: compiling, whole-text
// tests of tag texts, searches, and the backtracking walker against the set
// walker on a pattern that is exponential for backtracking.
// Build and run with bench/ere_bench.sh.
#include "tarnik/ere/ere_impl.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time since t0 in seconds, measured on the steady clock so changes to the wall clock do
// not skew a run.
double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Patterns of the kind a rules file holds for tag texts (folded).
const char *const PATTERNS[] = {
    "IMG .*",
    "IMG( [^>]*)? SRC=\"[^\"]*\"[^>]*>",
    "A .*HREF=\"?(HTTP|FTP|MAILTO):.*",
    "(FONT|BASEFONT|CENTER|STRIKE|U)( .*)?>",
    "[a-z]+( [a-z]+(=(\"[^\"]*\"|[^ >]+))?)*>",
    ".*\\<ON[a-z]+=.*",
    "TD( [^>]*)? (WIDTH|HEIGHT)=\"?[0-9]+%?\"?.*",
    "<(b|i)>[^<]*</\\1>",
};

// Builds test text n at about len bytes. Every third n starts as an img tag and the others as a
// link. Filler letters depend on the position and on n, so the 64 texts differ. Worked example for
// len 40: the 16-byte img prefix is filled to 28 bytes, then the 10-byte tail makes 38. For large
// len the result is len - 2 bytes.
std::string tag_text(int n, int len) {
  std::string t = (n % 3 == 0) ? "img src=\"/pics/p" : "a href=\"http://host/";
  while (static_cast<int>(t.size()) < len - 12)
    t += static_cast<char>('a' + (t.size() * 7 + n) % 26);
  t += "\" alt=\"x\">";
  return t;
}

// Compiles each of the 8 patterns 20000 times with ERE_FOLD and discards each result. ok counts
// non-null results, so a pattern that fails to compile shows as ok below the total.
void bench_compile() {
  const int rounds = 20000;
  auto t0 = Clock::now();
  int ok = 0;
  for (int i = 0; i < rounds; i++)
    for (const char *p : PATTERNS) {
      int err;
      ERE *re = ere_compile(p, ERE_FOLD, &err);
      ok += re != nullptr;
      ere_discard(re);
    }
  double s = seconds_since(t0);
  // Total compiles: 20000 rounds times 8 patterns, which is 160000.
  int n = rounds * static_cast<int>(sizeof PATTERNS / sizeof PATTERNS[0]);
  std::printf("compile: %d patterns in %.3f s, %.0f compiles/s (%d ok)\n", n, s,
              n / s, ok);
}

// Tests 64 texts of one length against every compiled pattern, timing only the matching loop.
// Compiling happens before t0 and discarding after the time is taken.
void bench_whole(int len) {
  std::vector<std::string> texts;
  for (int i = 0; i < 64; i++) texts.push_back(tag_text(i, len));
  std::vector<ERE *> res;
  for (const char *p : PATTERNS) {
    int err;
    res.push_back(ere_compile(p, ERE_FOLD, &err));
  }
  long bytes = 0;
  int hits = 0;
  // Rounds shrink as texts grow, so each length handles a similar amount of text. Worked example:
  // for len 40 this is 2000000 / 56 = 35714 rounds; for len 4096 it is 2000000 / 4112 = 486.
  int rounds = 2000000 / (len + 16);
  auto t0 = Clock::now();
  for (int r = 0; r < rounds; r++)
    for (const std::string &t : texts)
      for (ERE *re : res) {
        // Summing the results and printing them makes every call's outcome part of the output.
        hits += ERECMatch(re, t.c_str());
        bytes += static_cast<long>(t.size());
      }
  double s = seconds_since(t0);
  // bytes grows once per text and pattern pair, so the MB/s figure counts each text once per
  // pattern it was tested against.
  std::printf("ERECMatch, tags of %4d bytes: %.1f MB/s of tag text, "
              "%.0f tests/s (%d hits)\n",
              len, bytes / s / 1e6,
              static_cast<double>(rounds) * texts.size() * res.size() / s,
              hits);
  for (ERE *re : res) ere_discard(re);
}

// The text is 2000 copies of a 27-byte phrase (54000 bytes) followed by the only '<' in it. Any
// match therefore starts at offset 54000, and a search must pass over everything before it.
void bench_search() {
  std::string text;
  for (int i = 0; i < 2000; i++) text += "lorem ipsum dolor sit amet ";
  text += "<b>found</b>";
  int err;
  // Flags are 0 here, unlike the folded patterns of the other benches. br is the same search with
  // a back-reference.
  ERE *re = ere_compile("<b>[a-z]+</b>", 0, &err);
  ERE *br = ere_compile("<(b|i)>[a-z]+</\\1>", 0, &err);
  int s = 0, l = 0;
  auto t0 = Clock::now();
  int rounds = 20;
  for (int i = 0; i < rounds; i++) ere_match_fwd(re, 0, text.c_str(), 0, &s, &l, nullptr);
  double t = seconds_since(t0);
  std::printf("ere_match_fwd over %zu bytes: %.1f MB/s (found at %d)\n",
              text.size(), rounds * text.size() / t / 1e6, s);
  t0 = Clock::now();
  for (int i = 0; i < rounds; i++) ere_match_fwd(br, 0, text.c_str(), 0, &s, &l, nullptr);
  t = seconds_since(t0);
  std::printf("ere_match_fwd with a back-reference: %.1f MB/s (found at %d)\n",
              rounds * text.size() / t / 1e6, s);
  ere_discard(re);
  ere_discard(br);
}

// The text holds only a's and no 'b', so "(a*)*b" can match nowhere, and each walker has to give
// up on its own. n runs 12, 14, ... 22. Only the backtracking walk gets a subs record. r1 and r2
// are printed side by side.
void bench_walkers() {
  int err;
  ERE *re = ere_compile("(a*)*b", 0, &err);
  for (int n = 12; n <= 22; n += 2) {
    std::string text(n, 'a');
    auto t0 = Clock::now();
    int r1 = ere_match_walk(re, 0, text.c_str(), 0, nullptr, EREW_SET);
    double set = seconds_since(t0);
    ERESubs subs;
    t0 = Clock::now();
    int r2 = ere_match_walk(re, 0, text.c_str(), 0, &subs, EREW_BACKTRACK);
    double back = seconds_since(t0);
    std::printf("(a*)*b on %2d a's: set walker %.6f s, backtracking "
                "walker %.6f s (%d %d)\n",
                n, set, back, r1, r2);
  }
  ere_discard(re);
}

}  // namespace

// Runs in order: compiling, whole-text tests at four lengths, searching, then the two walkers.
int main() {
  bench_compile();
  for (int len : {40, 200, 1000, 4096}) bench_whole(len);
  bench_search();
  bench_walkers();
  return 0;
}
