// A deterministic automaton built while matching, for the question the
// checker asks of every tag: how far does the longest match reach. Each of
// its states is a set of states of the compiled automaton, and each step
// one table lookup, where the set walker follows every transition of every
// state of the set. Only transitions a text needs are built.
#include "tarnik/ere/ere_impl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <new>
#include <vector>

namespace {

// The compiled automaton with strings cut into single bytes and every
// consuming transition as a set of bytes.
struct Edge {
  uint64_t bytes[4];
  int target;
};

struct Plain {
  std::vector<std::vector<Edge>> eat;
  std::vector<std::vector<int>> empty;  // group starts and ends: always taken
  std::vector<std::vector<int>> bot;    // taken at offset 0 of the text only
  std::vector<std::vector<int>> eot;    // taken at the end of the text only
  std::vector<bool> accept;
  std::vector<bool> loops;      // a loop over every byte but NUL
  std::vector<bool> universal;  // such a loop, and accepting
};

bool has_byte(const uint64_t *bytes, int c) { return (bytes[c >> 6] >> (c & 63)) & 1; }
void add_byte(uint64_t *bytes, int c) { bytes[c >> 6] |= uint64_t{1} << (c & 63); }

// The bytes a consuming transition takes (strings are cut before).
void bytes_of(const EreTrans &t, uint64_t *bytes) {
  if (t.kind == ET_CHAR) {
    if (t.ch > 0 && t.ch < 256) add_byte(bytes, t.ch);
    return;
  }
  if (t.kind == ET_SET) {
    // the set keeps byte c at bit 0x80 >> (c % 8) of its byte c / 8
    static constexpr auto REVERSED = [] {
      std::array<unsigned char, 256> r{};
      for (int v = 0; v < 256; v++)
        for (int b = 0; b < 8; b++)
          if (v & (0x80 >> b)) r[v] |= static_cast<unsigned char>(1u << b);
      return r;
    }();
    for (int i = 0; i < 32; i++)
      bytes[i >> 3] |= static_cast<uint64_t>(REVERSED[t.op[i]]) << ((i & 7) * 8);
    bytes[0] &= ~uint64_t{1};
    return;
  }
  if (t.kind == ET_ANY || t.kind == ET_NOTCHAR) {
    for (int w = 0; w < 4; w++) bytes[w] = ~uint64_t{0};
    bytes[0] &= ~uint64_t{1};
    if (t.kind == ET_NOTCHAR && t.ch > 0 && t.ch < 256)
      bytes[t.ch >> 6] &= ~(uint64_t{1} << (t.ch & 63));
    return;
  }
  for (int c = 1; c < 256; c++) {
    bool ok;
    switch (t.kind) {
      case ET_CHAR: ok = c == t.ch; break;
      case ET_NOTCHAR: ok = c != t.ch; break;
      case ET_ANY: ok = true; break;
      case ET_SET: ok = ere_set_has(t.op, c); break;
      case ET_WORD: ok = ere_is_word(c); break;
      case ET_NOTWORD: ok = !ere_is_word(c); break;
      case ET_SPACE: ok = ere_is_space(c); break;
      case ET_NOTSPACE: ok = !ere_is_space(c); break;
      case ET_DIGIT: ok = ere_is_digit(c); break;
      case ET_NOTDIGIT: ok = !ere_is_digit(c); break;
      default: ok = false; break;
    }
    if (ok) add_byte(bytes, c);
  }
}

// false when the automaton tests words or refers back, which a set of
// states alone cannot answer.
bool make_plain(const EreAutomaton &a, Plain &p) {
  int n = static_cast<int>(a.states.size());
  auto grow = [&p](int size) {
    p.eat.resize(size);
    p.empty.resize(size);
    p.bot.resize(size);
    p.eot.resize(size);
    p.accept.resize(size, false);
    p.loops.resize(size, false);
  };
  grow(n);
  for (int s = 0; s < n; s++) {
    p.accept[s] = a.states[s].flags & ES_ACCEPT;
    for (int k = 0; k < a.states[s].count; k++) {
      const EreTrans &t = a.trans[a.states[s].first + k];
      switch (t.kind) {
        case ET_GROUP_START:
        case ET_GROUP_END: p.empty[s].push_back(t.target); continue;
        case ET_BOT: p.bot[s].push_back(t.target); continue;
        case ET_EOT: p.eot[s].push_back(t.target); continue;
        case ET_BOW: case ET_EOW: case ET_INWORD: case ET_WORDB: case ET_BACKREF:
        case ET_EMPTY: return false;
        default: break;
      }
      if (t.kind == ET_STRING) {
        int from = s, len = t.op[0];
        for (int i = 0; i < len; i++) {
          int to = t.target;
          if (i + 1 < len) {
            to = static_cast<int>(p.eat.size());
            grow(to + 1);
          }
          Edge e{{0, 0, 0, 0}, to};
          add_byte(e.bytes, t.op[1 + i]);
          p.eat[from].push_back(e);
          from = to;
        }
        continue;
      }
      Edge e{{0, 0, 0, 0}, t.target};
      bytes_of(t, e.bytes);
      p.eat[s].push_back(e);
      bool every = (e.bytes[0] | 1) == ~uint64_t{0} && e.bytes[1] == ~uint64_t{0} &&
                   e.bytes[2] == ~uint64_t{0} && e.bytes[3] == ~uint64_t{0};
      if (every && t.target == s) p.loops[s] = true;
    }
  }
  return true;
}

// More states than this and the built part is thrown away and built again
// as the text needs it: memory stays bounded whatever the pattern.
constexpr int MAX_DSTATES = 256;
// next[] of a byte not seen yet, and of a byte after which nothing matches.
constexpr int UNBUILT = -1, DEAD = -2;
constexpr int ACCEPT = 1, UNIVERSAL = 2;

struct DState {
  std::vector<int> set;  // sorted
  // per byte class: a state with its flags (id * 4 + ACCEPT + UNIVERSAL),
  // UNBUILT or DEAD; a step then looks at nothing but this table
  std::vector<int> next;
  bool accept;
  bool universal;  // accepting, and so is everything after it
  int end_accept[2];  // accepting at the end of the text (at offset 0 too);
                      // -1: not known yet
};

}  // namespace

