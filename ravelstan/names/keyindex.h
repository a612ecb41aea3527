// An index of a name table's elements by key, ASCII letters folded (or
// compared as the table compares its keys): open addressing over one array
// of (hash, element) pairs, so that a lookup touches the array once and the
// element's name once. The keys are the elements' own names; nothing is
// copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

inline unsigned char FoldByte(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
}

// Eight bytes at a time, upper-case ASCII letters lowered in place.
inline uint64_t FoldWord(uint64_t x)
{
    const uint64_t ones = 0x0101010101010101ull;
    uint64_t low = x & (0x7f * ones);
    uint64_t aboveZ = low + (0x7f - 'Z') * ones;
    uint64_t fromA = low + (0x80 - 'A') * ones;
    uint64_t upper = ~x & (fromA ^ aboveZ) & (0x80 * ones);
    return x | (upper >> 2);
}

inline size_t FoldHashOf(std::string_view s)
{
    uint64_t h = 0x9e3779b97f4a7c15ull ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        memcpy(&w, s.data() + i, 8);
        h = (h ^ FoldWord(w)) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    for (; i < s.size(); i++)
        h = (h ^ FoldByte((unsigned char)s[i])) * 0x100000001b3ull;
    h ^= h >> 32;
    return (size_t)h;
}

inline bool FoldEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    if (memcmp(a.data(), b.data(), a.size()) == 0)
        return true;
    for (size_t i = 0; i < a.size(); i++)
        if (FoldByte((unsigned char)a[i]) != FoldByte((unsigned char)b[i]))
            return false;
    return true;
}

template <class T>
struct FoldIndex {
    // How keys compare; the hash given with a key must agree with it.
    bool (*same)(std::string_view, std::string_view) = FoldEquals;
    struct Slot {
        size_t hash;
        T *item;  // nullptr: never used; Gone(): removed
    };
    std::vector<Slot> slots;
    size_t used = 0, gone = 0;
    // Two bits per key added, in an array small enough to stay in the
    // processor's cache when the slots do not: most keys asked for and not
    // here (documents not yet handled) end in it.
    std::vector<uint64_t> seen;
    unsigned seenLog = 0;  // seen holds 1 << seenLog bits

    size_t SeenBit(size_t hash, uint64_t mix) const { return (size_t)(((uint64_t)hash * mix) >> (64 - seenLog)); }
    static constexpr uint64_t MixA = 0x9e3779b97f4a7c15ull, MixB = 0xc2b2ae3d27d4eb4full;
    bool Seen(size_t bit) const { return seen[bit >> 6] >> (bit & 63) & 1; }
    void Mark(size_t hash)
    {
        size_t a = SeenBit(hash, MixA), b = SeenBit(hash, MixB);
        seen[a >> 6] |= (uint64_t)1 << (a & 63);
        seen[b >> 6] |= (uint64_t)1 << (b & 63);
    }

    static T *Gone(void)
    {
        static char mark;
        return reinterpret_cast<T *>(&mark);
    }

    void Clear(void)
    {
        slots.clear();
        seen.clear();
        used = gone = 0;
    }

    size_t Size(void) const { return used; }

    T *Find(std::string_view key, size_t hash) const
    {
        if (slots.empty() || !Seen(SeenBit(hash, MixA)) || !Seen(SeenBit(hash, MixB)))
            return nullptr;
        size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &s = slots[i];
            if (!s.item)
                return nullptr;
            if (s.item != Gone() && s.hash == hash && same(s.item->name, key))
                return s.item;
        }
    }

    // The key must not be in the index yet.
    void Add(T *item, size_t hash)
    {
        if ((used + gone + 1) * 2 > slots.size())
            Grow();
        size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &s = slots[i];
            if (!s.item || s.item == Gone()) {
                if (s.item == Gone())
                    gone--;
                s = {hash, item};
                used++;
                Mark(hash);
                return;
            }
        }
    }

    void Remove(std::string_view key, size_t hash)
    {
        if (slots.empty())
            return;
        size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot &s = slots[i];
            if (!s.item)
                return;
            if (s.item != Gone() && s.hash == hash && same(s.item->name, key)) {
                s.item = Gone();
                used--;
                gone++;
                return;
            }
        }
    }

    void Grow(void)
    {
        size_t size = 16;
        while (size < (used + 1) * 4)
            size *= 2;
        std::vector<Slot> old;
        old.swap(slots);
        slots.assign(size, Slot{0, nullptr});
        // Four bits a slot, and at most one key in two slots: a quarter of
        // the bits set at the most, a few keys in a hundred passing wrongly.
        for (seenLog = 6; ((size_t)1 << seenLog) < size * 4;)
            seenLog++;
        seen.assign(((size_t)1 << seenLog) / 64, 0);
        used = gone = 0;
        for (const Slot &s : old)
            if (s.item && s.item != Gone())
                Add(s.item, s.hash);
    }
};
