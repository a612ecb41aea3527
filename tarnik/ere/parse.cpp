// Pattern text to parse tree: tokens, grammar, bracket expressions, group
// dissolving, group count and minimum length.
#include "tarnik/ere/ere_impl.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Bounds that keep the recursive walks of parser and builder shallow; any
// pattern near them would exceed the automaton limits anyway.
constexpr int MAX_NODES = 5000;
constexpr int MAX_DEPTH = 1000;
// Counts in braces saturate at this value in decimal(), so they still fit an int when counted()
// narrows them.
constexpr long COUNT_CAP = 1000000000L;

// Shared node for an empty branch, an empty expression or a trailing backslash. It is static, so
// ere_free_tree, dissolve and contains_backref test its address and never free it or descend into
// it. Its kind EN_EMPTY falls to the zero-length defaults of the tree walks.
EreNode EmptyNode = {EN_EMPTY, 0, 0, 0, nullptr, nullptr, nullptr};

constexpr const char *SPECIAL = "\\.[](){}?+*|^$<>~";

// State of one parse. p walks the NUL-terminated pattern. err keeps the first error code, and once
// it is nonzero no further node is created. nodes counts allocations against MAX_NODES, and depth
// counts open parentheses against MAX_DEPTH.
struct Parser {
  const unsigned char *p;
  bool fold;
  int err;
  int nodes;
  int depth;
};

int lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
// Folding touches only ASCII uppercase letters, and set bytes and string bytes are folded the same
// way.
int fold_char(const Parser &ps, int c) { return ps.fold ? lower(c) : c; }

