// A table from path texts to small values, for the lookups made for every
// reference: open addressing over one array of (hash, record) pairs, each
// record its value and its text together, all in one buffer, so that a
// lookup touches the array once and the record once.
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
    // A record: this head, then its text, padded to 8 bytes. Head and text
    // share a cache line for most paths, so a lookup that hits touches the
    // slot array once and the record once.
    struct Head {
        uint32_t hash;
        uint32_t len;
        V value;
        bool live;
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
    size_t count = 0;               // records kept, erased ones included
    size_t live = 0;

    static uint32_t HashOf(std::string_view key) { return (uint32_t)std::hash<std::string_view>{}(key); }

    Head &HeadAt(size_t at) { return *std::launder(reinterpret_cast<Head *>(&records[at])); }
    const Head &HeadAt(size_t at) const { return *std::launder(reinterpret_cast<const Head *>(&records[at])); }
    std::string_view TextAt(size_t at) const
    {
        return std::string_view(reinterpret_cast<const char *>(&records[at + HEAD_UNITS]), HeadAt(at).len);
    }
    static size_t UnitsOf(size_t len) { return HEAD_UNITS + (len + UNIT - 1) / UNIT; }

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

    // Where key's record is (for TextAt), valid until a rebuild that drops
    // erased records.
    size_t Put(std::string_view key, const V &value)
    {
        if ((count + 1) * 2 > slots.size())
            Rebuild();
        uint32_t hash = HashOf(key);
        Slot &s = slots[SlotOf(key, hash)];
        if (s.record) {
            Head &h = HeadAt(s.record - 1);
            if (!h.live)
                live++;
            h.live = true;
            h.value = value;
            return s.record - 1;
        }
        size_t at = Append(key, hash, value);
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
                std::string_view text(reinterpret_cast<const char *>(&old[at + HEAD_UNITS]), h.len);
                if (h.live)
                    Append(text, h.hash, h.value);
                at += UnitsOf(h.len);
            }
        }
        size_t size = 16;
        while (size < (live + 1) * 4)
            size *= 2;
        slots.assign(size, Slot{0, 0});
        size_t mask = size - 1;
        for (size_t at = 0; at < records.size(); at += UnitsOf(HeadAt(at).len)) {
            size_t i = HeadAt(at).hash & mask;
            while (slots[i].record)
                i = (i + 1) & mask;
            slots[i] = Slot{HeadAt(at).hash, (uint32_t)(at + 1)};
        }
    }

private:
    size_t Append(std::string_view key, uint32_t hash, const V &value)
    {
        size_t at = records.size();
        if (at + UnitsOf(key.size()) >= UINT32_MAX)
            throw std::length_error("path table full");
        records.resize(at + UnitsOf(key.size()));
        new (&records[at]) Head{hash, (uint32_t)key.size(), value, true};
        if (!key.empty())
            memcpy(&records[at + HEAD_UNITS], key.data(), key.size());
        count++;
        return at;
    }
};
