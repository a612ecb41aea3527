// A table from path texts to small values, for the lookups made for every
// reference: open addressing over one array of (hash, entry) pairs, the
// texts kept one after another in a single buffer, so that a lookup touches
// the array once and the text once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

template <class V>
struct PathTable {
    struct Entry {
        uint64_t at : 63;  // the text in texts
        uint64_t live : 1;
        uint32_t len;
        uint32_t hash;
        V value;
    };
    struct Slot {
        uint32_t hash;
        uint32_t entry;  // entry index + 1; 0 = never used
    };
    std::vector<Slot> slots;
    std::vector<Entry> entries;
    std::string texts;
    size_t live = 0;

    static uint32_t HashOf(std::string_view key) { return (uint32_t)std::hash<std::string_view>{}(key); }

    std::string_view TextOf(const Entry &e) const { return std::string_view(texts).substr(e.at, e.len); }

    size_t Size(void) const { return live; }

    void Clear(void)
    {
        slots.clear();
        entries.clear();
        texts.clear();
        live = 0;
    }

    // The slot holding key, or the free slot where it would go.
    size_t SlotOf(std::string_view key, uint32_t hash) const
    {
        size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &s = slots[i];
            if (!s.entry)
                return i;
            const Entry &e = entries[s.entry - 1];
            if (s.hash == hash && TextOf(e) == key)
                return i;
        }
    }

    V *Find(std::string_view key)
    {
        if (slots.empty())
            return nullptr;
        uint32_t hash = HashOf(key);
        const Slot &s = slots[SlotOf(key, hash)];
        if (!s.entry || !entries[s.entry - 1].live)
            return nullptr;
        return &entries[s.entry - 1].value;
    }

    void Put(std::string_view key, const V &value)
    {
        if ((entries.size() + 1) * 2 > slots.size())
            Rebuild();
        uint32_t hash = HashOf(key);
        Slot &s = slots[SlotOf(key, hash)];
        if (s.entry) {
            Entry &e = entries[s.entry - 1];
            if (!e.live)
                live++;
            e.live = true;
            e.value = value;
            return;
        }
        entries.push_back(Entry{texts.size(), true, (uint32_t)key.size(), hash, value});
        texts.append(key);
        s = Slot{hash, (uint32_t)entries.size()};
        live++;
    }

    // The entry stays, emptied, until the next rebuild: its slot keeps the
    // probe chains of the others intact.
    void Erase(std::string_view key)
    {
        if (slots.empty())
            return;
        const Slot &s = slots[SlotOf(key, HashOf(key))];
        if (s.entry && entries[s.entry - 1].live) {
            entries[s.entry - 1].live = false;
            live--;
        }
    }

    // Drops erased entries and sizes the array for what is left. Entries
    // and texts stay where they are when none was erased: a table that only
    // grows is not copied whole at every doubling.
    void Rebuild(void)
    {
        if (live != entries.size()) {
            std::vector<Entry> old;
            old.swap(entries);
            std::string oldTexts;
            oldTexts.swap(texts);
            entries.reserve(live);
            for (const Entry &e : old)
                if (e.live) {
                    entries.push_back(Entry{texts.size(), true, e.len, e.hash, e.value});
                    texts.append(oldTexts, e.at, e.len);
                }
        }
        size_t size = 16;
        while (size < (live + 1) * 4)
            size *= 2;
        slots.assign(size, Slot{0, 0});
        size_t mask = size - 1;
        for (size_t n = 0; n < entries.size(); n++) {
            size_t i = entries[n].hash & mask;
            while (slots[i].entry)
                i = (i + 1) & mask;
            slots[i] = Slot{entries[n].hash, (uint32_t)(n + 1)};
        }
    }
};