// The NUL test is needed because strchr would find the string's own terminator and call the
// pattern end special.
bool is_special(int c) { return c != 0 && std::strchr(SPECIAL, c) != nullptr; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fails without allocating once any error is recorded, so callers only need to check for nullptr.
// calloc zero-fills the node, leaving children, data and counts empty.
EreNode *new_node(Parser &ps, int kind) {
  if (ps.err) return nullptr;
  if (++ps.nodes > MAX_NODES) {
    ps.err = ERE_ECOMPLEX;
    return nullptr;
  }
  EreNode *n = static_cast<EreNode *>(std::calloc(1, sizeof(EreNode)));
  if (!n) {
    ps.err = ERE_ENOMEM;
    return nullptr;
  }
  n->kind = kind;
  return n;
}

// Takes ownership of child: on failure the child is freed, so the caller must not use it again.
EreNode *unary(Parser &ps, int kind, EreNode *child) {
  EreNode *n = new_node(ps, kind);
  if (!n) {
    ere_free_tree(child);
    return nullptr;
  }
  n->left = child;
  return n;
}

// Like unary, this frees both subtrees on failure.
EreNode *binary(Parser &ps, int kind, EreNode *l, EreNode *r) {
  EreNode *n = new_node(ps, kind);
  if (!n) {
    ere_free_tree(l);
    ere_free_tree(r);
    return nullptr;
  }
  n->left = l;
  n->right = r;
  return n;
}

EreNode *char_node(Parser &ps, int kind, int c) {
  EreNode *n = new_node(ps, kind);
  if (n) n->ch = c;
  return n;
}

// Character escape after a backslash at ps.p (which points past the
// backslash); returns the byte and moves past the escape. Escapes without
// a meaning of their own stand for the character itself.
int char_escape(Parser &ps) {
  int c = *ps.p++;
  switch (c) {
    case 'b': return 8;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    // \x takes one or two hex digits: "\x41" yields 0x41, while "\x4z" yields 4 and leaves z for
    // the caller. With no digit at all the escape is a plain 'x'.
    case 'x': {
      int h = hex_value(*ps.p);
      if (h < 0) return 'x';
      ps.p++;
      int h2 = hex_value(*ps.p);
      if (h2 >= 0) {
        ps.p++;
        h = h * 16 + h2;
      }
      return h;
    }
    default: return c;
  }
}

// Decides whether a group's contents may be flattened; the search stops at the shared empty node.
bool contains_backref(const EreNode *n) {
  if (!n || n == &EmptyNode) return false;
  if (n->kind == EN_BACKREF) return true;
  return contains_backref(n->left) || contains_backref(n->right);
}

// Replace every group below n by its contents.
EreNode *dissolve(EreNode *n) {
  if (!n || n == &EmptyNode) return n;
  n->left = dissolve(n->left);
  n->right = dissolve(n->right);
  // Children are handled first, so any group nested inside is already gone. Here the group node
  // itself is freed and its child takes its place.
  if (n->kind == EN_GROUP) {
    EreNode *child = n->left;
    std::free(n);
    return child;
  }
  return n;
}

// A set is 32 bytes with one bit per byte value, most significant bit first. For example, c = 65
// sets bit 0x40 of byte 8.
void set_add(unsigned char *set, int c) { set[c >> 3] |= 0x80 >> (c & 7); }

constexpr const char *CLASS_NAMES[] = {"alnum", "alpha", "blank", "cntrl",
                                       "digit", "lower", "print", "punct",
                                       "space", "upper", "xdigit"};

// The index of a class name in CLASS_NAMES, or -1.
int class_index(const char *name) {
  for (int i = 0; i < static_cast<int>(std::size(CLASS_NAMES)); i++)
    if (!std::strcmp(CLASS_NAMES[i], name)) return i;
  return -1;
}

// index follows the order of CLASS_NAMES; an unknown index belongs to no class.
bool class_holds(int index, int c) {
  bool upper = c >= 'A' && c <= 'Z', low = c >= 'a' && c <= 'z';
  bool digit = ere_is_digit(c);
  bool punct = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) ||
               (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
  switch (index) {
    case 0: return upper || low || digit;
    case 1: return upper || low;
    case 2: return c == ' ' || c == '\t';
    case 3: return c < 32 || c == 127;
    case 4: return digit;
    case 5: return low;
    case 6: return c >= 32 && c <= 126;
    case 7: return punct;
    case 8: return ere_is_space(c);
    case 9: return upper;
    case 10: return hex_value(c) >= 0;
    default: return false;
  }
}

// "[:name:]" at ps.p; adds the class to set.
bool named_class(Parser &ps, unsigned char *set) {
  // q skips the "[:". The name is copied up to seven letters, but n keeps counting so that a
  // longer name is still rejected as ERE_ECLASS. Reaching the pattern end before the name ends is
  // reported as an unclosed bracket instead.
  const unsigned char *q = ps.p + 2;
  char name[8];
  int n = 0;
  while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')) {
    if (n < 7) name[n] = static_cast<char>(*q);
    n++;
    q++;
  }
  if (*q == 0) {
    ps.err = ERE_EBRACKET;
    return false;
  }
  if (n > 7 || q[0] != ':' || q[1] != ']') {
    ps.err = ERE_ECLASS;
    return false;
  }
  name[n] = 0;
  int index = class_index(name);
  if (index < 0) {
    ps.err = ERE_ECLASS;
    return false;
  }
  // each class's set is worked out once
  static unsigned char sets[std::size(CLASS_NAMES)][32];
  static bool made[std::size(CLASS_NAMES)];
  if (!made[index]) {
    for (int c = 1; c < 256; c++)
      if (class_holds(index, c)) set_add(sets[index], c);
    made[index] = true;
  }
  for (int i = 0; i < 32; i++) set[i] |= sets[index][i];
  // Moves past the closing ":]" that was checked above.
  ps.p = q + 2;
  return true;
}

// One bracket element character at ps.p: an escape or the byte itself.
// Returns -1 (with the error set) when the pattern ends.
int bracket_char(Parser &ps) {
  if (*ps.p == '\\') {
    ps.p++;
    if (*ps.p == 0) {
      ps.err = ERE_EBRACKET;
      return -1;
    }
    return char_escape(ps);
  }
  return *ps.p++;
}

