// The rule checks of one tag and the end-of-document checks.
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "tarnik/check/document.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/scan.h"
#include "tarnik/check/text.h"
#include "tarnik/ere/ere.h"
#include "tarnik/rules/rules.h"

static std::string TagName(void)
{
    return Dstrval(TAG_NAME_KEY);
}

void CheckBefore(FILE *file)
{
    std::string name = TagName();
    for (void *n = TagFirst(T_BEFORE, name.c_str()); n; n = TagNext(n, T_BEFORE, name.c_str())) {
        TagEntry *rule = TagData(T_BEFORE, n);
        const char *other = rule->Value;
        bool closing = other[0] == '/';
        TagEntry *rec = TagLookup(T_SEEN, other + (closing ? 1 : 0));
        if (rec && (closing ? rec->SeenClose : rec->SeenOpen) != 0)
            PrintMessage(stdout, rule, file);
    }
}

void CheckWithin(FILE *file)
{
    if (Offset)
        return;
    std::string name = TagName();
    for (void *n = TagFirst(T_WITHIN, name.c_str()); n; n = TagNext(n, T_WITHIN, name.c_str())) {
        TagEntry *rule = TagData(T_WITHIN, n);
        TagEntry *outer = TagLookup(T_SEEN, rule->Value);
        if (!outer || outer->SeenOpen <= outer->SeenClose)
            PrintMessage(stdout, rule, file);
    }
}

// Blanks the inside of double-quoted parts, keeping the quotes.
static void BlankQuoted(char *t, int n)
{
    bool quoted = false;
    for (int i = 0; i < n; i++) {
        if (!quoted) {
            if (t[i] == '"' && (i == 0 || t[i - 1] != '\\'))
                quoted = true;
        } else if (t[i] == '\\' && i + 1 < n && t[i + 1] == '"') {
            t[i] = ' ';
            t[++i] = ' ';
        } else if (t[i] == '"') {
            quoted = false;
        } else {
            t[i] = ' ';
        }
    }
}

static bool HasAttribute(const char *t, size_t n, const char *attr)
{
    size_t len = strlen(attr);
    size_t i = 0;
    // The attribute must leave at least one character after it.
    while (i + len < n) {
        unsigned char c = (unsigned char)t[i];
        if (isspace(c)) {
            while (i < n && isspace((unsigned char)t[i]))
                i++;
            continue;
        }
        if (strncasecmp(t + i, attr, len) == 0 && !isalnum((unsigned char)t[i + len]))
            return true;
        if (isalnum(c)) {
            while (i < n && isalnum((unsigned char)t[i]))
                i++;
        } else {
            i++;
        }
    }
    return false;
}

void CheckField(FILE *file)
{
    std::string name = TagName();
    void *n = TagFirst(T_FIELD, name.c_str());
    if (!n)
        return;
    TextSet(FIELD_KEY, Dstrval(TAG_REST_KEY));
    int len = Dstrlen(FIELD_KEY);
    BlankQuoted(Dstrval(FIELD_KEY), len);
    for (; n; n = TagNext(n, T_FIELD, name.c_str())) {
        TagEntry *rule = TagData(T_FIELD, n);
        bool present = HasAttribute(Dstrval(FIELD_KEY), (size_t)len, rule->Value);
        if (rule->Level != 0 ? present : !present)
            PrintMessage(stdout, rule, file);
    }
}

// A pattern that ran out of steps on a tag (back-references can cost time
// exponential in the tag) is reported once and dropped, so that one rule
// cannot hold up the whole document.
static bool PatternMatches(TagEntry *rule, ERE *&ere, const char *text, FILE *file)
{
    bool r = ERECMatch(ere, text);
    if (ere_gave_up()) {
        fprintf(stderr, "Tarnik: ERE needs too much work on line %ld, rule dropped: %s\n",
                LineNumber(file), ere == rule->NameEre ? rule->Name : rule->Value);
        ere_discard(rule->NameEre);
        rule->NameEre = nullptr;
        return false;
    }
    return r;
}

void CheckERE(FILE *file)
{
    for (void *n = Adt[T_ERE].Minimum(Root[T_ERE]); n; n = Adt[T_ERE].Successor(n)) {
        TagEntry *rule = TagData(T_ERE, n);
        if (!rule->NameEre)
            continue;
        const char *text = Dstrval(TAG_TEXT_KEY);
        if (!PatternMatches(rule, rule->NameEre, text, file))
            continue;
        bool noException = rule->Value && rule->Value[0] == '*';
        if (!noException && (PatternMatches(rule, rule->ValueEre, text, file) || !rule->NameEre))
            continue;
        PrintMessage(stdout, rule, file);
    }
}

// End tags known to be missing from a position on: a search that found no
// end from there finds none from any later position either, because every
// "<" restarts it.
static std::map<std::string, long> MissingEnds;

void CheckIgnoreWithin(FILE *file)
{
    TagEntry *rule = TagLookup(T_IGNORE_WITHIN, Dstrval(TAG_NAME_KEY));
    if (!rule)
        return;
    const char *end = rule->Value;
    DocMark begin = DocTell(file);
    auto known = MissingEnds.find(end);
    if (known != MissingEnds.end() && begin.pos >= known->second) {
        PrintMessage(stdout, rule, file);
        return;
    }
    DocMark lt = begin;
    int k = -1;  // characters of the end matched; -1 waiting for "<"
    for (;;) {
        int c = DocGetc(file);
        if (c == EOF)
            break;
        if (c == '<') {
            lt = DocTell(file);
            lt.pos--;
            k = 0;
            continue;
        }
        if (k < 0)
            continue;
        if (c != end[k]) {
            k = -1;
            continue;
        }
        if (end[++k])
            continue;
        int d = DocGetc(file);
        if (d != EOF && (isspace(d) || d == '<' || d == '>')) {
            DocSeek(file, lt);
            PrintMessage(stdout, rule, file);
            return;
        }
        DocUngetc(d, file);
        k = -1;
    }
    DocSeek(file, begin);
    MissingEnds[end] = begin.pos;
    PrintMessage(stdout, rule, file);
}

void CheckMust(void)
{
    for (void *n = Adt[T_MUST].Minimum(Root[T_MUST]); n; n = Adt[T_MUST].Successor(n)) {
        TagEntry *rule = TagData(T_MUST, n);
        TagEntry *rec = TagLookup(T_SEEN, rule->Name);
        if (!rec || rec->SeenOpen == 0)
            PrintMessage(stdout, rule, nullptr);
    }
}

void CheckMatch(void)
{
    TagEntry *fallback = TagLookup(T_MATCH, "*");
    for (void *n = Adt[T_SEEN].Minimum(Root[T_SEEN]); n; n = Adt[T_SEEN].Successor(n)) {
        TagEntry *rec = TagData(T_SEEN, n);
        if (rec->SeenOpen == rec->SeenClose)
            continue;
        TextSet(TAG_NAME_KEY, rec->Name);
        Offset = 0;
        TagEntry *rule = TagLookup(T_OPTIONAL_NOT, rec->Name);
        if (!rule || !rule->Value) {
            rule = TagLookup(T_NEVER_CLOSE, rec->Name);
            if (!rule || !rule->Value) {
                rule = TagLookup(T_MATCH, rec->Name);
                if (!rule)
                    rule = fallback;
            }
        }
        PrintMessage(stdout, rule, nullptr);
    }
}

void CheckReset(void)
{
    MissingEnds.clear();
}
