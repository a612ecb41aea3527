// Parse tree to automaton: Thompson construction, then removal of the empty
// transitions. Transitions are kept in the order the matcher tries them:
// the left branch of an alternation first, repetitions greedy.
#include "tarnik/ere/ere_impl.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace {

// The transitions of every state in one table, each state's in the order
// they were added (a list through next), so that building costs no
// allocation per state.
struct Draft {
  std::vector<EreTrans> trans;
  std::vector<int> next;        // per transition: the state's next one, -1
  std::vector<int> head, tail;  // per state: its first and last, -1
  int err = 0;
};

int new_state(Draft &d) {
  if (d.err) return -1;
  if (static_cast<int>(d.head.size()) >= ERE_MAX_STATES) {
    d.err = ERE_ECOMPLEX;
    return -1;
  }
  d.head.push_back(-1);
  d.tail.push_back(-1);
  return static_cast<int>(d.head.size()) - 1;
}

void add(Draft &d, int from, int kind, int to, int ch = 0,
         const unsigned char *op = nullptr) {
  if (d.err) return;
  int t = static_cast<int>(d.trans.size());
  if (t >= ERE_MAX_TRANS) {
    d.err = ERE_ECOMPLEX;
    return;
  }
  d.trans.push_back(EreTrans{kind, ch, op, to});
  d.next.push_back(-1);
  if (d.tail[from] < 0)
    d.head[from] = t;
  else
    d.next[d.tail[from]] = t;
  d.tail[from] = t;
}

// Transition kind of a node that is one transition between two states.
int single_kind(int node_kind) {
  switch (node_kind) {
    case EN_EMPTY: return ET_EMPTY;
    case EN_CHAR: return ET_CHAR;
    case EN_NOTCHAR: return ET_NOTCHAR;
    case EN_STRING: return ET_STRING;
    case EN_SET: return ET_SET;
    case EN_WORD: return ET_WORD;
    case EN_NOTWORD: return ET_NOTWORD;
    case EN_ANY: return ET_ANY;
    case EN_SPACE: return ET_SPACE;
    case EN_NOTSPACE: return ET_NOTSPACE;
    case EN_DIGIT: return ET_DIGIT;
    case EN_NOTDIGIT: return ET_NOTDIGIT;
    case EN_BOT: return ET_BOT;
    case EN_EOT: return ET_EOT;
    case EN_BOW: return ET_BOW;
    case EN_EOW: return ET_EOW;
    case EN_INWORD: return ET_INWORD;
    case EN_WORDB: return ET_WORDB;
    case EN_BACKREF: return ET_BACKREF;
    default: return -1;
  }
}

// Builds n; sets entry and exit. False once the draft has failed.
bool build(Draft &d, const EreNode *n, int *entry, int *exit) {
  if (d.err) return false;
  int kind = single_kind(n->kind);
  if (kind >= 0) {
    int a = new_state(d), b = new_state(d);
    if (d.err) return false;
    add(d, a, kind, b, n->ch, n->data);
    *entry = a;
    *exit = b;
    return !d.err;
  }
  int ce, cx, re, rx;
  switch (n->kind) {
    case EN_GROUP: {
      int a = new_state(d);
      if (!build(d, n->left, &ce, &cx)) return false;
      int b = new_state(d);
      if (d.err) return false;
      add(d, a, ET_GROUP_START, ce);
      add(d, cx, ET_GROUP_END, b);
      *entry = a;
      *exit = b;
      break;
    }
    case EN_OPT:
    case EN_STAR:
    case EN_PLUS: {
      int a = new_state(d);
      if (!build(d, n->left, &ce, &cx)) return false;
      int b = new_state(d);
      if (d.err) return false;
      add(d, a, ET_EMPTY, ce);
      if (n->kind != EN_PLUS) add(d, a, ET_EMPTY, b);
      if (n->kind != EN_OPT) add(d, cx, ET_EMPTY, ce);
      add(d, cx, ET_EMPTY, b);
      *entry = a;
      *exit = b;
      break;
    }
    case EN_ALT: {
      int a = new_state(d);
      if (!build(d, n->left, &ce, &cx)) return false;
      if (!build(d, n->right, &re, &rx)) return false;
      int b = new_state(d);
      if (d.err) return false;
      add(d, a, ET_EMPTY, ce);
      add(d, a, ET_EMPTY, re);
      add(d, cx, ET_EMPTY, b);
      add(d, rx, ET_EMPTY, b);
      *entry = a;
      *exit = b;
      break;
    }
    case EN_CAT:
      if (!build(d, n->left, &ce, &cx)) return false;
      if (!build(d, n->right, &re, &rx)) return false;
      add(d, cx, ET_EMPTY, re);
      *entry = ce;
      *exit = rx;
      break;
    case EN_COUNT: {
      int a = new_state(d);
      int cur = a;
      for (int i = 0; i < n->min; i++) {
        if (!build(d, n->left, &ce, &cx)) return false;
        add(d, cur, ET_EMPTY, ce);
        cur = cx;
      }
      if (d.err) return false;
      // The exit state is numbered after the mandatory copies; edges to it
      // are added after each copy's way in, so longer runs are tried first.
      std::vector<int> leave{cur};
      if (n->max < 0) {
        if (!build(d, n->left, &ce, &cx)) return false;
        add(d, cur, ET_EMPTY, ce);
        add(d, cx, ET_EMPTY, ce);
        leave.push_back(cx);
      } else {
        for (int i = n->min; i < n->max; i++) {
          if (!build(d, n->left, &ce, &cx)) return false;
          add(d, cur, ET_EMPTY, ce);
          cur = cx;
          leave.push_back(cx);
        }
      }
      int b = new_state(d);
      if (d.err) return false;
      for (int s : leave) add(d, s, ET_EMPTY, b);
      *entry = a;
      *exit = b;
      break;
    }
    default:
      d.err = ERE_ECOMPLEX;
      return false;
  }
  return !d.err;
}