// Builds a 32-byte bitmap. Single characters are folded before being added, and a leading '^'
// inverts the whole set at the end.
EreNode *bracket(Parser &ps) {
  ps.p++;  // "["
  bool negate = false;
  if (*ps.p == '^') {
    negate = true;
    ps.p++;
  }
  unsigned char set[32] = {0};
  int prev = -1;  // a single character a "-" may start a range from
  for (;;) {
    int c = *ps.p;
    if (c == 0) {
      ps.err = ERE_EBRACKET;
      return nullptr;
    }
    if (c == ']') {
      ps.p++;
      break;
    }
    if (c == '[' && ps.p[1] == '.') {
      ps.err = ERE_ECOLLATE;
      return nullptr;
    }
    if (c == '[' && ps.p[1] == '=') {
      ps.err = ERE_EEQUIV;
      return nullptr;
    }
    if (c == '[' && ps.p[1] == ':') {
      if (!named_class(ps, set)) return nullptr;
      prev = -1;
      continue;
    }
    // A range needs a single character just before it. That first end is already in the set, so
    // the loop adds prev+1 through hi; "a-d" adds 97, then 98 to 100. prev is cleared afterwards,
    // so "a-c-e" is an ERE_ERANGE error, and a high end below the low one adds nothing.
    if (c == '-') {
      if (prev < 0) {
        ps.err = ERE_ERANGE;
        return nullptr;
      }
      // A '-' right before ']' or the pattern end is rejected rather than taken literally.
      if (ps.p[1] == 0 || ps.p[1] == ']') {
        ps.err = ERE_ERANGEEND;
        return nullptr;
      }
      ps.p++;
      int hi = bracket_char(ps);
      if (hi < 0) return nullptr;
      for (int v = prev + 1; v <= hi; v++) set_add(set, v);
      prev = -1;
      continue;
    }
    int v = bracket_char(ps);
    if (v < 0) return nullptr;
    v = fold_char(ps, v);
    set_add(set, v);
    prev = v;
  }
  if (negate)
    for (unsigned char &b : set) b = static_cast<unsigned char>(~b);
  set[0] &= 0x7f;  // NUL is never in a set
  EreNode *n = new_node(ps, EN_SET);
  if (!n) return nullptr;
  // data holds a copy of the bitmap, which ere_free_tree releases along with the node.
  n->data = static_cast<unsigned char *>(std::malloc(32));
  if (!n->data) {
    std::free(n);
    ps.err = ERE_ENOMEM;
    return nullptr;
  }
  std::memcpy(n->data, set, 32);
  return n;
}

EreNode *escape_atom(Parser &ps) {
  ps.p++;  // backslash
  int c = *ps.p;
  if (c == 0) return &EmptyNode;  // a trailing backslash ends the pattern
  if (c >= '1' && c <= '9') {
    ps.p++;
    // \1 through \9 become back-reference nodes whose ch holds the index 0 through 8.
    return char_node(ps, EN_BACKREF, c - '1');
  }
  int kind = -1;
  switch (c) {
    case '`': kind = EN_BOT; break;
    case '\'': kind = EN_EOT; break;
    case '<': kind = EN_BOW; break;
    case '>': kind = EN_EOW; break;
    case 'B': kind = EN_INWORD; break;
    case 'y': kind = EN_WORDB; break;
    case 'w': kind = EN_WORD; break;
    case 'W': kind = EN_NOTWORD; break;
    case 's': kind = EN_SPACE; break;
    case 'S': kind = EN_NOTSPACE; break;
    case 'd': kind = EN_DIGIT; break;
    case 'D': kind = EN_NOTDIGIT; break;
    default: break;
  }
  if (kind >= 0) {
    ps.p++;
    return new_node(ps, kind);
  }
  // Any other escape is a literal character, folded like plain text.
  return char_node(ps, EN_CHAR, fold_char(ps, char_escape(ps)));
}

