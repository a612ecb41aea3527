// Numbered dynamic strings: one process-wide table of growable strings
// addressed by integer keys. A string springs into existence, empty, on the
// first use of its key. Key -1 is this module's scratch string; key 0 is
// never used.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/adt.h"

struct Dstr {
    int32_t Key;
    int32_t Len;     // characters held
    int32_t MaxLen;  // bytes allocated, terminator included; a multiple of 64
    char *Buf;       // always NUL-terminated
};

// The table: a red-black tree of Dstr records ordered by Key.
extern ADT DstrADT;
extern void *DstrRoot;

// Container comparisons: two records; a bare key (passed as (void *)(intptr_t)key)
// and a record.
int DstrCmp(const void *a, const void *b);
int DstrCmp2(const void *key, const void *record);

void DstrInit(void);
void DstrClose(void);
// The key's record, created empty when new; nullptr only when it could not
// be allocated.
Dstr *DstrSearch(int key);
// The records of the small keys, by number, as DstrSearch found them: the
// string operations made for every character and reference need no call.
constexpr int DSTR_DIRECT_KEYS = 1024;
extern Dstr *DstrDirect[DSTR_DIRECT_KEYS];
inline Dstr *DstrFind(int key)
{
    return (unsigned)key < (unsigned)DSTR_DIRECT_KEYS && DstrDirect[key] ? DstrDirect[key] : DstrSearch(key);
}
// An empty text, for a string that could not be created.
char *DstrNoBuffer(void);
Dstr *Dstrnew(int key);
void Dstrfree(int key);
void _Dstrfree(void *record);
// Hands the buffer to the caller (who frees it with free) and drops the key.
char *Dstrrelease(int key);

// Results named "buffer" stay valid until the string next grows, is released
// or freed.
inline char *Dstrval(int key)
{
    Dstr *r = DstrFind(key);
    return r ? r->Buf : DstrNoBuffer();
}
inline int Dstrlen(int key)
{
    Dstr *r = DstrFind(key);
    return r ? r->Len : 0;
}
inline int Dstrmaxlen(int key)
{
    Dstr *r = DstrFind(key);
    return r ? r->MaxLen : 0;
}
int DstrlenFind(int key);
char *Dstrclr(int key);
char *Dstrresize(Dstr *record, int n);
char *Dstrsize(int key, int n);
char *Dstrincsize(int key, int n);
char *Dstrcat(int key, const char *text);
char *Dstrncat(int key, const char *text, int n);
char *Dstrcatc(int key, int c);
char *Dstrcati(int key, int value);
char *Dstrcatl(int key, long value);
char *Dstrcatd(int key, int other);
char *Dstrcpy(int key, const char *text);
char *Dstrncpy(int key, const char *text, int n);
char *Dstrcut(int key, int start, int count);
char *Dstrins(int key, int position, const char *text);
char *Dstrfgets(int key, FILE *stream, const char *delimiters);
int Dstrpeek(int key, int index);
int Dstrpoke(int key, int index, int c);
void DstrDump(void);