// A set holding every byte but NUL (the bit of NUL is always clear).
bool every_byte(const unsigned char *set) {
  for (int c = 1; c < 256; c++)
    if (!ere_set_has(set, c)) return false;
  return true;
}

bool same(const EreTrans &x, const EreTrans &y) {
  return x.kind == y.kind && x.target == y.target && x.ch == y.ch &&
         x.op == y.op;
}

}  // namespace

EreAutomaton *ere_build(const EreNode *tree, int *start, int *error) {
  *error = 0;
  try {
    Draft d;
    int entry = -1, exit = -1;
    if (!build(d, tree, &entry, &exit)) {
      *error = d.err ? d.err : ERE_ECOMPLEX;
      return nullptr;
    }
    int n = static_cast<int>(d.head.size());

    // States that matter: the start and every target of a real transition.
    std::vector<char> wanted(n, 0);
    wanted[entry] = 1;
    for (const EreTrans &t : d.trans)
      if (t.kind != ET_EMPTY) wanted[t.target] = 1;

    auto a = std::make_unique<EreAutomaton>();
    a->states.assign(n, EreState{0, 0, 0});
    a->has_backref = false;
    a->has_groups = false;
    a->trans.reserve(std::min<std::size_t>(ERE_MAX_TRANS, 2 * d.trans.size() + 8));
    std::vector<int> seen(n, -1);
    struct Visit {
      int state;
      int edge;    // the next transition to look at, -1: none left
      bool fresh;  // its own transitions not copied yet
    };
    std::vector<Visit> stack;
    for (int s = 0; s < n; s++) {
      a->states[s].first = static_cast<int>(a->trans.size());
      if (!wanted[s]) continue;
      // Depth first, in preorder, over empty transitions; each state of the
      // closure is visited once, which also cuts empty cycles.
      std::size_t first = a->trans.size();
      stack.assign(1, Visit{s, d.head[s], true});
      seen[s] = s;
      while (!stack.empty()) {
        Visit &v = stack.back();
        int u = v.state;
        if (v.fresh) {
          v.fresh = false;
          if (u == exit) a->states[s].flags |= ES_ACCEPT;
          for (int e = d.head[u]; e >= 0; e = d.next[e]) {
            const EreTrans &t = d.trans[e];
            if (t.kind == ET_EMPTY) continue;
            bool dup = false;
            for (std::size_t k = first; k < a->trans.size() && !dup; k++)
              dup = same(a->trans[k], t);
            if (dup) continue;
            if (static_cast<int>(a->trans.size()) >= ERE_MAX_TRANS) {
              *error = ERE_ECOMPLEX;
              return nullptr;
            }
            a->trans.push_back(t);
            if (t.kind == ET_BACKREF) a->has_backref = true;
            if (t.kind == ET_GROUP_START) a->has_groups = true;
          }
        }
        int e = v.edge;
        while (e >= 0 && (d.trans[e].kind != ET_EMPTY || seen[d.trans[e].target] == s))
          e = d.next[e];
        if (e < 0) {
          stack.pop_back();
          continue;
        }
        v.edge = d.next[e];
        int to = d.trans[e].target;
        seen[to] = s;
        stack.push_back(Visit{to, d.head[to], true});
      }
      a->states[s].count = static_cast<int>(a->trans.size() - first);
    }
    for (std::size_t s = 0; s < a->states.size(); s++) {
      EreState &st = a->states[s];
      if (!(st.flags & ES_ACCEPT)) continue;
      for (int k = 0; k < st.count; k++) {
        const EreTrans &t = a->trans[st.first + k];
        bool any = t.kind == ET_ANY || (t.kind == ET_SET && every_byte(t.op));
        if (any && t.target == static_cast<int>(s)) st.flags |= ES_UNIVERSAL;
      }
    }
    int longest = 1;
    for (const EreTrans &t : a->trans)
      if (t.kind == ET_STRING && t.op[0] > longest) longest = t.op[0];
    a->span = 2;
    while (a->span <= longest) a->span *= 2;
    *start = entry;
    return a.release();
  } catch (const std::bad_alloc &) {
    *error = ERE_ENOMEM;
    return nullptr;
  }
}