EreNode *tilde_atom(Parser &ps) {
  ps.p++;  // "~"
  int c = *ps.p;
  // A '~' at the end, or followed only by a trailing backslash, is a literal '~'. Otherwise the
  // next character, escaped or not, becomes an EN_NOTCHAR node.
  if (c == 0 || (c == '\\' && ps.p[1] == 0)) return char_node(ps, EN_CHAR, '~');
  if (c == '\\') {
    ps.p++;
    c = char_escape(ps);
  } else {
    ps.p++;
  }
  return char_node(ps, EN_NOTCHAR, fold_char(ps, c));
}

// A run of ordinary characters: three or more make a string of all but the
// last, which is left for the next atom so a repetition applies to it alone.
EreNode *run_atom(Parser &ps) {
  // The scan stops at 255 so that the length fits the count byte data[0]; the bytes follow it with
  // no terminator. For "abcd*", n = 4: the string node holds "abc" and 'd' is left for the star.
  // For "ab", single-character nodes are made one at a time.
  int n = 0;
  while (n < 255 && ps.p[n] && !is_special(ps.p[n])) n++;
  if (n < 3) return char_node(ps, EN_CHAR, fold_char(ps, *ps.p++));
  int len = n - 1;
  EreNode *node = new_node(ps, EN_STRING);
  if (!node) return nullptr;
  node->data = static_cast<unsigned char *>(std::malloc(len + 1));
  if (!node->data) {
    std::free(node);
    ps.err = ERE_ENOMEM;
    return nullptr;
  }
  node->data[0] = static_cast<unsigned char>(len);
  for (int i = 0; i < len; i++)
    node->data[1 + i] = static_cast<unsigned char>(fold_char(ps, ps.p[i]));
  ps.p += len;
  return node;
}

EreNode *expression(Parser &ps);

EreNode *atom(Parser &ps) {
  switch (*ps.p) {
    case 0:
    case '|':
    case ')':
      // Returns the shared empty node without consuming anything.
      return &EmptyNode;
    // A repetition operator, or a stray brace or bracket, where an atom should start is an error.
    case '*': ps.err = ERE_ESTAR; return nullptr;
    case '+': ps.err = ERE_EPLUS; return nullptr;
    case '?': ps.err = ERE_EQUESTION; return nullptr;
    case '{': ps.err = ERE_ELBRACE; return nullptr;
    case '}': ps.err = ERE_ERBRACE; return nullptr;
    case ']': ps.err = ERE_ERBRACKET; return nullptr;
    case '.': ps.p++; return new_node(ps, EN_ANY);
    case '^': ps.p++; return new_node(ps, EN_BOT);
    case '$': ps.p++; return new_node(ps, EN_EOT);
    case '[': return bracket(ps);
    case '\\': return escape_atom(ps);
    case '~': return tilde_atom(ps);
    // '<' and '>' are in SPECIAL only so that they end a run; standing alone they are literal
    // characters.
    case '<':
    case '>':
      return char_node(ps, EN_CHAR, *ps.p++);
    case '(': {
      // Each nesting level recurses through expression, so depth bounds the stack. It is
      // decremented on every return path.
      if (++ps.depth > MAX_DEPTH) {
        ps.err = ERE_ECOMPLEX;
        return nullptr;
      }
      ps.p++;
      EreNode *inner = expression(ps);
      ps.depth--;
      if (!inner) return nullptr;
      if (*ps.p != ')') {
        ere_free_tree(inner);
        ps.err = ERE_EPAREN;
        return nullptr;
      }
      ps.p++;
      // The group's contents are flattened only when no back-reference lies inside; otherwise all
      // nested groups are kept. The group itself is always kept, so "((a)b)" yields one EN_GROUP
      // over a concatenation of a and b.
      if (!contains_backref(inner)) inner = dissolve(inner);
      return unary(ps, EN_GROUP, inner);
    }
    default:
      return run_atom(ps);
  }
}

