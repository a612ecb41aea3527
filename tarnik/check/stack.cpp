// The ordered stack of open elements.
#include "tarnik/check/stack.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <unordered_map>
#include <vector>

#include "tarnik/rules/rules.h"

namespace {

// An element closed out of order stays in the vector, marked closed, until
// everything above it is gone too; the vector is compacted when such
// entries pile up.
struct OpenElement {
    TagEntry *rec;
    long line;
    int prev;  // the next older open element of the same name, -1 none
    bool alive;
    bool named;  // in a message about another tag
};

// Per name: the most recent open element and how many are open, and the
// name in lower case.
struct Chain {
    int last = -1;
    int count = 0;
    std::string lower;
};

std::vector<OpenElement> Open;
std::unordered_map<TagEntry *, Chain> Chains;
int Alive = 0;
// The names of an argument written A|B|C, in lower case and sorted, kept by
// the argument's text (rule texts stay put during a run).
std::unordered_map<const char *, std::vector<std::string>> NameLists;

// A page that opens millions of elements and never closes them keeps only
// this many in order; the counts of table 1 go on counting the rest.
enum { MAX_OPEN = 1 << 16 };

void TrimTop(void)
{
    while (!Open.empty() && !Open.back().alive)
        Open.pop_back();
}

void Compact(void)
{
    std::vector<int> moved(Open.size(), -1);
    std::vector<OpenElement> kept;
    kept.reserve((size_t)Alive);
    for (size_t i = 0; i < Open.size(); i++) {
        if (!Open[i].alive)
            continue;
        moved[i] = (int)kept.size();
        OpenElement e = Open[i];
        e.prev = e.prev >= 0 ? moved[(size_t)e.prev] : -1;
        kept.push_back(e);
    }
    for (auto &[rec, chain] : Chains)
        chain.last = chain.last >= 0 ? moved[(size_t)chain.last] : -1;
    Open.swap(kept);
}

void Drop(int index)
{
    Open[(size_t)index].alive = false;
    Alive--;
    TrimTop();
    if (Open.size() > 2 * (size_t)Alive + 4096)
        Compact();
}

void DropNewest(Chain &chain)
{
    int i = chain.last;
    chain.last = Open[(size_t)i].prev;
    chain.count--;
    Drop(i);
}

void DropOldest(Chain &chain)
{
    int newer = -1, i = chain.last;
    while (Open[(size_t)i].prev >= 0) {
        newer = i;
        i = Open[(size_t)i].prev;
    }
    if (newer >= 0)
        Open[(size_t)newer].prev = -1;
    else
        chain.last = -1;
    chain.count--;
    Drop(i);
}

Chain *ChainOf(TagEntry *rec)
{
    auto it = Chains.find(rec);
    return it == Chains.end() ? nullptr : &it->second;
}

std::string Lower(const char *text)
{
    std::string s = text ? text : "";
    for (char &ch : s)
        ch = (char)tolower((unsigned char)ch);
    return s;
}

const std::vector<std::string> &NameList(const char *names)
{
    auto it = NameLists.find(names);
    if (it != NameLists.end())
        return it->second;
    std::vector<std::string> &list = NameLists[names];
    AnyAlternative(names, [&list](const char *name) {
        list.push_back(Lower(name));
        return false;
    });
    std::sort(list.begin(), list.end());
    return list;
}

long LineAt(int index)
{
    return index >= 0 ? Open[(size_t)index].line : 0;
}

}  // namespace

void OpenReset(void)
{
    Open.clear();
    Chains.clear();
    NameLists.clear();
    Alive = 0;
}

void OpenPush(TagEntry *rec, long line)
{
    if (Alive >= MAX_OPEN)
        return;
    Chain &chain = Chains[rec];
    if (chain.lower.empty())
        chain.lower = Lower(rec->Name);
    Open.push_back(OpenElement{rec, line, chain.last, true, false});
    chain.last = (int)Open.size() - 1;
    chain.count++;
    Alive++;
}

void OpenSync(TagEntry *rec, bool opening)
{
    Chain *chain = ChainOf(rec);
    if (!chain)
        return;
    int want = rec->Stack > 0 ? rec->Stack : 0;
    while (chain->count > want) {
        if (opening)
            DropOldest(*chain);
        else
            DropNewest(*chain);
    }
}

long OpenNewestLine(TagEntry *rec)
{
    Chain *chain = ChainOf(rec);
    return chain ? LineAt(chain->last) : 0;
}

long OpenPreviousLine(TagEntry *rec)
{
    Chain *chain = ChainOf(rec);
    if (!chain || chain->last < 0)
        return 0;
    return LineAt(Open[(size_t)chain->last].prev);
}

long OpenOldestLine(TagEntry *rec)
{
    Chain *chain = ChainOf(rec);
    if (!chain || chain->last < 0)
        return 0;
    int i = chain->last;
    while (Open[(size_t)i].prev >= 0)
        i = Open[(size_t)i].prev;
    return LineAt(i);
}

bool OpenAbove(TagEntry *rec, TagEntry **above, long *line)
{
    Chain *chain = ChainOf(rec);
    if (!chain || chain->last < 0 || chain->last == (int)Open.size() - 1 || Open.back().named)
        return false;
    Open.back().named = true;
    *above = Open.back().rec;
    *line = Open.back().line;
    return true;
}

bool OpenInnermost(const char *names, TagEntry **found, long *line)
{
    if (!names || Alive == 0)
        return false;
    const std::vector<std::string> &list = NameList(names);
    // From the most recent open element down; a deep stack is asked by name.
    int best = -1, seen = 0;
    for (int i = (int)Open.size() - 1; i >= 0 && best < 0; i--) {
        if (!Open[(size_t)i].alive)
            continue;
        if (++seen > 64) {
            best = -2;
            break;
        }
        Chain *chain = ChainOf(Open[(size_t)i].rec);
        if (chain && std::binary_search(list.begin(), list.end(), chain->lower))
            best = i;
    }
    if (best == -2) {
        best = -1;
        for (const std::string &name : list) {
            TagEntry *rec = TagLookup(T_SEEN, name.c_str());
            Chain *chain = rec ? ChainOf(rec) : nullptr;
            if (chain && chain->last > best)
                best = chain->last;
        }
    }
    if (best < 0 || Open[(size_t)best].named)
        return false;
    Open[(size_t)best].named = true;
    *found = Open[(size_t)best].rec;
    *line = Open[(size_t)best].line;
    return true;
}
