// Name tables: storage, lookup modes and the robots-rule protection.
#include "ravelstan/names/names.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "core/dstr.h"
#include "core/match.h"
#include "ravelstan/control/config.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/keyindex.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/ui/screen.h"

void *MapRoot[MAP_TABLES];
ADT MapADT[MAP_TABLES];
unsigned long MapChanges[MAP_TABLES];

// Elements taken out of a table during the run. Their strings were handed out
// to URL records and others, so they are only freed with all tables at once.
static std::vector<Element *> Retired;

// Elements put while their table's key index was in step wait here to enter
// the tree, which only ordered walks need: a crawl never walks its handled
// URLs, and at 100,000 of them an insertion reads some twenty scattered nodes.
// Never destroyed, as the trees are not: a run that exits midway leaves its
// elements reachable.
static std::vector<Element *> *const Waiting = new std::vector<Element *>[MAP_TABLES];

// The keys found last, a few per table, with their text kept beside them:
// a reference asks for the same server, service and directory names again
// and again, and this answers without touching the big index. An entry is
// good while no element has left its table (Removals moved on).
constexpr int RECENT_SLOTS = 64;
constexpr size_t RECENT_KEY = 40;
struct RecentHit {
    unsigned long gen;
    size_t hash;
    Element *e;
    unsigned char len;
    char key[RECENT_KEY];
};
static RecentHit Recent[MAP_TABLES][RECENT_SLOTS];
static unsigned long Removals[MAP_TABLES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};


static const char ForbidMessage[] = "Server explicitly forbids this software.";

static bool ValidTable(int table) { return table >= 0 && table < MAP_TABLES; }

static bool IsPatternTable(int table)
{
    return table == MAP_RESTRICT || table == MAP_CMDPATTERN || table == MAP_CMDURL;
}

// Handled URLs keep the case they were met in: it tells documents apart.
static bool ConvertsCase(int table)
{
    return table == MAP_SERVER || table == MAP_FILE || table == MAP_RESTRICT ||
           table == MAP_CONTENTTYPE || table == MAP_SERVICE;
}

// How a table tells its keys apart. Names of servers, services, types and
// patterns ignore letter case. A path component and the path and query of a
// URL name a document on a server that may tell case apart: file-name
// components compare exactly, and handled URLs ignore case only in their
// service, host and port.
enum KeyCase { CASE_FOLDED, CASE_EXACT, CASE_SERVER };

static KeyCase KeyCaseOf(int table)
{
    return table == MAP_FILE ? CASE_EXACT : table == MAP_RETRIEVED ? CASE_SERVER : CASE_FOLDED;
}