// Saturates at COUNT_CAP rather than overflowing, however many digits follow.
long decimal(Parser &ps) {
  long v = 0;
  while (ere_is_digit(*ps.p)) {
    v = v * 10 + (*ps.p++ - '0');
    if (v > COUNT_CAP) v = COUNT_CAP;
  }
  return v;
}

// "{" at ps.p; fills min and max (-1 for none).
bool counted(Parser &ps, int *min, int *max) {
  ps.p++;
  if (!ere_is_digit(*ps.p)) {
    ps.err = ERE_EMIN;
    return false;
  }
  // "{3}" gives min 3 and max 3, "{2,}" gives 2 and -1, and "{2,5}" gives 2 and 5. "{,5}" fails
  // with ERE_EMIN, and "{5,2}" fails the check below with ERE_ECOUNT.
  long lo = decimal(ps), hi;
  if (*ps.p == '}') {
    hi = lo;
  } else if (*ps.p == ',') {
    ps.p++;
    if (ere_is_digit(*ps.p)) {
      hi = decimal(ps);
      if (*ps.p != '}') {
        ps.err = ERE_EBRACEEND;
        return false;
      }
    } else if (*ps.p == '}') {
      hi = -1;
    } else {
      ps.err = ERE_EMAX;
      return false;
    }
  } else {
    ps.err = ERE_EBRACEEND;
    return false;
  }
  ps.p++;  // "}"
  if (hi >= 0 && lo > hi) {
    ps.err = ERE_ECOUNT;
    return false;
  }
  *min = static_cast<int>(lo);
  *max = static_cast<int>(hi);
  return true;
}

// Operators stack, so "a{2}*" wraps the count in a star. A failed unary has already freed the old
// tree and leaves n null, which ends the loop.
EreNode *piece(Parser &ps) {
  EreNode *n = atom(ps);
  while (n) {
    int c = *ps.p;
    if (c == '*' || c == '+' || c == '?') {
      ps.p++;
      n = unary(ps, c == '*' ? EN_STAR : c == '+' ? EN_PLUS : EN_OPT, n);
    } else if (c == '{') {
      int lo, hi;
      if (!counted(ps, &lo, &hi)) {
        ere_free_tree(n);
        return nullptr;
      }
      n = unary(ps, EN_COUNT, n);
      if (n) {
        n->min = lo;
        n->max = hi;
      }
    } else {
      break;
    }
  }
  return n;
}

bool branch_end(int c) { return c == 0 || c == '|' || c == ')'; }

// Concatenation nests to the left: "a(b)c" gives CAT(CAT(a, group), c).
EreNode *branch(Parser &ps) {
  if (branch_end(*ps.p)) return &EmptyNode;
  EreNode *seq = nullptr;
  while (!branch_end(*ps.p)) {
    EreNode *n = piece(ps);
    if (!n) {
      ere_free_tree(seq);
      return nullptr;
    }
    seq = seq ? binary(ps, EN_CAT, seq, n) : n;
    if (!seq) return nullptr;
  }
  return seq;
}

// Alternation also nests to the left, and an empty alternative is the shared empty node: "a|"
// gives ALT(a, empty).
EreNode *expression(Parser &ps) {
  EreNode *left = branch(ps);
  while (left && *ps.p == '|') {
    ps.p++;
    EreNode *right = branch(ps);
    if (!right) {
      ere_free_tree(left);
      return nullptr;
    }
    left = binary(ps, EN_ALT, left, right);
  }
  return left;
}

// Used only with non-negative lengths and counts, clamping at INT_MAX instead of overflowing.
int sat_add(int a, int b) { return a > INT_MAX - b ? INT_MAX : a + b; }
int sat_mul(int a, int b) {
  if (a == 0 || b == 0) return 0;
  return a > INT_MAX / b ? INT_MAX : a * b;
}

}  // namespace

