// Numbered dynamic strings: a red-black tree of records keyed by number, with
// a one-entry cache for runs of operations on the same key.
#include "core/dstr.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

ADT DstrADT;
void *DstrRoot = nullptr;

namespace {

constexpr int DSTR_STEP = 64;
constexpr int SCRATCH_KEY = -1;

bool CacheFull = false;
int CacheKey = 0;
Dstr *CacheRecord = nullptr;

// Returned in place of a buffer when a string could not be created.
char NoBuffer[1];

constexpr int DIRECT_KEYS = DSTR_DIRECT_KEYS;
Dstr *(&Direct)[DIRECT_KEYS] = DstrDirect;

void CacheEmpty(void)
{
    CacheFull = false;
    CacheKey = 0;
    CacheRecord = nullptr;
}

void DirectForget(int key)
{
    if (key >= 0 && key < DIRECT_KEYS)
        Direct[key] = nullptr;
}

void DirectEmpty(void)
{
    memset(Direct, 0, sizeof Direct);
}

void *KeyArg(int key)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(key));
}

char *NoBuf(void) { return DstrNoBuffer(); }

// Length of the text actually in the buffer, never past its last byte.
int TextEnd(const Dstr *r)
{
    int n = static_cast<int>(strnlen(r->Buf, r->MaxLen));
    if (n >= r->MaxLen) {
        r->Buf[r->MaxLen - 1] = '\0';
        n = r->MaxLen - 1;
    }
    return n;
}

bool InBuffer(const Dstr *r, const char *p)
{
    return p && r->Buf && p >= r->Buf && p < r->Buf + r->MaxLen;
}

// Appends n bytes of text (a copy not inside r's buffer); growth is judged,
// as for every append, by Len plus the requested count.
char *Append(Dstr *r, const char *text, int n, int wanted)
{
    // Normally the text ends at Len. A caller that wrote a longer text into
    // the buffer directly gets its text kept and the growth sized for it.
    int end = r->Len;
    if (end < 0 || end >= r->MaxLen)
        end = TextEnd(r);
    else if (r->Buf[end] != '\0')
        end += static_cast<int>(strnlen(r->Buf + end, r->MaxLen - 1 - end));
    long long need = static_cast<long long>(end) + wanted;
    if (need >= r->MaxLen - 1) {
        // Past 64 KiB a growing string takes half as much again: growth in
        // small steps would copy a long text over and over while it is
        // appended to a character at a time.
        long long size = need;
        if (need > 65536 && size < r->MaxLen + r->MaxLen / 2LL)
            size = r->MaxLen + r->MaxLen / 2LL;
        if (size > INT_MAX - DSTR_STEP)
            size = need;
        if (!Dstrresize(r, size > INT_MAX ? INT_MAX : static_cast<int>(size)))
            return r->Buf;  // the text stays as it was
    }
    memcpy(r->Buf + end, text, n);
    r->Buf[end + n] = '\0';
    r->Len = end + n;
    return r->Buf;
}

}  // namespace

// Beside the tree, the records of the small keys the programs use all the
// time, by number: most string operations then need no tree search.
Dstr *DstrDirect[DSTR_DIRECT_KEYS];

char *DstrNoBuffer(void)
{
    NoBuffer[0] = '\0';
    return NoBuffer;
}

int DstrCmp(const void *a, const void *b)
{
    const Dstr *x = static_cast<const Dstr *>(a);
    const Dstr *y = static_cast<const Dstr *>(b);
    if (!y)
        return x ? 1 : 0;
    if (!x)
        return -1;
    if (x->Key == y->Key)
        return 0;
    return x->Key < y->Key ? -1 : 1;
}

int DstrCmp2(const void *key, const void *record)
{
    long k = static_cast<long>(reinterpret_cast<intptr_t>(key));
    const Dstr *y = static_cast<const Dstr *>(record);
    if (!y)
        return k != 0 ? 1 : 0;
    if (k == 0)
        return -1;
    if (k == y->Key)
        return 0;
    return k < y->Key ? -1 : 1;
}

void DstrInit(void)
{
    ADT_Init(ADT_RB, &DstrADT);
    DstrRoot = nullptr;
    CacheEmpty();
    DirectEmpty();
}

void _Dstrfree(void *record)
{
    Dstr *r = static_cast<Dstr *>(record);
    if (!r)
        return;
    free(r->Buf);
    free(r);
}

void DstrClose(void)
{
    if (DstrADT.DeleteAll)
        DstrADT.DeleteAll(DstrRoot, _Dstrfree);
    DstrRoot = nullptr;
    CacheEmpty();
    DirectEmpty();
}

