// Running a compiled expression against a text.
//
// Two walkers give the same answers. The backtracking walker explores every
// path depth first, with an explicit stack, and is needed for sub-matches
// and back-references. When neither is involved only the set of reachable
// (state, position) pairs matters, and the set walker finds the same end in
// time linear in the text.
#include "tarnik/ere/ere_impl.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct Frame {
  ERESubs rec;
  int slot;   // pair of the enclosing frame this group fills, -1: none
  int start;  // where the group began
};

struct Step {
  int state;
  int pos;
  int next;  // next transition of the state to try
  int via;   // transition that led here, -1 for the start
  int old_mark;
};

struct Matcher {
  const ERE *re;
  const EreAutomaton *a;
  const unsigned char *text;
  int bound;
  int flags;
  bool found;
  int best;
  ERESubs best_subs;
  std::vector<int> marks;
  std::vector<Frame> frames, saved;
  std::vector<Step> steps;
  std::vector<uint64_t> ring;
  std::vector<int> work;
  long steps_left;  // of the backtracking walk, for the whole call
  bool gave_up;
};

// Whether the last match call ran out of steps.
bool last_gave_up = false;

bool zero_width_holds(int kind, const unsigned char *text, int pos) {
  bool before = pos > 0 && ere_is_word(text[pos - 1]);
  bool after = ere_is_word(text[pos]);
  switch (kind) {
    case ET_BOT: return pos == 0;
    case ET_EOT: return text[pos] == 0;
    case ET_BOW: return !before && after;
    case ET_EOW: return before && !after;
    case ET_INWORD: return before && after;
    case ET_WORDB: return before != after;
    default: return true;  // group start and end
  }
}

// Bytes a consuming transition takes at pos, or -1. No transition takes
// the terminating NUL, so nothing reads past the text.
int consume(const EreTrans &t, const unsigned char *text, int pos) {
  int c = text[pos];
  bool ok;
  switch (t.kind) {
    case ET_CHAR: ok = c != 0 && c == t.ch; break;
    case ET_NOTCHAR: ok = c != 0 && c != t.ch; break;
    case ET_STRING: {
      int n = t.op[0];
      for (int i = 0; i < n; i++)
        if (text[pos + i] != t.op[1 + i]) return -1;  // op holds no NUL
      return n;
    }
    case ET_ANY: ok = c != 0; break;
    case ET_SET: ok = c != 0 && ere_set_has(t.op, c); break;
    case ET_WORD: ok = ere_is_word(c); break;
    case ET_NOTWORD: ok = c != 0 && !ere_is_word(c); break;
    case ET_SPACE: ok = ere_is_space(c); break;
    case ET_NOTSPACE: ok = c != 0 && !ere_is_space(c); break;
    case ET_DIGIT: ok = ere_is_digit(c); break;
    case ET_NOTDIGIT: ok = c != 0 && !ere_is_digit(c); break;
    default: ok = false; break;
  }
  return ok ? 1 : -1;
}

bool zero_width(int kind) { return kind >= ET_BOT && kind <= ET_BACKREF; }

void record(Matcher &m, int pos, const ERESubs *subs) {
  if (pos > m.bound) return;
  if (m.found) {
    if (m.flags & ERE_SHORTEST) {
      if (pos > m.best) return;
    } else if (pos <= m.best) {
      return;
    }
  }
  m.found = true;
  m.best = pos;
  if (subs) m.best_subs = *subs;
}

// From a universal state every end up to the bound is a match: in longest
// mode the bound itself is the one to keep, without walking there.
bool reaches_bound(const Matcher &m, const EreState &s) {
  return (s.flags & ES_UNIVERSAL) && !(m.flags & (ERE_SHORTEST | ERE_FIRST));
}

void arrive(Matcher &m, int state, int pos, int via, int old_mark) {
  Step st{state, pos, 0, via, old_mark};
  const EreState &s = m.a->states[state];
  if (s.flags & ES_ACCEPT) {
    record(m, reaches_bound(m, s) && pos <= m.bound ? m.bound : pos, &m.frames.back().rec);
    if (m.flags & ERE_FIRST) st.next = s.count;
  }
  m.steps.push_back(st);
}

