// Wildcard matching and the case-insensitive orderings of names and patterns.
#include "core/match.h"

#include <cstring>
#include <strings.h>

namespace {

// The first two fields of a name-table element.
struct NameRecord {
    // Records from the containers are reached through this view: only the name and, for the map
    // orderings, the value are read.
    const char *name;
    const char *value;
};

// Folds only ASCII capitals, so the result does not depend on the locale.
int Lower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// Stops at the first differing byte, so when one text ends early its NUL mismatches and nothing
// past it is read, provided the other text has no NUL in those n bytes.
bool SameIgnoringCase(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// First occurrence of the n characters of seg (none of them NUL) in text,
// ignoring case.
const char *FindIgnoringCase(const char *text, const char *seg, size_t n)
{
    // Because seg holds no NUL, a candidate near the end of text fails at text's NUL before
    // reading beyond it.
    for (; *text; text++)
        if (SameIgnoringCase(text, seg, n))
            return text;
    return nullptr;
}

const NameRecord *Rec(const void *p)
{
    return static_cast<const NameRecord *>(p);
}

// A record without a value is ordered by its name instead.
const char *ValueOrName(const NameRecord *r)
{
    return r->value ? r->value : r->name;
}

// Absent arguments: an absent first one sorts after a present second one.
bool Absent(const void *a, const void *b, int *result)
{
    if (!a) {
        *result = b ? 1 : 0;
        return true;
    }
    if (!b) {
        *result = -1;
        return true;
    }
    return false;
}

}  // namespace

// Example: pattern "a*b*c" with text "AxBxC": the head "a" matches, "b" is found at "BxC", leaving
// "*c" against "xC", whose last character matches "c", so the result is 1.
int StarMatch(const char *p, const char *t)
{
    if (!p || !t)
        return 0;
    // Every step continues with shorter texts and never backtracks: a loop.
    for (;;) {
        if (*p == '\0')
            return *t == '\0';
        if (*p == '*') {
            // A final star takes whatever is left, a text that starts with a
            // star included.
            if (p[1] == '\0')
                return 1;
            // Star against star, for matching a pattern against a pattern.
            if (*t == '*') {
                p++;
                t++;
                continue;
            }
            const char *next = strchr(p + 1, '*');
            if (next) {
                // Adjacent stars ("**") give an empty segment and collapse into one.
                size_t seglen = next - (p + 1);
                if (seglen == 0) {
                    p++;
                    continue;
                }
                // Only the first occurrence of the segment is tried.
                const char *at = FindIgnoringCase(t, p + 1, seglen);
                if (!at)
                    return 0;
                p = next;
                t = at + seglen;
                continue;
            }
            // The last segment must close the text, so it is compared with the text's tail:
            // "*.html" against "index.HTML" compares ".html" with the last five characters.
            size_t rest = strlen(p + 1);
            size_t tlen = strlen(t);
            if (tlen < rest)
                return 0;
            return SameIgnoringCase(p + 1, t + tlen - rest, rest);
        }
        const char *star = strchr(p, '*');
        if (!star) {
            size_t plen = strlen(p);
            return SameIgnoringCase(p, t, plen);  // stops at the end of t
        }
        // The literal run before the next star must match the text's front exactly; the loop then
        // resumes at that star.
        size_t head = star - p;
        if (!SameIgnoringCase(p, t, head))
            return 0;
        p = star;
        t += head;
    }
}

// Example: "a*" against "a*b": at index 1 both hold a star, but only a's star is final, so a sorts
// after (1).
int Starstricmp(const char *a, const char *b)
{
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    for (size_t i = 0;; i++) {
        int ca = Lower(static_cast<unsigned char>(a[i]));
        int cb = Lower(static_cast<unsigned char>(b[i]));
        if (ca == '*') {
            if (cb != '*')
                return 1;
            if (a[i + 1] == '\0' && b[i + 1] != '\0')
                return 1;
        }
        if (cb == '*') {
            if (ca != '*')
                return -1;
            if (b[i + 1] == '\0' && a[i + 1] != '\0')
                return -1;
        }
        // A text that ends while the other continues sorts first, unless a star decided the order
        // above.
        if (ca && !cb)
            return 1;
        if (!ca && cb)
            return -1;
        if (!ca && !cb)
            return 0;
        // Bytes above 127 become negative here, so they sort before ASCII characters.
        if (ca != cb)
            return static_cast<signed char>(ca) - static_cast<signed char>(cb);
    }
}

int Stricmp(const void *a, const void *b)
{
    int r;
    if (Absent(a, b, &r))
        return r;
    return strcasecmp(Rec(a)->name, Rec(b)->name);
}

int StricmpMap(const void *a, const void *b)
{
    int r;
    if (Absent(a, b, &r))
        return r;
    return strcasecmp(ValueOrName(Rec(a)), ValueOrName(Rec(b)));
}

// Two records compare equal when the first one's name, as a pattern, matches the second's;
// otherwise the pattern ordering decides.
int CompStar2(const void *a, const void *b)
{
    int r;
    if (Absent(a, b, &r))
        return r;
    if (StarMatch(Rec(a)->name, Rec(b)->name))
        return 0;
    return Starstricmp(Rec(a)->name, Rec(b)->name);
}

int CompStar3(const void *a, const void *b)
{
    int r;
    if (Absent(a, b, &r))
        return r;
    r = Starstricmp(Rec(a)->name, Rec(b)->name);
    return r ? r : strcasecmp(Rec(a)->name, Rec(b)->name);
}

// The record's name is the pattern and the key the text, the reverse of CompStar4S.
int CompStar1S(const void *key, const void *record)
{
    int r;
    if (Absent(key, record, &r))
        return r;
    const char *k = static_cast<const char *>(key);
    if (StarMatch(Rec(record)->name, k))
        return 0;
    return Starstricmp(Rec(record)->name, k);
}

int CompStar4S(const void *key, const void *record)
{
    int r;
    if (Absent(key, record, &r))
        return r;
    const char *k = static_cast<const char *>(key);
    if (StarMatch(k, Rec(record)->name))
        return 0;
    r = Starstricmp(k, Rec(record)->name);
    return r ? r : strcasecmp(k, Rec(record)->name);
}

int CompNameUnique(const void *key, const void *record)
{
    int r;
    if (Absent(key, record, &r))
        return r;
    return strcasecmp(static_cast<const char *>(key), Rec(record)->name);
}

// Like StricmpMap, the record's value, when present, is what the key is compared with.
int CompNameNotUnique(const void *key, const void *record)
{
    int r;
    if (Absent(key, record, &r))
        return r;
    return strcasecmp(static_cast<const char *>(key), ValueOrName(Rec(record)));
}

// Visits every element from the minimum by successors, so the cost grows with the container's
// size; the first element in order that compare accepts wins.
void *CompAll(ADT *adt, void *root, const void *key, ADT_Compare compare)
{
    for (void *n = adt->Minimum(root); n; n = adt->Successor(n)) {
        void *data = adt->Data(n);
        if (compare(key, data) == 0)
            return data;
    }
    return nullptr;
}
