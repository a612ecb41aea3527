// Inside of the regular-expression engine: parse tree, automaton, and the
// steps of compilation. Only tarnik/ere/*.cpp and the engine's tests use it.
#ifndef TARNIK_ERE_ERE_IMPL_H
#define TARNIK_ERE_ERE_IMPL_H

#include "tarnik/ere/ere.h"

#include <bitset>
#include <vector>

// Parse tree node kinds.
enum {
  EN_EMPTY = 0,
  EN_CHAR = 1,       // ch
  EN_NOTCHAR = 2,    // ch
  EN_STRING = 3,     // data: length byte, then the bytes
  EN_SET = 4,        // data: 32-byte bit set
  EN_WORD = 5,
  EN_NOTWORD = 6,
  EN_ANY = 7,
  EN_OPT = 8,        // left
  EN_PLUS = 9,       // left
  EN_STAR = 10,      // left
  EN_COUNT = 11,     // min, max (-1: none), left
  EN_ALT = 12,       // left, right
  EN_CAT = 13,       // left, right
  EN_GROUP = 14,     // left
  EN_BOT = 15,
  EN_EOT = 16,
  EN_BOW = 17,
  EN_EOW = 18,
  EN_INWORD = 19,
  EN_WORDB = 20,
  EN_BACKREF = 21,   // ch: group index 0 to 8
  EN_SPACE = 22,
  EN_NOTSPACE = 23,
  EN_DIGIT = 24,
  EN_NOTDIGIT = 25
};

struct EreNode {
  int kind;
  int ch;
  int min;
  int max;
  EreNode *left;
  EreNode *right;
  unsigned char *data;
};

// Automaton transition kinds.
enum {
  ET_CHAR = 0,
  ET_NOTCHAR = 1,
  ET_STRING = 2,
  ET_ANY = 3,
  ET_SET = 4,
  ET_WORD = 5,
  ET_NOTWORD = 6,
  ET_EMPTY = 7,
  ET_BOT = 8,
  ET_EOT = 9,
  ET_BOW = 10,
  ET_EOW = 11,
  ET_INWORD = 12,
  ET_WORDB = 13,
  ET_GROUP_START = 14,
  ET_GROUP_END = 15,
  ET_BACKREF = 16,
  ET_SPACE = 17,
  ET_NOTSPACE = 18,
  ET_DIGIT = 19,
  ET_NOTDIGIT = 20
};

// ES_UNIVERSAL: accepting, with a loop over every byte but NUL, so that from
// there every longer end is a match too.
enum { ES_ACCEPT = 1, ES_UNIVERSAL = 2 };

struct EreTrans {
  int kind;
  int ch;                     // character, or group / back-reference index
  const unsigned char *op;    // string (length byte first) or set, in the tree
  int target;
};

struct EreState {
  int first;                  // index of the first outgoing transition
  int count;                  // in the order they are tried
  unsigned char flags;
};

struct EreDfa;
void ere_dfa_free(EreDfa *d);

struct EreAutomaton {
  std::vector<EreState> states;
  std::vector<EreTrans> trans;
  bool has_backref;
  bool has_groups;
  int span;  // power of two above the longest single step (string length)
  // The deterministic automaton of the longest-match question, built on
  // the first such match; none when the automaton tests words or refers back.
  mutable EreDfa *dfa = nullptr;
  mutable bool dfa_tried = false;
  mutable int plain_matches = 0;  // longest matches asked for so far
  // Bytes every match holds: a text without one of them cannot match.
  unsigned char required[4] = {0, 0, 0, 0};
  int required_count = 0;
  EreAutomaton() = default;
  EreAutomaton(const EreAutomaton &) = delete;
  EreAutomaton &operator=(const EreAutomaton &) = delete;
  ~EreAutomaton() { ere_dfa_free(dfa); }
};

// The deterministic automaton (nullptr when the automaton has what it cannot
// do), and the end of the longest match from start with ends up to bound, or
// -1; the text is NUL-terminated at or after bound.
EreDfa *ere_dfa_make(const EreAutomaton *a);
int ere_dfa_longest(EreDfa *d, int start_state, const unsigned char *text, int start,
                    int bound);

// The compiled expression, fields in this order.
struct ERE {
  EreNode *tree;
  int min_len;
  EreAutomaton *automaton;
  int start;
};

// Pattern to tree; nullptr with *error set on failure.
EreNode *ere_parse(const char *pattern, int flags, int *error);
void ere_free_tree(EreNode *node);
int ere_tree_min_len(const EreNode *node);
int ere_count_groups(const EreNode *node);
// The bytes every match holds (a few of them are enough to rule texts out).
std::bitset<256> ere_tree_required(const EreNode *node);

// Thompson construction followed by empty-transition removal.
EreAutomaton *ere_build(const EreNode *tree, int *start, int *error);

// Anchored match with a chosen walker (tests compare them): EREW_AUTO as
// ere_match, EREW_SET (no back-references; ignores subs), EREW_BACKTRACK,
// EREW_DFA (longest mode, no subs; -1 when the automaton has no DFA).
enum { EREW_AUTO = 0, EREW_SET = 1, EREW_BACKTRACK = 2, EREW_DFA = 3 };
int ere_match_walk(const ERE *compiled, int flags, const char *text,
                   int start, ERESubs *subs, int walker);

// Byte classes of the POSIX locale.
inline bool ere_is_word(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}
inline bool ere_is_space(int c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool ere_is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool ere_set_has(const unsigned char *set, int c) {
  return (set[c >> 3] & (0x80 >> (c & 7))) != 0;
}

#endif