void undo(Matcher &m, const Step &st) {
  if (st.via < 0) return;
  const EreTrans &t = m.a->trans[st.via];
  if (!zero_width(t.kind)) return;
  m.marks[st.via] = st.old_mark;
  if (t.kind == ET_GROUP_START) {
    m.frames.pop_back();
  } else if (t.kind == ET_GROUP_END) {
    Frame f = m.saved.back();
    m.saved.pop_back();
    if (f.slot >= 0) m.frames.back().rec.count = f.slot;
    m.frames.push_back(f);
  }
}

void backtrack(Matcher &m, int start) {
  const EreAutomaton &a = *m.a;
  m.marks.assign(a.trans.size(), -1);
  m.frames.assign(1, Frame{});
  m.saved.clear();
  m.steps.clear();
  arrive(m, m.re->start, start, -1, -1);
  while (!m.steps.empty()) {
    // Back-references can make the paths grow exponentially with the text:
    // past the budget the walk is abandoned and counts as no match.
    if (--m.steps_left < 0) {
      m.gave_up = true;
      m.found = false;
      break;
    }
    // In longest mode nothing can replace a match that reaches the bound.
    if (m.found && !(m.flags & ERE_SHORTEST) && m.best == m.bound) break;
    Step &st = m.steps.back();
    const EreState &s = a.states[st.state];
    if (st.next >= s.count) {
      undo(m, st);
      m.steps.pop_back();
      continue;
    }
    int ti = s.first + st.next++;
    int pos = st.pos;
    const EreTrans &t = a.trans[ti];
    if (!zero_width(t.kind)) {
      int n = consume(t, m.text, pos);
      if (n >= 0 && pos + n <= m.bound) arrive(m, t.target, pos + n, ti, -1);
      continue;
    }
    if (m.marks[ti] == pos) continue;  // already being followed here
    int adv = 0;
    if (t.kind == ET_BACKREF) {
      const ERESubs &rec = m.frames.back().rec;
      if (rec.count <= t.ch) continue;
      const ERESubPair &p = rec.pair[t.ch];
      const unsigned char *ref = m.text + p.start;
      int i = 0;
      while (i < p.length && m.text[pos + i] == ref[i]) i++;
      if (i < p.length || pos + p.length > m.bound) continue;
      adv = p.length;
    } else if (t.kind == ET_GROUP_START) {
      Frame &parent = m.frames.back();
      int slot = parent.rec.count < ERE_MAX_SUBS ? parent.rec.count : -1;
      if (slot >= 0) parent.rec.pair[slot].start = pos;
      Frame inner{};
      inner.slot = slot;
      inner.start = pos;
      m.frames.push_back(inner);
    } else if (t.kind == ET_GROUP_END) {
      if (m.frames.size() < 2) continue;
      Frame f = m.frames.back();
      m.frames.pop_back();
      m.saved.push_back(f);
      if (f.slot >= 0) {
        ERESubs &rec = m.frames.back().rec;
        rec.pair[f.slot].start = f.start;
        rec.pair[f.slot].length = pos - f.start;
        rec.count = f.slot + 1;
      }
    } else if (!zero_width_holds(t.kind, m.text, pos)) {
      continue;
    }
    int old = m.marks[ti];
    m.marks[ti] = pos;
    arrive(m, t.target, pos + adv, ti, old);
  }
}