struct EreDfa {
  Plain plain;
  // Bytes that every transition takes alike share a class: a state has one
  // step per class instead of one per byte.
  unsigned char byte_class[256];
  int classes;
  unsigned char sample[256];  // a byte of each class
  std::vector<DState> states;
  std::map<std::vector<int>, int> index;
  int start[2];  // at offset 0 of the text, elsewhere; -1: not built
  std::vector<int> mark;
  std::vector<int> stack;
  int stamp = 0;
};

namespace {

// The states reached from set by empty transitions (and by the start
// anchor, at offset 0, or the end anchor, at the end), set included.
std::vector<int> closure(EreDfa &d, const std::vector<int> &set, bool at_start, bool at_end) {
  const Plain &p = d.plain;
  if (d.mark.size() < p.eat.size()) d.mark.assign(p.eat.size(), 0);
  int stamp = ++d.stamp;
  std::vector<int> out;
  d.stack.assign(set.begin(), set.end());
  for (int s : set) d.mark[s] = stamp;
  while (!d.stack.empty()) {
    int s = d.stack.back();
    d.stack.pop_back();
    out.push_back(s);
    auto follow = [&](const std::vector<int> &to) {
      for (int t : to)
        if (d.mark[t] != stamp) {
          d.mark[t] = stamp;
          d.stack.push_back(t);
        }
    };
    follow(p.empty[s]);
    if (at_start) follow(p.bot[s]);
    if (at_end) follow(p.eot[s]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Splits the classes (each a set of bytes) by every byte set a transition
// takes: a class with bytes both in and out of it becomes two. A set of one
// byte simply gives that byte a class of its own.
void make_classes(EreDfa &d) {
  using Bytes = std::array<uint64_t, 4>;
  Bytes singles{0, 0, 0, 0};
  std::vector<Bytes> sets;
  for (const auto &edges : d.plain.eat)
    for (const Edge &e : edges) {
      Bytes b{e.bytes[0], e.bytes[1], e.bytes[2], e.bytes[3]};
      int count = 0;
      for (uint64_t w : b) count += std::popcount(w);
      if (count == 1) {
        for (int w = 0; w < 4; w++) singles[w] |= b[w];
      } else if (std::find(sets.begin(), sets.end(), b) == sets.end()) {
        sets.push_back(b);
      }
    }
  std::vector<Bytes> cls{{~singles[0], ~singles[1], ~singles[2], ~singles[3]}};
  for (const Bytes &set : sets)
    for (size_t k = 0, n = cls.size(); k < n; k++) {
      Bytes in, out;
      bool some_in = false, some_out = false;
      for (int w = 0; w < 4; w++) {
        in[w] = cls[k][w] & set[w];
        out[w] = cls[k][w] & ~set[w];
        some_in = some_in || in[w];
        some_out = some_out || out[w];
      }
      if (some_in && some_out) {
        cls[k] = out;
        cls.push_back(in);
      }
    }
  for (int w = 0; w < 4; w++)
    for (uint64_t bits = singles[w]; bits; bits &= bits - 1) {
      Bytes one{0, 0, 0, 0};
      one[w] = bits & (~bits + 1);
      cls.push_back(one);
    }
  d.classes = 0;
  for (const Bytes &k : cls) {
    bool empty = true;
    for (int w = 0; w < 4; w++)
      for (uint64_t bits = k[w]; bits; bits &= bits - 1) {
        d.byte_class[w * 64 + std::countr_zero(bits)] = static_cast<unsigned char>(d.classes);
        empty = false;
      }
    if (!empty) d.classes++;
  }
  for (int c = 255; c >= 0; c--) d.sample[d.byte_class[c]] = static_cast<unsigned char>(c);
}

void flush(EreDfa &d) {
  d.states.clear();
  d.index.clear();
  d.start[0] = d.start[1] = -1;
}

int intern(EreDfa &d, std::vector<int> &&set) {
  auto it = d.index.find(set);
  if (it != d.index.end()) return it->second;
  DState st;
  st.next.assign(static_cast<size_t>(d.classes), UNBUILT);
  st.accept = false;
  st.universal = false;
  st.end_accept[0] = st.end_accept[1] = -1;
  for (int s : set) {
    st.accept = st.accept || d.plain.accept[s];
    st.universal = st.universal || d.plain.universal[s];
  }
  st.set = std::move(set);
  int id = static_cast<int>(d.states.size());
  d.states.push_back(std::move(st));
  d.index.emplace(d.states[id].set, id);
  return id;
}

int tagged(const EreDfa &d, int id) {
  const DState &st = d.states[id];
  return id * 4 + (st.accept ? ACCEPT : 0) + (st.universal ? UNIVERSAL : 0);
}

int step(EreDfa &d, int from, int k) {
  int c = d.sample[k];
  std::vector<int> to;
  for (int s : d.states[from].set)
    for (const Edge &e : d.plain.eat[s])
      if (has_byte(e.bytes, c)) to.push_back(e.target);
  if (to.empty()) return DEAD;
  std::sort(to.begin(), to.end());
  to.erase(std::unique(to.begin(), to.end()), to.end());
  return tagged(d, intern(d, closure(d, to, false, false)));
}

bool accepts_at_end(EreDfa &d, int id, bool at_start) {
  int &known = d.states[id].end_accept[at_start];
  if (known < 0) {
    bool ok = false;
    for (int s : closure(d, d.states[id].set, at_start, true)) ok = ok || d.plain.accept[s];
    known = ok;
  }
  return known;
}

}  // namespace

EreDfa *ere_dfa_make(const EreAutomaton *a) {
  EreDfa *d = new (std::nothrow) EreDfa;
  if (!d) return nullptr;
  try {
    if (!make_plain(*a, d->plain)) {
      delete d;
      return nullptr;
    }
  } catch (const std::bad_alloc &) {
    delete d;
    return nullptr;
  }
  d->start[0] = d->start[1] = -1;
  Plain &p = d->plain;
  make_classes(*d);
  p.universal.assign(p.eat.size(), false);
  for (size_t s = 0; s < p.eat.size(); s++) {
    if (!p.loops[s]) continue;
    for (int t : closure(*d, {static_cast<int>(s)}, false, false))
      if (p.accept[t]) p.universal[s] = true;
  }
  return d;
}

void ere_dfa_free(EreDfa *d) { delete d; }

int ere_dfa_longest(EreDfa *d, int start_state, const unsigned char *text, int start,
                    int bound) {
  if (start > bound) return -1;
  int which = start == 0 ? 0 : 1;
  if (d->start[which] < 0)
    d->start[which] = intern(*d, closure(*d, {start_state}, start == 0, false));
  int cur = d->start[which];
  int flags = tagged(*d, cur) & 3;
  int best = -1;
  for (int pos = start;; pos++) {
    if (flags & UNIVERSAL) return bound;
    int c = text[pos];
    if ((flags & ACCEPT) || (c == 0 && accepts_at_end(*d, cur, pos == 0))) best = pos;
    if (pos >= bound || c == 0) break;
    int k = d->byte_class[c];
    int next = d->states[cur].next[k];
    if (next == UNBUILT) {
      if (static_cast<int>(d->states.size()) >= MAX_DSTATES) {
        // keep going from a fresh table with the current state alone
        std::vector<int> set = d->states[cur].set;
        flush(*d);
        cur = intern(*d, std::move(set));
      }
      next = step(*d, cur, k);
      d->states[cur].next[k] = next;
    }
    if (next == DEAD) break;
    cur = next >> 2;
    flags = next & 3;
  }
  return best;
}
