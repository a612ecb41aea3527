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

template <class V>
struct PathTable {
    static_assert(std::is_trivially_copy_constructible_v<V> && std::is_trivially_destructible_v<V>,
                  "records are moved as bytes");
    // A record: this head, then its key and an extra text of the value's
    // (none for most tables), padded to 8 bytes. Head and texts share a
    // cache line for most paths, so a lookup that hits touches the slot array
    // once and the record once.
    struct Head {
        uint32_t hash;
        uint32_t len : 31;
        uint32_t live : 1;
        uint32_t extra;
        V value;
    };
    struct Slot {
        uint32_t hash;
        uint32_t record;  // record offset in 8-byte units + 1; 0 = never used
    };
    struct alignas(8) Unit {
        unsigned char bytes[8];
    };
    static constexpr size_t UNIT = sizeof(Unit);
    static constexpr size_t HEAD_UNITS = (sizeof(Head) + UNIT - 1) / UNIT;
    static_assert(alignof(Head) <= alignof(Unit));
    std::vector<Slot> slots;
    std::vector<Unit> records;  // the records one after another
    size_t count = 0;           // records kept, erased ones included
    size_t live = 0;

    static uint32_t HashOf(std::string_view key) { return (uint32_t)std::hash<std::string_view>{}(key); }

    Head &HeadAt(size_t at) { return *std::launder(reinterpret_cast<Head *>(&records[at])); }
    const Head &HeadAt(size_t at) const { return *std::launder(reinterpret_cast<const Head *>(&records[at])); }
    std::string_view TextAt(size_t at) const
    {
        return std::string_view(reinterpret_cast<const char *>(&records[at + HEAD_UNITS]), HeadAt(at).len);
    }
    std::string_view ExtraAt(size_t at) const
    {
        const Head &h = HeadAt(at);
        return std::string_view(reinterpret_cast<const char *>(&records[at + HEAD_UNITS]) + h.len, h.extra);
    }
    static size_t UnitsOf(size_t bytes) { return HEAD_UNITS + (bytes + UNIT - 1) / UNIT; }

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
        if (!s.record || !HeadAt(s.record - 1).live)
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
            if (h.extra == extra.size()) {
                if (!h.live)
                    live++;
                h.live = true;
                h.value = value;
                if (!extra.empty())
                    memcpy(&records[s.record - 1 + HEAD_UNITS].bytes[0] + h.len, extra.data(), extra.size());
                return s.record - 1;
            }
            // Another length: a new record takes the slot, and the old one
            // goes at the next rebuild (which drops records not live).
            if (h.live)
                live--;
            h.live = false;
        }
        size_t at = Append(key, hash, value, extra);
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
        if (s.record && HeadAt(s.record - 1).live) {
            HeadAt(s.record - 1).live = false;
            live--;
        }
    }

    // Drops erased records and sizes the array for what is left. Records
    // stay where they are when none was erased: a table that only grows is
    // not copied whole at every doubling.
    void Rebuild(void)
    {
        if (live != count) {
            std::vector<Unit> old;
            old.swap(records);
            records.reserve(old.size());
            count = 0;
            for (size_t at = 0; at < old.size();) {
                const Head &h = *std::launder(reinterpret_cast<const Head *>(&old[at]));
                const char *text = reinterpret_cast<const char *>(&old[at + HEAD_UNITS]);
                if (h.live)
                    Append(std::string_view(text, h.len), h.hash, h.value, std::string_view(text + h.len, h.extra));
                at += UnitsOf(h.len + h.extra);
            }
        }
        size_t size = 16;
        while (size < (live + 1) * 4)
            size *= 2;
        slots.assign(size, Slot{0, 0});
        size_t mask = size - 1;
        for (size_t at = 0; at < records.size(); at += UnitsOf(HeadAt(at).len + HeadAt(at).extra)) {
            size_t i = HeadAt(at).hash & mask;
            while (slots[i].record)
                i = (i + 1) & mask;
            slots[i] = Slot{HeadAt(at).hash, (uint32_t)(at + 1)};
        }
    }

private:
    size_t Append(std::string_view key, uint32_t hash, const V &value, std::string_view extra)
    {
        size_t at = records.size();
        size_t units = UnitsOf(key.size() + extra.size());
        if (key.size() >= (1u << 31) || extra.size() >= UINT32_MAX || at + units >= UINT32_MAX)
            throw std::length_error("path table full");
        records.resize(at + units);
        Head *h = new (&records[at]) Head{hash, (uint32_t)key.size(), 1, (uint32_t)extra.size(), value};
        char *text = reinterpret_cast<char *>(&records[at + HEAD_UNITS]);
        if (!key.empty())
            memcpy(text, key.data(), key.size());
        if (!extra.empty())
            memcpy(text + h->len, extra.data(), extra.size());
        count++;
        return at;
    }
};
