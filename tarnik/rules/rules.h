// tarnik's rules: the 25 rule tables, the rule record and the rules-file reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/adt.h"

struct ERE;

// Table numbers; `dump` names a table by its number.
enum {
    T_DEFINE = 0,        // define, command-line definitions, from_http results
    T_SEEN = 1,          // one record per tag name seen in the document
    T_BEFORE = 2,
    T_FOUND = 3,
    T_IGNORE_TAG = 4,
    T_IGNORE_WITHIN = 5,
    T_FIELD = 6,         // field (Level 0) and field_not (Level 2)
    T_FROM_HTTP = 7,
    T_MATCH = 8,
    T_MUST = 9,
    T_NESTED = 10,
    T_NEVER = 11,
    T_NEVER_CLOSE = 12,  // element names of `never /X` rules
    T_ONCE = 13,
    T_OPTIONAL_NOT = 14,
    T_PROCESS = 15,
    T_RESET = 16,
    T_SURROUND_TAG = 17,
    T_TAG_ERROR = 18,
    T_WITHIN = 19,
    T_ERE = 20,
    T_PRINT_BEFORE = 21,
    T_PRINT_AFTER = 22,
    T_PRINT_GOOD = 23,
    T_PRINT_NOT_HTML = 24,
    T_MISNESTED = 25,
    T_INSIDE = 26,
    T_LINE_LENGTH = 27,
    TABLES = 28
};

// Level of rules-file lines, of ignore_within_nocase and field_not, and of
// command-line definitions.
enum { LEVEL_RULE = 0, LEVEL_NOCASE = 1, LEVEL_FIELD_NOT = 2, LEVEL_COMMAND = 100 };

struct TagEntry {
    char *Name;
    char *Value;
    char *Message;
    int32_t Stack;
    int32_t SeenOpen;
    int32_t SeenClose;
    ERE *NameEre;
    ERE *ValueEre;
    int32_t Level;
};

extern ADT Adt[TABLES];
extern void *Root[TABLES];

// Orderings: TagCompi for every table but 0, TagComp for table 0; bare-name
// lookups use TagCompStri and TagCompStr respectively.
int TagCompi(const void *a, const void *b);
int TagComp(const void *a, const void *b);
int TagCompStri(const void *key, const void *entry);
int TagCompStr(const void *key, const void *entry);

void ArgInit(void);
void ArgFile(FILE *file, int active, int depth);
int ArgIf(const char *text, int length);

TagEntry *TagAlloc(const char *name, const char *value, const char *message, int level);
// Compiles a pattern of a rule (folded), printing the failure as the
// argument number which; nullptr on failure.
ERE *CompileRuleEre(const char *pattern, int which);
void TagInsert(int table, const char *name, const char *value, const char *message,
               int level, int mode);
void TagFree(void *entry);
// Empties every table (the end of a run).
void ArgClose(void);

void *AdtFind(int table, FILE *file, int skip, void *start);
void *NodeInc(void *node, int table);
const char *NodeTagName(void *node, int table);

// Lookups by a bare name: the first node of the run of rules for name, and
// the next node of that run (nullptr after its end).
void *TagFirst(int table, const char *name);
void *TagNext(void *node, int table, const char *name);
TagEntry *TagData(int table, void *node);
// Remembers lookups by name while a document is scanned (on), or forgets
// them (off): the tables must not change meanwhile, but for new records of
// table 1.
void TagCache(bool on);
// The first rule for name, or nullptr.
TagEntry *TagLookup(int table, const char *name);
// A process option is on when a rule of that name with a value exists.
bool OptionOn(const char *option);

// Prints the rules of one table in the form of the dump action.
void TagDump(int table, const char *title);

// Calls f for each alternative of a rule argument written A|B|C (one name
// alone is one alternative); true as soon as f says true.
template <class F>
bool AnyAlternative(const char *value, F &&f)
{
    std::string one;
    for (const char *p = value; p;) {
        const char *bar = strchr(p, '|');
        one.assign(p, bar ? (size_t)(bar - p) : strlen(p));
        if (!one.empty() && f(one.c_str()))
            return true;
        p = bar ? bar + 1 : nullptr;
    }
    return false;
}

// Command-line definition "name=value" or "name" (value TRUE).
void DefineArg(const char *arg);

// The rules file while it is read, and the number of the line being handled.
extern FILE *RulesFile;
extern long RulesLine;
