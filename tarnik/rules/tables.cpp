// The rule tables: records, orderings, storing and lookups.
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>

#include "core/dstr.h"
#include "tarnik/check/messages.h"
#include "tarnik/ere/ere.h"
#include "tarnik/rules/rules.h"

// Keeps the rule tables as ordered trees of TagEntry records and answers lookups by tag name. Each
// table pairs an ADT, set to red-black by ArgInit, with its root in Root; TagInsert builds a
// record with TagAlloc, removes an equal one and stores the new one, and ArgClose frees every
// record through TagFree. Table 0 is ordered by exact name and the others by name without case, so
// all rules for one name sit in one run that TagFirst enters and TagNext walks. While TagCache is
// on, the first node of each run is remembered per name, so no table but 1 may change until
// TagCache is called again.
ADT Adt[TABLES];
void *Root[TABLES];

// An empty text becomes nullptr, so in TagInsert and in the comparisons an empty value counts as
// an absent one.
static char *CopyText(const char *text)
{
    if (!text || !*text)
        return nullptr;
    return strdup(text);
}

// Absent texts sort before present ones.
static int CaseCompare(const char *a, const char *b)
{
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    return strcasecmp(a, b);
}

int TagCompi(const void *a, const void *b)
{
    const TagEntry *x = static_cast<const TagEntry *>(a);
    const TagEntry *y = static_cast<const TagEntry *>(b);
    int r = CaseCompare(x->Name, y->Name);
    if (r)
        return r;
    r = CaseCompare(x->Value, y->Value);
    if (r)
        return r;
    // Under TagCompi two records are equal only when name, value and level all match.
    return y->Level - x->Level;  // higher level first
}

int TagComp(const void *a, const void *b)
{
    const TagEntry *x = static_cast<const TagEntry *>(a);
    const TagEntry *y = static_cast<const TagEntry *>(b);
    if (!x->Name || !y->Name)
        return (x->Name ? 1 : 0) - (y->Name ? 1 : 0);
    return strcmp(x->Name, y->Name);
}

int TagCompStri(const void *key, const void *entry)
{
    return CaseCompare(static_cast<const char *>(key),
                       static_cast<const TagEntry *>(entry)->Name);
}

int TagCompStr(const void *key, const void *entry)
{
    const char *k = static_cast<const char *>(key);
    const char *n = static_cast<const TagEntry *>(entry)->Name;
    if (!k || !n)
        return (k ? 1 : 0) - (n ? 1 : 0);
    return strcmp(k, n);
}

void ArgInit(void)
{
    for (int i = 0; i < TABLES; i++) {
        Root[i] = nullptr;
        ADT_Init(ADT_RB, &Adt[i]);
    }
}

TagEntry *TagAlloc(const char *name, const char *value, const char *message, int level)
{
    // calloc leaves Stack, both Seen counters and both EREs zero.
    TagEntry *e = static_cast<TagEntry *>(calloc(1, sizeof(TagEntry)));
    if (!e)
        return nullptr;
    e->Name = CopyText(name);
    e->Value = CopyText(value);
    e->Message = CopyText(message);
    e->Level = level;
    return e;
}

void TagFree(void *entry)
{
    TagEntry *e = static_cast<TagEntry *>(entry);
    if (!e)
        return;
    free(e->Name);
    free(e->Value);
    free(e->Message);
    ere_discard(e->NameEre);
    ere_discard(e->ValueEre);
    free(e);
}

// Each table is searched with the same case rule it is stored under, so a search by bare name
// lands inside the right run.
static ADT_Compare KeyOrdering(int table)
{
    return table == T_DEFINE ? TagCompStr : TagCompStri;
}

ERE *CompileRuleEre(const char *pattern, int which)
{
    int error = 0;
    ERE *ere = ere_compile(pattern, ERE_FOLD, &error);
    if (!ere) {
        const char *text = ere_error(error);
        printf("Tarnik: Bad arg%d (%s) for ERE: %s\n", which, text ? text : "", pattern);
    }
    return ere;
}

