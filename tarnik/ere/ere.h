// Extended regular expressions for tarnik: compiler, matcher, substitution.
// Texts are NUL-terminated byte strings in the POSIX locale. Nothing here
// prints (except EREMatch/EREMatchCount on a compile failure) or exits.
#ifndef TARNIK_ERE_ERE_H
#define TARNIK_ERE_ERE_H

// Compiled expression; the layout lives in tarnik/ere/ere_impl.h.
struct ERE;

// Compile flag.
enum { ERE_FOLD = 1 };  // lower every literal character of the pattern

// Match flags.
enum {
  ERE_SHORTEST = 1,  // prefer the shortest match to the longest
  ERE_FIRST = 2      // end a path at the first accepting state it reaches
};

// Work of one match call (steps of the backtracking walk, which patterns
// with back-references need): past it the call gives up and answers no
// match. Plain patterns run in time linear in the text and never give up.
enum { ERE_STEP_BUDGET = 1 << 24 };

// Error codes; ere_error gives the text. 22 to 24 come from ere_subs_with.
enum {
  ERE_OK = 0,
  ERE_ENOMEM = 1,       // "out of memory"
  ERE_EPAREN = 2,       // "unfinished sub-expression"
  ERE_ERANGE = 3,       // "unexpected range specifier '-'"
  ERE_ERANGEEND = 4,    // "unfinished range specification"
  ERE_EBRACKET = 5,     // "unfinished character class"
  ERE_ERBRACKET = 6,    // "unexpected ']'"
  ERE_ERPAREN = 7,      // "unexpected ')'"
  ERE_EQUESTION = 8,    // "unexpected '?'"
  ERE_EPLUS = 9,        // "unexpected '+'"
  ERE_ESTAR = 10,       // "unexpected '*'"
  ERE_ELBRACE = 11,     // "unexpected '{'"
  ERE_ERBRACE = 12,     // "unexpected '}'"
  ERE_EMIN = 13,        // "bad minimum in counted repetition"
  ERE_EMAX = 14,        // "bad maximum in counted repetition"
  ERE_EBRACEEND = 15,   // "unfinished counted repetition"
  ERE_ECOUNT = 16,      // "bad counted repetition"
  ERE_EGROUPS = 17,     // "too many sub-expressions"
  ERE_ECOMPLEX = 18,    // "too complex"
  ERE_ECOLLATE = 19,    // "POSIX collating symbols not supported"
  ERE_EEQUIV = 20,      // "POSIX equivalence classes not supported"
  ERE_ECLASS = 21,      // "bad POSIX character class"
  ERE_ESUBSESC = 22,    // "bad '\\' in substitution string"
  ERE_ESUBSREF = 23,    // "bad backreference in substitution string"
  ERE_ESUBSLONG = 24    // "substituted string is too long"
};

// Limits of the compiled form.
enum {
  ERE_MAX_STATES = 500,
  ERE_MAX_TRANS = 1500,
  ERE_MAX_GROUPS = 20,  // groups left after dissolving
  ERE_MAX_SUBS = 9      // sub-matches recorded per nesting level
};

// One recorded group: offset from the start of the text and length.
struct ERESubPair {
  int start;
  int length;
};

// Sub-match record: the groups of the top nesting level in the order in
// which they ended during the match; groups beyond the ninth are not kept.
struct ERESubs {
  int count;
  ERESubPair pair[ERE_MAX_SUBS];
};

// Compiler.
ERE *ere_compile(const char *pattern, int flags, int *error);
const char *ere_error(int code);  // nullptr for 0 and unknown codes
int ere_min_len(const ERE *compiled);
void ere_discard(ERE *compiled);  // accepts nullptr

// Anchored match at offset start: length of the chosen match, or -1.
int ere_match(const ERE *compiled, int flags, const char *text, int start,
              ERESubs *subs);
// Leftmost search from offset start: 1 and the match stored, or 0.
int ere_match_fwd(const ERE *compiled, int flags, const char *text, int start,
                  int *match_start, int *match_length, ERESubs *subs);
// The match ending furthest right, with every match bounded by end: 1 or 0.
int ere_match_bwd(const ERE *compiled, int flags, const char *text, int end,
                  int *match_start, int *match_length, ERESubs *subs);

// Whether the last ere_match, ere_match_fwd, ere_match_bwd or ERECMatch
// call gave up at the step budget (its answer "no match" is then unsure).
bool ere_gave_up(void);

// Whole-text test: the longest anchored match at 0 covers all of text.
bool ERECMatch(const ERE *compiled, const char *text);
// The same for a text whose length is known (len bytes, NUL after them).
bool ERECMatchLength(const ERE *compiled, const char *text, int len);
// Compile with folding, test like ERECMatch, discard. On a compile failure
// prints "Extended regular expression failed (%d)\n" on standard output.
bool EREMatch(const char *pattern, const char *text);
// Length of the longest anchored match at 0, or 0 (also on compile failure).
int EREMatchCount(const char *pattern, const char *text);

// Replace the match in text with replacement ("\1".."\9" insert sub-matches,
// "\c" inserts c). result must hold result_max + 1 bytes; it is always
// NUL-terminated, also when 0 is returned with a code in *error.
int ere_subs_with(const char *text, int match_start, int match_length,
                  const ERESubs *subs, const char *replacement, char *result,
                  int result_max, int *error);

#endif
