// Name tables: eleven numbered keyed tables of names, values and types.
// Lookups ignore letter case; the pattern tables (3, 9, 10) hold wildcard
// patterns. Strings handed out by lookups are interned: they stay valid until
// FreeMapsName, even when their element is replaced or deleted meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/adt.h"

enum {
    MAP_SERVER = 0,       // host name or dotted address -> canonical name
    MAP_FILE = 1,         // URL path component -> local name
    MAP_RETRIEVED = 2,    // URLs handled in this run
    MAP_RESTRICT = 3,     // URL pattern; type 1 deny, 2 allow, 3 robots
    MAP_AUTH = 4,         // realm -> Base64 credentials
    MAP_PROXYAUTH = 5,    // proxy realm -> Base64 credentials
    MAP_CONTENTTYPE = 6,  // interned content types
    MAP_SERVICE = 7,      // interned services ("http:")
    MAP_SERVERTYPE = 8,   // interned server software texts
    MAP_CMDPATTERN = 9,   // URL pattern -> command template
    MAP_CMDURL = 10,      // URL pattern -> command template
    MAP_TABLES = 11,
    MAP_SERVERKEY = 12    // no table: FindNameString looks in 0, returns the key
};

// Restriction types in MAP_RESTRICT.
enum { RESTRICT_DENY = 1, RESTRICT_ALLOW = 2, RESTRICT_ROBOTS = 3 };

// Buffer size GetName's callers provide (and the default bound of its copies).
constexpr size_t NAME_BUFSIZE = 512;

struct Element {
    char *name;     // key, never null
    char *value;    // null when equal to the key ignoring case
    int32_t type;
    uint8_t waiting;  // 1: not yet in its table's tree; 2: replaced meanwhile
};

// Root and operation record of each table.
extern void *MapRoot[MAP_TABLES];
extern ADT MapADT[MAP_TABLES];
// Counts every change to each table, so that an index kept beside a table
// can tell when it must be rebuilt.
extern unsigned long MapChanges[MAP_TABLES];
// Moves on whenever an element leaves a table (deleted, replaced, the table
// emptied): a key found before is then the same element, or gone.
unsigned long MapRemovals(int table);

void SetNames(void);
// Puts the elements still waiting into the table's tree: call before reading
// MapRoot directly.
void SettleNames(int table);
void InsertName(int table, const char *key, const char *value, int type);
Element *FindMapEntry(int table, const char *text, int mode);
// Whether the exact lookups of the table take the two keys for one.
bool SameMapKey(int table, const char *a, const char *b);
// The element's type, or 0 when nothing is found; with key >= 0 its value (or
// key) is copied into that numbered string.
int FindName(int table, const char *text, int mode, int key);
const char *FindNameString(int table, const char *text);
// Element number index in table order. Copies at most keysize-1 / valuesize-1
// characters (NUL-terminated) into the buffers that are given.
int GetName(int index, int table, char *key, char *value, int *type,
            size_t keysize = NAME_BUFSIZE, size_t valuesize = NAME_BUFSIZE);
int DeleteName(int table, const char *text);
int _DeleteName(int table, const char *text, int check);
// IPv4 address in network byte order, or 0xffffffff when none is known.
uint32_t FindIP(const char *text);
void FreeName(int table);
void FreeMapsName(void);
void DumpMap(int table, const char *keyword, int log);
int InitName(void);

Element *ElementNew(int table, const char *key, const char *value, int type);
void ElementDelete(Element *element);
// Container free callback: retires the element (its strings stay readable).
void _ElementDelete(void *element);