// Set walker: the states reached at each position, positions in order;
// a ring of the next span positions holds what longer steps reach.
void simulate(Matcher &m, int start) {
  const EreAutomaton &a = *m.a;
  const int words = (static_cast<int>(a.states.size()) + 63) / 64;
  const int span = a.span;
  m.ring.assign(static_cast<size_t>(span) * (words + 1), 0);
  // Word 0 of each slot says whether the slot holds any state.
  auto slot_of = [&](int pos) {
    return &m.ring[static_cast<size_t>(pos & (span - 1)) * (words + 1)];
  };
  int pending = 0;
  auto add = [&](int pos, int s) {
    uint64_t *slot = slot_of(pos);
    uint64_t bit = uint64_t{1} << (s & 63);
    if (slot[1 + s / 64] & bit) return false;
    slot[1 + s / 64] |= bit;
    if (!slot[0]) {
      slot[0] = 1;
      pending++;
    }
    return true;
  };
  add(start, m.re->start);
  for (int pos = start; pos <= m.bound && pending > 0; pos++) {
    uint64_t *slot = slot_of(pos);
    if (!slot[0]) continue;
    m.work.clear();
    for (int w = 0; w < words; w++)
      for (uint64_t bits = slot[1 + w]; bits; bits &= bits - 1)
        m.work.push_back(w * 64 + std::countr_zero(bits));
    while (!m.work.empty()) {
      int si = m.work.back();
      m.work.pop_back();
      const EreState &s = a.states[si];
      if (s.flags & ES_ACCEPT) {
        record(m, reaches_bound(m, s) ? m.bound : pos, nullptr);
        if (m.flags & ERE_FIRST) continue;
      }
      for (int k = 0; k < s.count; k++) {
        const EreTrans &t = a.trans[s.first + k];
        if (zero_width(t.kind)) {
          if (zero_width_holds(t.kind, m.text, pos) && add(pos, t.target))
            m.work.push_back(t.target);
        } else {
          int n = consume(t, m.text, pos);
          if (n >= 0 && pos + n <= m.bound) add(pos + n, t.target);
        }
      }
    }
    std::memset(slot, 0, sizeof(uint64_t) * (words + 1));
    pending--;
    if (m.found && ((m.flags & ERE_SHORTEST) || m.best == m.bound)) break;
  }
}

void setup(Matcher &m, const ERE *re, int flags, const char *text, int bound) {
  m.re = re;
  m.a = re->automaton;
  m.text = reinterpret_cast<const unsigned char *>(text);
  m.bound = bound;
  m.flags = flags;
  m.steps_left = ERE_STEP_BUDGET;
  m.gave_up = false;
}

// The deterministic automaton pays for its building only over many
// matches: the first few are walked as sets of states.
constexpr int DFA_AFTER = 8;

EreDfa *dfa_of(const EreAutomaton *a, bool now) {
  if (!now && a->plain_matches < DFA_AFTER) {
    a->plain_matches++;
    return nullptr;
  }
  if (!a->dfa_tried) {
    a->dfa_tried = true;
    a->dfa = ere_dfa_make(a);
  }
  return a->dfa;
}

// Anchored match at start: its length, or -1; subs filled when given.
int run(Matcher &m, int start, ERESubs *subs, int walker = EREW_AUTO) {
  m.found = false;
  m.best = -1;
  m.best_subs.count = 0;
  // The longest match alone, with no groups to record: the deterministic
  // automaton answers in one table lookup per byte.
  bool plain = m.flags == 0 && !m.a->has_backref && (!subs || !m.a->has_groups);
  EreDfa *dfa = nullptr;
  if ((walker == EREW_AUTO && plain) || walker == EREW_DFA)
    dfa = dfa_of(m.a, walker == EREW_DFA);
  if (walker == EREW_DFA && !dfa) return -1;
  if (dfa) {
    int end = ere_dfa_longest(dfa, m.re->start, m.text, start, m.bound);
    if (subs) subs->count = 0;
    return end < 0 ? -1 : end - start;
  }
  if (walker == EREW_SET) {
    simulate(m, start);
  } else if (walker == EREW_BACKTRACK || m.a->has_backref) {
    backtrack(m, start);
  } else {
    // Without back-references the set walker decides whether there is a
    // match; sub-matches then need the backtracking walk for their pairs.
    simulate(m, start);
    if (m.found && subs && m.a->has_groups) {
      m.found = false;
      m.best = -1;
      backtrack(m, start);
    }
  }
  if (m.gave_up) last_gave_up = true;
  if (subs) *subs = m.best_subs;
  if (!m.found) {
    if (subs) subs->count = 0;
    return -1;
  }
  return m.best - start;
}

int text_length(const char *text) {
  size_t n = std::strlen(text);
  return n > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(n);
}

}  // namespace

int ere_match(const ERE *compiled, int flags, const char *text, int start,
              ERESubs *subs) {
  last_gave_up = false;
  if (subs) subs->count = 0;
  if (!compiled || !text) return -1;
  int len = text_length(text);
  if (len < 0 || start < 0 || start > len) return -1;
  Matcher m;
  setup(m, compiled, flags, text, len);
  return run(m, start, subs);
}

