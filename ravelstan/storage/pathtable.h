// A table from path texts to small values, for the lookups made for every
// reference: open addressing over one array of (hash, record) pairs, each
// record its value and its texts together, all in one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Storage that starts on a cache line, so that where a record falls within
// a line is known from its offset.
template <class T>
struct LineAllocator {
    using value_type = T;
    static constexpr std::align_val_t LINE{64};
    LineAllocator() = default;
    template <class U>
    LineAllocator(const LineAllocator<U> &) {}
    T *allocate(size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), LINE)); }
    void deallocate(T *p, size_t) { ::operator delete(p, LINE); }
    template <class U>
    bool operator==(const LineAllocator<U> &) const { return true; }
};

template <class V>
struct PathTable {
    static_assert(std::is_trivially_copy_constructible_v<V> && std::is_trivially_destructible_v<V>,
                  "records are moved as bytes");
    // A record: this head, then its key and an extra text of the value's
    // (none for most tables), padded to 8 bytes. A record that fits in a
    // cache line is placed within one (a filler goes before it where it
    // would cross), so a lookup that hits touches the slot array once and
    // the record once.
    struct Prefix {
        uint32_t info;   // key length << 1 | live; a filler's length in units << 1
        uint32_t extra;  // extra text's length, FILLER for a filler
    };
    struct Head {
        Prefix prefix;
        V value;
        size_t Len(void) const { return prefix.info >> 1; }
        bool Live(void) const { return prefix.info & 1; }
        void SetLive(bool live) { prefix.info = (prefix.info & ~1u) | (live ? 1u : 0u); }
    };
    struct Slot {
        uint32_t hash;
        uint32_t record;  // record offset in 8-byte units + 1; 0 = never used
    };
    struct alignas(8) Unit {
        unsigned char bytes[8];
    };
    static constexpr size_t UNIT = sizeof(Unit);
    static constexpr size_t LINE_UNITS = 64 / UNIT;
    static constexpr uint32_t FILLER = UINT32_MAX;
    static_assert(alignof(Head) <= alignof(Unit) && sizeof(Prefix) == UNIT);
    std::vector<Slot> slots;
    std::vector<Unit, LineAllocator<Unit>> records;  // the records one after another
    size_t count = 0;                                // records kept, erased ones included
    size_t live = 0;

    static uint32_t HashOf(std::string_view key) { return (uint32_t)std::hash<std::string_view>{}(key); }

    Head &HeadAt(size_t at) { return *std::launder(reinterpret_cast<Head *>(&records[at])); }
    const Head &HeadAt(size_t at) const { return *std::launder(reinterpret_cast<const Head *>(&records[at])); }
    const char *TextsAt(size_t at) const { return reinterpret_cast<const char *>(&records[at]) + sizeof(Head); }
    char *TextsAt(size_t at) { return reinterpret_cast<char *>(&records[at]) + sizeof(Head); }
    std::string_view TextAt(size_t at) const { return std::string_view(TextsAt(at), HeadAt(at).Len()); }
    std::string_view ExtraAt(size_t at) const
    {
        const Head &h = HeadAt(at);
        return std::string_view(TextsAt(at) + h.Len(), h.prefix.extra);
    }
    static size_t UnitsOf(size_t bytes) { return (sizeof(Head) + bytes + UNIT - 1) / UNIT; }

    size_t Size(void) const { return live; }
    // Records put since the last clear (erased ones too until a rebuild).
    size_t Count(void) const { return count; }

    void Clear(void)
    {
        slots.clear();
        records.clear();
        count = live = 0;
    }