// Length of the "service://host:port" at the front of a URL text.
// The characters of a scheme, in one table: every handled URL looked up
// or compared is measured.
static constexpr struct SchemeBytes {
    bool at[256] = {};
    constexpr SchemeBytes()
    {
        for (int c = 0; c < 256; c++)
            at[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
    }
} SchemeByte;

static size_t ServerPart(std::string_view url)
{
    size_t i = 0;
    while (i < url.size() && SchemeByte.at[(unsigned char)url[i]])
        i++;
    if (i == 0 || i >= url.size() || url[i] != ':')
        return 0;
    i++;
    if (url.substr(i, 2) != "//")
        return i;
    for (i += 2; i < url.size() && url[i] != '/' && url[i] != '?' && url[i] != '#';)
        i++;
    return i;
}

static bool ExactEquals(std::string_view a, std::string_view b) { return a == b; }

static bool ServerEquals(std::string_view a, std::string_view b)
{
    size_t n = ServerPart(a);
    return a.size() == b.size() && ServerPart(b) == n && FoldEquals(a.substr(0, n), b.substr(0, n)) &&
           a.substr(n) == b.substr(n);
}

static bool (*KeyEquals(int table))(std::string_view, std::string_view)
{
    switch (KeyCaseOf(table)) {
    case CASE_EXACT: return ExactEquals;
    case CASE_SERVER: return ServerEquals;
    default: return FoldEquals;
    }
}

static size_t KeyHash(int table, std::string_view key)
{
    switch (KeyCaseOf(table)) {
    case CASE_EXACT:
        return std::hash<std::string_view>{}(key);
    case CASE_SERVER: {
        size_t n = ServerPart(key);
        return FoldHashOf(key.substr(0, n)) * 31 + std::hash<std::string_view>{}(key.substr(n));
    }
    default:
        return FoldHashOf(key);
    }
}

// Tree orders agreeing with those equalities (no '*' patterns live there).
static int ExactOrder(const void *a, const void *b)
{
    if (!a || !b)
        return a ? -1 : b ? 1 : 0;
    return strcmp(((const Element *)a)->name, ((const Element *)b)->name);
}

static int ServerOrder(const void *a, const void *b)
{
    if (!a || !b)
        return a ? -1 : b ? 1 : 0;
    const char *x = ((const Element *)a)->name, *y = ((const Element *)b)->name;
    size_t nx = ServerPart(x), ny = ServerPart(y);
    for (size_t i = 0; i < nx && i < ny; i++) {
        unsigned char fx = FoldByte((unsigned char)x[i]), fy = FoldByte((unsigned char)y[i]);
        if (fx != fy)
            return fx < fy ? -1 : 1;
    }
    if (nx != ny)
        return nx < ny ? -1 : 1;
    return strcmp(x + nx, y + ny);
}

static ADT_Compare KeyOrder(int table)
{
    switch (KeyCaseOf(table)) {
    case CASE_EXACT: return ExactOrder;
    case CASE_SERVER: return ServerOrder;
    default: return CompStar3;
    }
}

static const char *ValueOf(const Element *e) { return e->value ? e->value : e->name; }

[[noreturn]] static void OutOfMemory(void)
{
    Gui_Message("Out of memory. System Aborting.", 2);
    exit(-1);
}

static char *CopyText(const char *text)
{
    char *copy = strdup(text);
    if (!copy)
        OutOfMemory();
    return copy;
}

static void ApplyCase(char *text)
{
    int mode = Settings.FileCaseFormat;
    if (mode != 1 && mode != 2)
        return;
    for (unsigned char *p = (unsigned char *)text; *p; p++) {
        if (mode == 1 && *p >= 'A' && *p <= 'Z')
            *p = (unsigned char)(*p - 'A' + 'a');
        else if (mode == 2 && *p >= 'a' && *p <= 'z')
            *p = (unsigned char)(*p - 'a' + 'A');
    }
}

Element *ElementNew(int table, const char *key, const char *value, int type)
{
    if (!key)
        key = "";
    // The name lies right behind its record: a lookup that reaches the one
    // reads the other from the same or the next cache line.
    size_t size = strlen(key) + 1;
    Element *e = (Element *)malloc(sizeof(Element) + size);
    if (!e)
        OutOfMemory();
    e->name = reinterpret_cast<char *>(e + 1);
    memcpy(e->name, key, size);
    e->value = nullptr;
    e->waiting = 0;
    e->type = type;
    bool convert = ConvertsCase(table);
    if (table == MAP_FILE) {
        // A component keeps its case (it names a document); the local name
        // it maps to takes the configured one, and is kept unless it is the
        // component itself.
        char *local = CopyText(value ? value : key);
        if (convert)
            ApplyCase(local);
        if (strcmp(local, key) != 0)
            e->value = local;
        else
            free(local);
        return e;
    }
    if (convert)
        ApplyCase(e->name);
    // Whether the value is the key is decided on the caller's text.
    if (value && strcasecmp(value, key) != 0) {
        e->value = CopyText(value);
        if (convert)
            ApplyCase(e->value);
    }
    return e;
}

void ElementDelete(Element *element)
{
    if (!element)
        return;
    free(element->value);
    free(element);
}

void _ElementDelete(void *element)
{
    if (element)
        Retired.push_back((Element *)element);
}

// Robots patterns counted by server ("http://host:port", folded). An allow
// or deny rule is refused when it would hide one, which only a robots
// pattern of its own server can be: other rules need no walk to learn it.
static std::unordered_map<std::string, long> RobotsServers;
static long RobotsPatterns = 0;

static void ForgetRobots(void)
{
    RobotsServers.clear();
    RobotsPatterns = 0;
}

// The folded server part of a pattern, or "" when it may reach several servers.
static std::string PatternServer(const char *pattern)
{
    std::string_view p = pattern;
    size_t n = ServerPart(p);
    if (n == 0 || n >= p.size() || p[n] != '/' || p.substr(0, n).find('*') != std::string_view::npos)
        return "";
    std::string server(p.substr(0, n));
    for (char &c : server)
        c = (char)FoldByte((unsigned char)c);
    return server;
}

static void CountRobots(const char *pattern)
{
    RobotsServers[PatternServer(pattern)]++;
    RobotsPatterns++;
}

static bool MayHideRobots(const char *pattern)
{
    if (RobotsPatterns == 0)
        return false;
    std::string server = PatternServer(pattern);
    return server.empty() || RobotsServers.count(server) || RobotsServers.count("");
}

void SetNames(void)
{
    ForgetRobots();
    for (int t = 0; t < MAP_TABLES; t++) {
        // The restriction table may hold a pattern per robots rule: a tree,
        // so that adding one is not a walk along all before it.
        ADT_Init(IsPatternTable(t) && t != MAP_RESTRICT ? ADT_LIST : ADT_RB, &MapADT[t]);
        MapRoot[t] = nullptr;
        Waiting[t].clear();
        MapChanges[t]++;
        Removals[t]++;
    }
}

void SettleNames(int table)
{
    if (!ValidTable(table) || Waiting[table].empty())
        return;
    ADT *adt = &MapADT[table];
    for (Element *e : Waiting[table])
        if (e->waiting == 1) {
            e->waiting = 0;
            MapRoot[table] = adt->Insert(MapRoot[table], e, KeyOrder(table));
        }
    Waiting[table].clear();
}

// Pattern-table walk of modes 2 and "other". Mode 2: text is the pattern
// matched against the keys; otherwise the keys are patterns matched against
// text. The walk ends where the wildcard order says no match can follow.
// Names a pattern can match all begin with its text up to its first '*'
// (letter case ignored), and such names stand together in the wildcard
// order: 0 for a name beginning with the prefix, else the side it is on.
static bool BeginsFolded(const char *name, const char *prefix)
{
    for (; *prefix; prefix++, name++)
        if (FoldByte((unsigned char)*name) != FoldByte((unsigned char)*prefix))
            return false;
    return true;
}

static int CompPrefix(const void *key, const void *record)
{
    const char *prefix = (const char *)key, *name = ((const Element *)record)->name;
    return BeginsFolded(name, prefix) ? 0 : Starstricmp(prefix, name);
}

static Element *WalkPatterns(int table, const char *text, bool text_is_pattern)
{
    ADT *adt = &MapADT[table];
    std::string prefix;
    void *n;
    if (text_is_pattern) {
        // Nothing before the names that begin with the pattern's prefix can match.
        prefix.assign(text, strcspn(text, "*"));
        n = adt->Search(MapRoot[table], prefix.c_str(), CompPrefix);
    } else {
        n = adt->Minimum(MapRoot[table]);
    }
    for (; n; n = adt->Successor(n)) {
        Element *e = (Element *)adt->Data(n);
        int c;
        if (text_is_pattern) {
            if (!BeginsFolded(e->name, prefix.c_str()))
                return nullptr;
            if (StarMatch(text, e->name))
                return e;
            c = CompStar4S(text, e);
        } else {
            if (StarMatch(e->name, text))
                return e;
            c = CompStar1S(text, e);
        }
        if (c < 0)
            return nullptr;
    }
    return nullptr;
}

// Beside each table: its elements by key, letters folded, so the exact
// lookups made for every reference (handled URLs, file-name components) cost
// one hash instead of a tree descent of long comparisons, and keys holding
// '*' or 8-bit characters are found as reliably as plain ones. Kept in step
// by the changes made here; any other change (MapChanges moved on) makes it
// rebuild.
struct KeyIndex {
    unsigned long version = ~0ul;
    FoldIndex<Element> byKey;
};
static KeyIndex KeyIndexes[MAP_TABLES];

static KeyIndex &SyncKeys(int table)
{
    KeyIndex &ix = KeyIndexes[table];
    if (ix.version == MapChanges[table])
        return ix;
    SettleNames(table);
    ix.byKey.Clear();
    ix.byKey.same = KeyEquals(table);
    Removals[table]++;
    ADT *adt = &MapADT[table];
    for (void *n = adt->Minimum(MapRoot[table]); n; n = adt->Successor(n)) {
        Element *e = (Element *)adt->Data(n);
        size_t hash = KeyHash(table, e->name);
        if (!ix.byKey.Find(e->name, hash))
            ix.byKey.Add(e, hash);
    }
    ix.version = MapChanges[table];
    return ix;
}

static Element *FindByKey(int table, const char *text)
{
    KeyIndex &ix = SyncKeys(table);
    std::string_view key(text);
    size_t hash = KeyHash(table, key);
    RecentHit &slot = Recent[table][hash % RECENT_SLOTS];
    if (slot.gen == Removals[table] && slot.hash == hash && slot.len == key.size() &&
        ix.byKey.same(std::string_view(slot.key, slot.len), key))
        return slot.e;
    Element *found = ix.byKey.Find(key, hash);
    if (!found)
        return nullptr;
    if (key.size() < RECENT_KEY) {
        slot.gen = Removals[table];
        slot.hash = hash;
        slot.e = found;
        slot.len = (unsigned char)key.size();
        memcpy(slot.key, key.data(), key.size());
    }
    return found;
}

bool SameMapKey(int table, const char *a, const char *b)
{
    if (table == MAP_SERVERKEY)
        table = MAP_SERVER;
    // Pattern tables are not looked up by key.
    if (!a || !b || !ValidTable(table) || IsPatternTable(table))
        return false;
    return KeyEquals(table)(a, b);
}

unsigned long MapRemovals(int table)
{
    if (table < 0 || table >= MAP_TABLES)
        return 0;
    SyncKeys(table);  // a change behind the index's back counts as one
    return Removals[table];
}

Element *FindMapEntry(int table, const char *text, int mode)
{
    if (table == MAP_SERVERKEY)
        table = MAP_SERVER;
    if (!text || !ValidTable(table))
        return nullptr;
    ADT *adt = &MapADT[table];
    if (!IsPatternTable(table)) {
        if (mode == 0) {
            SettleNames(table);
            return (Element *)CompAll(adt, MapRoot[table], text, CompNameNotUnique);
        }
        return FindByKey(table, text);
    }
    if (mode == 2)
        return WalkPatterns(table, text, true);
    // Command patterns: the first matching pattern in table order must win,
    // which the ordered walk cannot promise.
    if (mode == 0 || table == MAP_CMDPATTERN || table == MAP_CMDURL)
        return (Element *)CompAll(adt, MapRoot[table], text, CompStar1S);
    return WalkPatterns(table, text, false);
}

int FindName(int table, const char *text, int mode, int key)
{
    Element *e = FindMapEntry(table, text, mode);
    if (!e)
        return 0;
    if (key >= 0)
        Dstrcpy(key, ValueOf(e));
    return e->type;
}

const char *FindNameString(int table, const char *text)
{
    Element *e = FindMapEntry(table == MAP_SERVERKEY ? MAP_SERVER : table, text, 1);
    if (!e)
        return nullptr;
    return table == MAP_SERVERKEY ? e->name : ValueOf(e);
}

static void CopyBounded(char *out, size_t size, const char *text)
{
    if (!out || size == 0)
        return;
    size_t n = strlen(text);
    if (n >= size)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

int GetName(int index, int table, char *key, char *value, int *type,
            size_t keysize, size_t valuesize)
{
    if (index < 0 || !ValidTable(table))
        return 0;
    SettleNames(table);
    Element *e = (Element *)MapADT[table].GetNumData(MapRoot[table], index);
    if (!e)
        return 0;
    CopyBounded(key, keysize, e->name);
    CopyBounded(value, valuesize, e->value ? e->value : "");
    if (type)
        *type = e->type;
    return 1;
}

void InsertName(int table, const char *key, const char *value, int type)
{
    if (!ValidTable(table))
        return;
    Element *e = ElementNew(table, key, value, type);
    ADT *adt = &MapADT[table];
    if (table == MAP_RESTRICT && type == RESTRICT_ROBOTS) {
        // A robots rule repeated by the robots rules changes nothing.
        void *same = adt->Search(MapRoot[table], e, CompStar3);
        Element *found = same ? (Element *)adt->Data(same) : nullptr;
        if (found && found->type == RESTRICT_ROBOTS) {
            ElementDelete(e);
            return;
        }
        CountRobots(e->name);
    } else if (table == MAP_RESTRICT && MayHideRobots(e->name)) {
        // A narrower robots pattern than the new one must not be hidden by it.
        Element *found = WalkPatterns(table, e->name, true);
        if (found && found->type == RESTRICT_ROBOTS) {
            Gui_Message(ForbidMessage, 1);
            ElementDelete(e);
            return;
        }
    }
    bool synced = KeyIndexes[table].version == MapChanges[table];
    size_t retired = Retired.size();
    // The element it replaces, if any; a key the index does not hold is in
    // no node of the tree either, which then needs no search.
    size_t hash = synced ? KeyHash(table, e->name) : 0;
    if (synced && !IsPatternTable(table)) {
        Element *old = KeyIndexes[table].byKey.Find(e->name, hash);
        if (old && old->waiting) {
            old->waiting = 2;
            _ElementDelete(old);
        } else if (old) {
            MapRoot[table] = adt->Delete(MapRoot[table], e, KeyOrder(table), _ElementDelete);
        }
        e->waiting = 1;
        Waiting[table].push_back(e);
    } else {
        SettleNames(table);
        MapRoot[table] = adt->Delete(MapRoot[table], e, KeyOrder(table), _ElementDelete);
        MapRoot[table] = adt->Insert(MapRoot[table], e, KeyOrder(table));
    }
    if (Retired.size() != retired)
        Removals[table]++;
    MapChanges[table]++;
    if (synced) {
        // The key must be the new element's name: the old one is retired.
        KeyIndexes[table].byKey.Remove(e->name, hash);
        KeyIndexes[table].byKey.Add(e, hash);
        KeyIndexes[table].version = MapChanges[table];
    }
}

int _DeleteName(int table, const char *text, int check)
{
    if (!text || !ValidTable(table))
        return 0;
    Element *e = table == MAP_RESTRICT ? WalkPatterns(table, text, true) : FindByKey(table, text);
    if (!e)
        return 0;
    if (table == MAP_RESTRICT && check && e->type == RESTRICT_ROBOTS) {
        Gui_Message(ForbidMessage, 1);
        return 0;
    }
    // Keys are unique within a table, so the element itself is the one found.
    SettleNames(table);
    bool synced = KeyIndexes[table].version == MapChanges[table];
    std::string key = e->name;
    MapRoot[table] = MapADT[table].Delete(MapRoot[table], e, KeyOrder(table), _ElementDelete);
    MapChanges[table]++;
    Removals[table]++;
    if (synced) {
        KeyIndexes[table].byKey.Remove(key, KeyHash(table, key));
        KeyIndexes[table].version = MapChanges[table];
    }
    return 1;
}

int DeleteName(int table, const char *text) { return _DeleteName(table, text, 1); }

static bool IsDecimal(const char *text)
{
    const char *p = text;
    if (*p == '+' || *p == '-')
        p++;
    if (!*p)
        return false;
    for (; *p; p++)
        if (!isdigit((unsigned char)*p))
            return false;
    return true;
}

static uint32_t DottedAddress(const char *text)
{
    in_addr_t a = inet_addr(text);
    return (uint32_t)a;
}

uint32_t FindIP(const char *text)
{
    const uint32_t none = 0xffffffffu;
    if (!text || !*text)
        return none;
    if (IsDecimal(text)) {
        errno = 0;
        long long n = strtoll(text, nullptr, 10);
        if (n > INT32_MAX)
            n = INT32_MAX;
        if (n < INT32_MIN)
            n = INT32_MIN;
        return htonl((uint32_t)(int32_t)n);
    }
    uint32_t a = DottedAddress(text);
    if (a != none)
        return a;
    SettleNames(MAP_SERVER);
    Element *e = (Element *)CompAll(&MapADT[MAP_SERVER], MapRoot[MAP_SERVER], text,
                                    CompNameNotUnique);
    if (!e || !e->value || strcasecmp(e->value, text) != 0)
        return none;
    return DottedAddress(e->name);
}

void FreeName(int table)
{
    if (!ValidTable(table))
        return;
    for (Element *e : Waiting[table])
        if (e->waiting == 1)
            _ElementDelete(e);
    Waiting[table].clear();
    MapADT[table].DeleteAll(MapRoot[table], _ElementDelete);
    MapRoot[table] = nullptr;
    if (table == MAP_RESTRICT)
        ForgetRobots();
    MapChanges[table]++;
    Removals[table]++;
}

void FreeMapsName(void)
{
    for (int t = 0; t < MAP_TABLES; t++)
        FreeName(t);
    for (Element *e : Retired)
        ElementDelete(e);
    Retired.clear();
    Retired.shrink_to_fit();
}

// A text that would break a line of a log file apart.
static bool HasControl(const char *text)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        if (*p < 0x20 || *p == 0x7f)
            return true;
    return false;
}

// A local name that is its component in the configured case: the case
// setting, which the update file carries too, gives it again.
static bool IsCasedName(const Element *e)
{
    std::string cased = e->name;
    ApplyCase(cased.data());
    return cased == e->value;
}

void DumpMap(int table, const char *keyword, int log)
{
    if (!ValidTable(table))
        return;
    SettleNames(table);
    ADT *adt = &MapADT[table];
    for (void *n = adt->Minimum(MapRoot[table]); n; n = adt->Successor(n)) {
        Element *e = (Element *)adt->Data(n);
        if (!e->value || HasControl(e->name) || HasControl(e->value) || IsCasedName(e))
            continue;
        Log(log, "%s %s %s\n", keyword, e->name, e->value);
    }
}

int InitName(void)
{
    const char *casename = Settings.FileCaseFormat == 1   ? "lower"
                           : Settings.FileCaseFormat == 2 ? "upper"
                                                          : "none";
    Log(LOG_UPDATE, "# File configurations\nFileCaseFormat %s\nFATFormat %s\n#\n", casename,
        Settings.FatFormat ? "TRUE" : "FALSE");
    InsertName(MAP_FILE, "..", "..", 1);
    InsertName(MAP_SERVICE, "http:", "http:", 1);
    MapName(MAP_FILE, INDEX, STR_SCRATCH, 0);
    CopyBounded(INDEX_MAPPED, sizeof INDEX_MAPPED, Dstrval(STR_SCRATCH));
    DumpMap(MAP_FILE, "mapfile", LOG_UPDATE);
    return 0;
}