int ere_match_walk(const ERE *compiled, int flags, const char *text,
                   int start, ERESubs *subs, int walker) {
  last_gave_up = false;
  if (subs) subs->count = 0;
  if (!compiled || !text) return -1;
  if (walker == EREW_SET && compiled->automaton->has_backref) return -1;
  if (walker == EREW_DFA && (flags != 0 || subs)) return -1;
  int len = text_length(text);
  if (len < 0 || start < 0 || start > len) return -1;
  Matcher m;
  setup(m, compiled, flags, text, len);
  return run(m, start, subs, walker);
}

int ere_match_fwd(const ERE *compiled, int flags, const char *text, int start,
                  int *match_start, int *match_length, ERESubs *subs) {
  last_gave_up = false;
  if (subs) subs->count = 0;
  if (!compiled || !text || start < 0) return 0;
  int len = text_length(text);
  if (len < 0) return 0;
  Matcher m;
  setup(m, compiled, flags, text, len);
  for (int off = start; off <= len - compiled->min_len; off++) {
    int r = run(m, off, subs);
    if (r >= 0) {
      if (match_start) *match_start = off;
      if (match_length) *match_length = r;
      return 1;
    }
  }
  return 0;
}

int ere_match_bwd(const ERE *compiled, int flags, const char *text, int end,
                  int *match_start, int *match_length, ERESubs *subs) {
  last_gave_up = false;
  if (subs) subs->count = 0;
  if (!compiled || !text || end < 0) return 0;
  int len = text_length(text);
  if (len < 0) return 0;
  if (end > len) end = len;
  Matcher m;
  setup(m, compiled, flags, text, end);
  bool found = false;
  int kept_start = 0, kept_len = 0;
  ERESubs here;
  for (int off = 0; off <= end - compiled->min_len; off++) {
    int r = run(m, off, subs ? &here : nullptr);
    if (r < 0) continue;
    int e = off + r, kept_end = kept_start + kept_len;
    if (!found || e > kept_end || ((flags & ERE_SHORTEST) && e == kept_end)) {
      found = true;
      kept_start = off;
      kept_len = r;
      if (subs) *subs = here;
    }
    // A later start can only replace this by ending further right.
    if (!(flags & ERE_SHORTEST) && kept_start + kept_len == end) break;
  }
  if (!found) return 0;
  if (match_start) *match_start = kept_start;
  if (match_length) *match_length = kept_len;
  return 1;
}

bool ere_gave_up(void) { return last_gave_up; }

bool ERECMatch(const ERE *compiled, const char *text) {
  last_gave_up = false;
  if (!compiled || !text) return false;
  return ERECMatchLength(compiled, text, text_length(text));
}

bool ERECMatchLength(const ERE *compiled, const char *text, int len) {
  last_gave_up = false;
  if (!compiled || !text || len < 0 || len < compiled->min_len) return false;
  const EreAutomaton *a = compiled->automaton;
  for (int i = 0; i < a->required_count; i++)
    if (!std::memchr(text, a->required[i], static_cast<size_t>(len))) return false;
  if (!a->has_backref) {
    if (EreDfa *dfa = dfa_of(a, false))
      return ere_dfa_longest(dfa, compiled->start,
                             reinterpret_cast<const unsigned char *>(text), 0, len) == len;
  }
  return ere_match(compiled, 0, text, 0, nullptr) == len;
}

namespace {
ERE *compile_or_report(const char *pattern) {
  int error = 0;
  ERE *re = ere_compile(pattern, ERE_FOLD, &error);
  if (!re) std::printf("Extended regular expression failed (%d)\n", error);
  return re;
}
}  // namespace

bool EREMatch(const char *pattern, const char *text) {
  ERE *re = compile_or_report(pattern);
  if (!re) return false;
  bool r = ERECMatch(re, text);
  ere_discard(re);
  return r;
}

int EREMatchCount(const char *pattern, const char *text) {
  ERE *re = compile_or_report(pattern);
  if (!re) return 0;
  int r = text ? ere_match(re, 0, text, 0, nullptr) : -1;
  ere_discard(re);
  return r < 0 ? 0 : r;
}