void TagInsert(int table, const char *name, const char *value, const char *message,
               int level, int mode)
{
    if (table < 0 || table >= TABLES || !name || !*name)
        return;
    TagEntry *e = TagAlloc(name, value, message, level);
    if (!e)
        return;
    // In the ERE table the name is itself a pattern; a value starting with '*' is kept as text and
    // is not compiled.
    if (table == T_ERE) {
        e->NameEre = CompileRuleEre(e->Name, 1);
        if (e->Value && e->Value[0] != '*')
            e->ValueEre = CompileRuleEre(e->Value, 2);
    }
    // Mode 1 treats any record of the same name as equal, whatever its value, so a new definition
    // replaces the old one; under TagCompi only an identical rule is replaced.
    ADT_Compare compare = mode == 1 ? TagComp : TagCompi;
    void *node = Adt[table].Search(Root[table], e, compare);
    if (node) {
        TagEntry *old = static_cast<TagEntry *>(Adt[table].Data(node));
        // Command-line definitions have level 100, so a rules-file record of the same name is
        // dropped and the command-line value stays.
        if (e->Level <= 99 && old->Level > 99) {
            TagFree(e);  // a command-line definition stays
            return;
        }
        Root[table] = Adt[table].Delete(Root[table], e, compare, TagFree);
    }
    // A record with no value below level 100 only removes what it matched: a definition of X with
    // an empty value deletes the stored X and stores nothing.
    if (!e->Value && e->Level <= 99) {
        TagFree(e);
        return;
    }
    Root[table] = Adt[table].Insert(Root[table], e, compare);
}

void DefineArg(const char *arg)
{
    const char *eq = strchr(arg, '=');
    size_t n = eq ? (size_t)(eq - arg) : strlen(arg);
    char name[256];
    // For example "DEBUG=3" gives name DEBUG and value "3"; "X=" gives an empty value, held as
    // absent but still stored, because level 100 is above 99.
    if (n > 255)
        n = 255;  // longer names are cut
    memcpy(name, arg, n);
    name[n] = '\0';
    TagInsert(T_DEFINE, name, eq ? eq + 1 : "TRUE", nullptr, LEVEL_COMMAND, 1);
}

TagEntry *TagData(int table, void *node)
{
    return node ? static_cast<TagEntry *>(Adt[table].Data(node)) : nullptr;
}

static bool SameName(int table, const char *a, const char *b)
{
    if (!a || !b)
        return false;
    // Uses the same case rule as the table's ordering, so TagNext ends a run exactly where the
    // ordering does.
    return table == T_DEFINE ? strcmp(a, b) == 0 : strcasecmp(a, b) == 0;
}

// While a document is scanned the rule tables stay as they are (table 1
// only gains records), so the first rule of a table for a tag name is
// searched once per name and table. Definitions are always searched.
namespace {
struct FirstRules {
    void *first[TABLES];
    // Bit t set means first[t] holds the search result for table t, nullptr included.
    uint32_t known;  // bit per table
};
static_assert(TABLES <= 32, "one bit per table");
bool Caching = false;
// Pointers to values in this map stay valid when it rehashes; only clear() invalidates them.
std::unordered_map<std::string, FirstRules> Cached;
// The two names asked for last (a tag's name as written and its bare name).
std::string LastName[2];
// Checked with strcmp before the map is hashed, so a tag's name as written and its bare name,
// asked for in turn, find their entries at once.
FirstRules *Last[2] = {nullptr, nullptr};
// A page of endlessly many tag names does not grow the cache without end.
enum { CACHED_NAMES_MAX = 4096 };
}  // namespace

void TagCache(bool on)
{
    Caching = on;
    // Both switches clear the cache, so node pointers from an earlier scan are never reused after
    // the tables change.
    Cached.clear();
    for (int i = 0; i < 2; i++) {
        LastName[i].clear();
        Last[i] = nullptr;
    }
}

