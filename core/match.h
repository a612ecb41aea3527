// Wildcard matching and the orderings of names and patterns. Every
// comparison ignores letter case; '*' stands for any run of characters.
#pragma once

#include "core/adt.h"

// 1 when text matches pattern (a pattern without '*' matches as a prefix).
int StarMatch(const char *pattern, const char *text);
// Ordering of two patterns: '*' sorts after every character and after the end.
int Starstricmp(const char *a, const char *b);

// Comparisons of name-table records (first field the name, second the value),
// or of a key text with a record (the ...S and CompName... forms).
int Stricmp(const void *a, const void *b);
int StricmpMap(const void *a, const void *b);
int CompStar2(const void *a, const void *b);
int CompStar3(const void *a, const void *b);
int CompStar1S(const void *key, const void *record);
int CompStar4S(const void *key, const void *record);
int CompNameUnique(const void *key, const void *record);
int CompNameNotUnique(const void *key, const void *record);

// Linear scan in container order: the data of the first element for which
// compare(key, data) is 0, or nullptr.
void *CompAll(ADT *adt, void *root, const void *key, ADT_Compare compare);