Dstr *Dstrnew(int key)
{
    Dstr *r = static_cast<Dstr *>(calloc(1, sizeof(Dstr)));
    if (!r) {
        fputs("ERROR: unable to allocate new dynamic string.\n", stderr);
        return nullptr;
    }
    r->Buf = static_cast<char *>(calloc(DSTR_STEP, 1));
    if (!r->Buf) {
        fputs("ERROR: unable to allocate dynamic string.\n", stderr);
        free(r);
        return nullptr;
    }
    r->Key = key;
    r->Len = 0;
    r->MaxLen = DSTR_STEP;
    if (!DstrADT.Insert)
        ADT_Init(ADT_RB, &DstrADT);
    DstrRoot = DstrADT.Insert(DstrRoot, r, DstrCmp);
    return r;
}

Dstr *DstrSearch(int key)
{
    if (CacheFull && CacheKey == key)
        return CacheRecord;
    if (key >= 0 && key < DIRECT_KEYS && Direct[key]) {
        CacheFull = true;
        CacheKey = key;
        CacheRecord = Direct[key];
        return CacheRecord;
    }
    if (!DstrADT.Search)
        ADT_Init(ADT_RB, &DstrADT);
    Dstr *r = static_cast<Dstr *>(DstrADT.Data(DstrADT.Search(DstrRoot, KeyArg(key), DstrCmp2)));
    if (!r)
        r = Dstrnew(key);
    if (!r) {
        fputs("Dstr: Allocation error.\n", stderr);
        return nullptr;
    }
    CacheFull = true;
    CacheKey = key;
    CacheRecord = r;
    if (key >= 0 && key < DIRECT_KEYS)
        Direct[key] = r;
    return r;
}

void Dstrfree(int key)
{
    CacheEmpty();
    DirectForget(key);
    if (DstrADT.Delete)
        DstrRoot = DstrADT.Delete(DstrRoot, KeyArg(key), DstrCmp2, _Dstrfree);
}

char *Dstrrelease(int key)
{
    Dstr *r = DstrFind(key);
    CacheEmpty();
    DirectForget(key);
    if (!r)
        return nullptr;
    char *buf = r->Buf;
    r->Buf = nullptr;
    r->Len = 0;
    r->MaxLen = 0;
    DstrRoot = DstrADT.Delete(DstrRoot, KeyArg(key), DstrCmp2, _Dstrfree);
    return buf;
}


int DstrlenFind(int key)
{
    Dstr *r = DstrFind(key);
    if (!r)
        return 0;
    r->Len = TextEnd(r);
    return r->Len;
}

char *Dstrclr(int key)
{
    Dstr *r = DstrFind(key);
    if (!r)
        return NoBuf();
    memset(r->Buf, 0, r->MaxLen);
    r->Len = 0;
    return r->Buf;
}

char *Dstrresize(Dstr *record, int n)
{
    if (!record)
        return nullptr;
    if (n < record->MaxLen - 1)
        return record->Buf;
    long long size = (static_cast<long long>(n) / DSTR_STEP + 1) * DSTR_STEP;
    char *buf = size <= INT_MAX ? static_cast<char *>(realloc(record->Buf, size)) : nullptr;
    if (!buf) {
        fputs("ERROR: unable to reallocate dynamic string.\n", stderr);
        return nullptr;
    }
    // The new bytes are cleared so the buffer stays terminated whatever is
    // poked into it.
    memset(buf + record->MaxLen, 0, size - record->MaxLen);
    record->Buf = buf;
    record->MaxLen = static_cast<int32_t>(size);
    return buf;
}

char *Dstrsize(int key, int n)
{
    return Dstrresize(DstrFind(key), n);
}

char *Dstrincsize(int key, int n)
{
    Dstr *r = DstrFind(key);
    if (!r)
        return nullptr;
    long long want = static_cast<long long>(r->Len) + n;
    return Dstrresize(r, want > INT_MAX ? INT_MAX : static_cast<int>(want));
}

char *Dstrncat(int key, const char *text, int n)
{
    Dstr *r = DstrFind(key);
    if (!r)
        return NoBuf();
    if (!text || n <= 0)
        return r->Buf;
    // Only the characters before a NUL are taken, and Len counts what was
    // actually appended.
    int len = static_cast<int>(strnlen(text, n));
    if (InBuffer(r, text)) {
        std::string copy(text, len);
        return Append(r, copy.data(), len, n);
    }
    return Append(r, text, len, n);
}

char *Dstrcat(int key, const char *text)
{
    if (!text)
        return Dstrval(key);
    size_t len = strlen(text);
    if (len > INT_MAX / 2)
        return Dstrval(key);
    return Dstrncat(key, text, static_cast<int>(len));
}

char *Dstrcatc(int key, int c)
{
    char ch[2] = {static_cast<char>(c), '\0'};
    if (ch[0] == '\0')
        return Dstrval(key);
    return Dstrncat(key, ch, 1);
}