void *TagFirst(int table, const char *name)
{
    if (table < 0 || table >= TABLES || !name)
        return nullptr;
    if (!Caching || table == T_DEFINE)
        return Adt[table].Search(Root[table], name, KeyOrdering(table));
    FirstRules *rules;
    if (Last[0] && strcmp(LastName[0].c_str(), name) == 0) {
        rules = Last[0];
    } else if (Last[1] && strcmp(LastName[1].c_str(), name) == 0) {
        rules = Last[1];
    } else {
        // Last points into the map, so both pointers are reset together with it.
        if (Cached.size() >= CACHED_NAMES_MAX) {
            Cached.clear();
            Last[0] = Last[1] = nullptr;
        }
        rules = &Cached[name];
        // The previous name moves to the second slot: looking up "a" and then "b" leaves Last[0]
        // on b and Last[1] on a.
        Last[1] = Last[0];
        LastName[1].swap(LastName[0]);
        Last[0] = rules;
        LastName[0] = name;
    }
    uint32_t bit = 1u << table;
    if (rules->known & bit)
        return rules->first[table];
    void *node = Adt[table].Search(Root[table], name, KeyOrdering(table));
    // a name not in table 1 yet may come in later
    if (node || table != T_SEEN) {
        rules->first[table] = node;
        rules->known |= bit;
    }
    return node;
}

void *TagNext(void *node, int table, const char *name)
{
    if (!node)
        return nullptr;
    // Equal names are adjacent in the ordering, so the run ends at the first successor with
    // another name.
    void *next = Adt[table].Successor(node);
    TagEntry *e = TagData(table, next);
    return e && SameName(table, e->Name, name) ? next : nullptr;
}

TagEntry *TagLookup(int table, const char *name)
{
    return TagData(table, TagFirst(table, name));
}

bool OptionOn(const char *option)
{
    for (void *n = TagFirst(T_PROCESS, option); n; n = TagNext(n, T_PROCESS, option)) {
        TagEntry *e = TagData(T_PROCESS, n);
        // One rule of that name with a value is enough, even if other rules of the same name have
        // none.
        if (e->Value && *e->Value)
            return true;
    }
    return false;
}

void *AdtFind(int table, FILE *file, int skip, void *start)
{
    const char *tag = Dstrval(5);
    // The name is the text of dynamic string 5 without its first skip characters, so "abc" with
    // skip 1 gives "bc"; a text shorter than skip finds nothing.
    if ((int)strlen(tag) < skip)
        return nullptr;
    tag += skip;
    // Without start the first rule of the run is found, with start the run continues after it;
    // each hit prints its message to stdout.
    void *node = start ? TagNext(start, table, tag) : TagFirst(table, tag);
    if (node)
        PrintMessage(stdout, TagData(table, node), file);
    return node;
}

void *NodeInc(void *node, int table)
{
    // Takes the whole text of string 5 as the name, with no characters skipped.
    return TagNext(node, table, Dstrval(5));
}

const char *NodeTagName(void *node, int table)
{
    TagEntry *e = TagData(table, node);
    return e ? e->Name : nullptr;
}

void TagDump(int table, const char *title)
{
    printf("%s\n", title ? title : "");
    // The title is printed even when the table number is out of range.
    if (table < 0 || table >= TABLES)
        return;
    for (void *n = Adt[table].Minimum(Root[table]); n; n = Adt[table].Successor(n)) {
        TagEntry *e = TagData(table, n);
        printf("  \"%s\" = \"%s\" (%d)  Seen=%ld/%ld  Stack=%ld\n",
               e->Name ? e->Name : "NULL", e->Value ? e->Value : "NULL", (int)e->Level,
               (long)e->SeenOpen, (long)e->SeenClose, (long)e->Stack);
    }
}

void ArgClose(void)
{
    for (int i = 0; i < TABLES; i++) {
        if (Root[i])
            Adt[i].DeleteAll(Root[i], TagFree);
        // Each root goes back to empty, so the tables can be filled again without another ArgInit.
        Root[i] = nullptr;
    }
}