// A null pattern parses as an empty one. The caller owns the returned tree and frees it with
// ere_free_tree; error receives 0 or the first error code.
EreNode *ere_parse(const char *pattern, int flags, int *error) {
  Parser ps{reinterpret_cast<const unsigned char *>(pattern ? pattern : ""),
            (flags & ERE_FOLD) != 0, 0, 0, 0};
  EreNode *tree = expression(ps);
  // expression stops only at the pattern end or at a ')' it did not open, so anything left over is
  // an unbalanced parenthesis.
  if (tree && *ps.p == ')') {
    ere_free_tree(tree);
    tree = nullptr;
    ps.err = ERE_ERPAREN;
  }
  // A null result always comes with a nonzero code.
  if (!tree && !ps.err) ps.err = ERE_ENOMEM;
  *error = ps.err;
  return tree;
}

// Also frees data, which holds string bytes and set bitmaps.
void ere_free_tree(EreNode *node) {
  if (!node || node == &EmptyNode) return;
  ere_free_tree(node->left);
  ere_free_tree(node->right);
  std::free(node->data);
  std::free(node);
}

// Zero-width or optional nodes fall to 0: anchors, word boundaries, back-references, star,
// optional and the empty node. For example, "(ab){3}c" gives 2 × 3 + 1 = 7.
int ere_tree_min_len(const EreNode *n) {
  if (!n) return 0;
  switch (n->kind) {
    case EN_CHAR: case EN_NOTCHAR: case EN_SET: case EN_WORD: case EN_NOTWORD:
    case EN_ANY: case EN_SPACE: case EN_NOTSPACE: case EN_DIGIT:
    case EN_NOTDIGIT:
      return 1;
    case EN_STRING: return n->data[0];
    case EN_PLUS: case EN_GROUP: return ere_tree_min_len(n->left);
    case EN_COUNT: return sat_mul(ere_tree_min_len(n->left), n->min);
    case EN_ALT: {
      int l = ere_tree_min_len(n->left), r = ere_tree_min_len(n->right);
      return l < r ? l : r;
    }
    case EN_CAT:
      return sat_add(ere_tree_min_len(n->left), ere_tree_min_len(n->right));
    default: return 0;
  }
}

// Returns the bytes that every match must contain. Alternation keeps only the bytes both sides
// need, concatenation joins both, and optional or zero-count parts contribute nothing.
std::bitset<256> ere_tree_required(const EreNode *n) {
  std::bitset<256> r;
  if (!n) return r;
  switch (n->kind) {
    case EN_CHAR: r.set(n->ch & 255); break;
    case EN_STRING:
      for (int i = 0; i < n->data[0]; i++) r.set(n->data[1 + i]);
      break;
    case EN_SET: {
      int count = 0, at = 0;
      for (int i = 0; i < 32; i++)
        if (n->data[i]) {
          count += std::popcount(static_cast<unsigned>(n->data[i]));
          at = i;
        }
      // A set of exactly one byte is required; its bit position gives the value. A set holding
      // only 'A' has byte 8 equal to 0x40, and countl_zero of that byte is 1, giving 8 × 8 + 1 =
      // 65.
      if (count == 1) r.set(at * 8 + std::countl_zero(static_cast<unsigned char>(n->data[at])));
      break;
    }
    case EN_PLUS: case EN_GROUP: return ere_tree_required(n->left);
    case EN_COUNT: return n->min > 0 ? ere_tree_required(n->left) : r;
    case EN_ALT: return ere_tree_required(n->left) & ere_tree_required(n->right);
    case EN_CAT: return ere_tree_required(n->left) | ere_tree_required(n->right);
    default: break;
  }
  // NUL is never reported as required.
  r.reset(0);
  return r;
}

// Counts only the EN_GROUP nodes left after dissolving, so flattened inner groups are not
// included.
int ere_count_groups(const EreNode *n) {
  if (!n) return 0;
  return (n->kind == EN_GROUP) + ere_count_groups(n->left) +
         ere_count_groups(n->right);
}