// The "%ld" form of value, without the cost of a formatted print: numbers
// are appended for every port and depth written.
static int Decimal(char *num, long value)
{
    unsigned long v = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    int len = 0;
    if (value < 0)
        num[len++] = '-';
    while (n)
        num[len++] = digits[--n];
    num[len] = '\0';
    return len;
}

char *Dstrcati(int key, int value)
{
    char num[32];
    return Dstrncat(key, num, Decimal(num, value));
}

char *Dstrcatl(int key, long value)
{
    char num[32];
    return Dstrncat(key, num, Decimal(num, value));
}

char *Dstrcatd(int key, int other)
{
    Dstr *o = DstrSearch(other);
    if (!o)
        return Dstrval(key);
    std::string copy(o->Buf, strnlen(o->Buf, o->Len));
    int n = o->Len;
    return Dstrncat(key, copy.c_str(), n);
}

char *Dstrcpy(int key, const char *text)
{
    if (!text)
        return Dstrclr(key);
    Dstr *r = DstrFind(key);
    if (r && !InBuffer(r, text)) {
        // What Dstrclr and Dstrcat would do, for a text that fits.
        size_t len = strlen(text);
        if (len + 1 < (size_t)r->MaxLen) {
            memcpy(r->Buf, text, len);
            memset(r->Buf + len, 0, (size_t)r->MaxLen - len);
            r->Len = static_cast<int>(len);
            return r->Buf;
        }
    }
    if (r && InBuffer(r, text)) {
        std::string copy(text);  // text lives in this string's buffer
        Dstrclr(key);
        return Dstrcat(key, copy.c_str());
    }
    Dstrclr(key);
    return Dstrcat(key, text);
}

char *Dstrncpy(int key, const char *text, int n)
{
    Dstrcpy(key, text);
    if (n < 0)
        n = 0;
    return Dstrcut(key, n, Dstrlen(key));
}

char *Dstrcut(int key, int start, int count)
{
    Dstr *r = DstrFind(key);
    if (!r)
        return NoBuf();
    int len = r->Len;
    if (start > len || count < 0)
        return r->Buf;
    if (start == -1) {
        start = len - count;
        if (start < 0)
            start = 0;
    } else if (start < 0) {
        return r->Buf;
    }
    if (static_cast<long long>(start) + count >= len)
        count = len - start > 0 ? len - start : 0;
    memmove(r->Buf + start, r->Buf + start + count, len - start - count);
    memset(r->Buf + len - count, 0, count);
    r->Len = TextEnd(r);
    return r->Buf;
}

char *Dstrins(int key, int position, const char *text)
{
    Dstr *r = DstrFind(key);
    if (!r)
        return NoBuf();
    if (!text)
        return r->Buf;
    std::string copy(text);
    if (position < 0)
        position = 0;
    if (r->Len < 1)
        return Dstrcpy(key, copy.c_str());
    if (position < r->Len) {
        Dstrcpy(SCRATCH_KEY, r->Buf + position);
        Dstrcut(key, position, r->Len);
        Dstrcat(key, copy.c_str());
        return Dstrcatd(key, SCRATCH_KEY);
    }
    return Dstrcat(key, copy.c_str());
}

char *Dstrfgets(int key, FILE *stream, const char *delimiters)
{
    char *buf = Dstrclr(key);
    if (!stream)
        return buf;
    while (!feof(stream)) {
        int c = fgetc(stream);
        if (c == EOF)
            break;  // end of file, or a read error that sets no end-of-file
        if (c != '\0' && delimiters && strchr(delimiters, c)) {
            ungetc(c, stream);
            break;
        }
        Dstrcatc(key, c);
    }
    return Dstrval(key);
}

int Dstrpeek(int key, int index)
{
    Dstr *r = DstrFind(key);
    if (!r)
        return 0;
    if (index < 0) {
        index += r->Len;
        if (index < 0)
            return 0;
    }
    if (index >= r->MaxLen)
        return 0;
    return static_cast<signed char>(r->Buf[index]);
}

int Dstrpoke(int key, int index, int c)
{
    Dstr *r = DstrFind(key);
    if (!r || index < 0 || index >= r->MaxLen)
        return 0;
    // The last byte stays the terminator.
    if (index == r->MaxLen - 1 && static_cast<char>(c) != '\0')
        return 0;
    r->Buf[index] = static_cast<char>(c);
    return static_cast<signed char>(c);
}

void DstrDump(void)
{
    printf("=====\n");
    if (!DstrADT.Minimum)
        return;
    for (void *n = DstrADT.Minimum(DstrRoot); n; n = DstrADT.Successor(n)) {
        const Dstr *d = static_cast<const Dstr *>(DstrADT.Data(n));
        printf("* D->Key = %d\n", d->Key);
        printf("*   D->Len = %d\n", d->Len);
        printf("*   D->MaxLen = %d\n", d->MaxLen);
    }
}