    // The slot holding key, or the free slot where it would go.
    size_t SlotOf(std::string_view key, uint32_t hash) const
    {
        size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &s = slots[i];
            if (!s.record)
                return i;
            if (s.hash == hash && TextAt(s.record - 1) == key)
                return i;
        }
    }

    V *Find(std::string_view key)
    {
        size_t at = FindAt(key);
        return at == SIZE_MAX ? nullptr : &HeadAt(at).value;
    }

    // Where key's record is, SIZE_MAX when the table lacks it.
    size_t FindAt(std::string_view key) const
    {
        if (slots.empty())
            return SIZE_MAX;
        const Slot &s = slots[SlotOf(key, HashOf(key))];
        if (!s.record || !HeadAt(s.record - 1).Live())
            return SIZE_MAX;
        return s.record - 1;
    }

    // Where key's record is (for TextAt and ExtraAt), valid until a rebuild
    // that drops erased records.
    size_t Put(std::string_view key, const V &value, std::string_view extra = {})
    {
        if ((count + 1) * 2 > slots.size())
            Rebuild();
        uint32_t hash = HashOf(key);
        Slot &s = slots[SlotOf(key, hash)];
        if (s.record) {
            Head &h = HeadAt(s.record - 1);
            if (h.prefix.extra == extra.size()) {
                if (!h.Live())
                    live++;
                h.SetLive(true);
                h.value = value;
                if (!extra.empty())
                    memcpy(TextsAt(s.record - 1) + h.Len(), extra.data(), extra.size());
                return s.record - 1;
            }
            // Another length: a new record takes the slot, and the old one
            // goes at the next rebuild (which drops records not live).
            if (h.Live())
                live--;
            h.SetLive(false);
        }
        size_t at = Append(key, value, extra);
        s = Slot{hash, (uint32_t)(at + 1)};
        live++;
        return at;
    }

    // The record stays, emptied, until the next rebuild: its slot keeps the
    // probe chains of the others intact.
    void Erase(std::string_view key)
    {
        if (slots.empty())
            return;
        const Slot &s = slots[SlotOf(key, HashOf(key))];
        if (s.record && HeadAt(s.record - 1).Live()) {
            HeadAt(s.record - 1).SetLive(false);
            live--;
        }
    }

    // Drops erased records and sizes the array for what is left. Records
    // stay where they are when none was erased: a table that only grows is
    // not copied whole at every doubling.
    void Rebuild(void)
    {
        if (live != count) {
            decltype(records) old;
            old.swap(records);
            records.reserve(old.size());
            count = 0;
            for (size_t at = 0; at < old.size(); at = NextAt(old, at)) {
                Prefix p = PrefixAt(old, at);
                if (p.extra == FILLER || !(p.info & 1))
                    continue;
                const Head &h = *std::launder(reinterpret_cast<const Head *>(&old[at]));
                const char *text = reinterpret_cast<const char *>(&old[at]) + sizeof(Head);
                Append(std::string_view(text, h.Len()), h.value, std::string_view(text + h.Len(), h.prefix.extra));
            }
        }
        size_t size = 16;
        while (size * 3 < (live + 1) * 8)
            size *= 2;
        slots.assign(size, Slot{0, 0});
        size_t mask = size - 1;
        for (size_t at = 0; at < records.size(); at = NextAt(records, at)) {
            if (PrefixAt(records, at).extra == FILLER)
                continue;
            uint32_t hash = HashOf(TextAt(at));
            size_t i = hash & mask;
            while (slots[i].record)
                i = (i + 1) & mask;
            slots[i] = Slot{hash, (uint32_t)(at + 1)};
        }
    }

private:
    static Prefix PrefixAt(const decltype(records) &in, size_t at)
    {
        Prefix p;
        memcpy(&p, &in[at], sizeof p);
        return p;
    }
    static size_t NextAt(const decltype(records) &in, size_t at)
    {
        Prefix p = PrefixAt(in, at);
        return at + (p.extra == FILLER ? p.info >> 1 : UnitsOf((p.info >> 1) + p.extra));
    }

    size_t Append(std::string_view key, const V &value, std::string_view extra)
    {
        size_t at = records.size();
        size_t units = UnitsOf(key.size() + extra.size());
        // Crossing more lines than the record needs: a filler up to the next.
        size_t into = at % LINE_UNITS;
        size_t filler = (into + units + LINE_UNITS - 1) / LINE_UNITS > (units + LINE_UNITS - 1) / LINE_UNITS
                            ? LINE_UNITS - into
                            : 0;
        if (key.size() >= (1u << 31) || extra.size() >= FILLER || at + filler + units >= UINT32_MAX)
            throw std::length_error("path table full");
        records.resize(at + filler + units);
        if (filler) {
            Prefix p{(uint32_t)(filler << 1), FILLER};
            memcpy(&records[at], &p, sizeof p);
            at += filler;
        }
        Head *h = new (&records[at]) Head{{(uint32_t)(key.size() << 1 | 1), (uint32_t)extra.size()}, value};
        char *text = reinterpret_cast<char *>(&records[at]) + sizeof(Head);
        if (!key.empty())
            memcpy(text, key.data(), key.size());
        if (!extra.empty())
            memcpy(text + h->Len(), extra.data(), extra.size());
        count++;
        return at;
    }
};
