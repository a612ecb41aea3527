// The rule checks of one tag and the end-of-document checks.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "core/dstr.h"
#include "tarnik/check/document.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/scan.h"
#include "tarnik/check/stack.h"
#include "tarnik/check/text.h"
#include "tarnik/ere/ere.h"
#include "tarnik/rules/rules.h"

static std::string TagName(void)
{
    return Dstrval(TAG_NAME_KEY);
}

// Each rule's Value names another tag, with a leading '/' meaning its end tag; the rule is
// reported once that tag (or its end) has been counted in T_SEEN. For example, a rule on "title"
// with "/head" reports a title that comes after a </head>. When self is given, a rule naming that
// same tag, compared without case, is passed over.
static void CheckBeforeRules(FILE *file, const char *name, const char *self)
{
    for (void *n = TagFirst(T_BEFORE, name); n; n = TagNext(n, T_BEFORE, name)) {
        TagEntry *rule = TagData(T_BEFORE, n);
        const char *other = rule->Value;
        if (self && strcasecmp(self, other) == 0)
            continue;
        bool closing = other[0] == '/';
        TagEntry *rec = TagLookup(T_SEEN, other + (closing ? 1 : 0));
        if (rec && (closing ? rec->SeenClose : rec->SeenOpen) != 0)
            PrintMessage(stdout, rule, file);
    }
}

// Rules named "*" apply to every tag but the other tag itself (not to
// text), after the tag's own.
void CheckBefore(FILE *file)
{
    std::string name = TagName();
    CheckBeforeRules(file, name.c_str(), nullptr);
    if (name != "*" && name != TEXT_TAG)
        CheckBeforeRules(file, "*", name.c_str());
}

// A tag counts as open while more of its start tags than end tags have been seen.
static bool IsOpen(const char *name)
{
    TagEntry *outer = TagLookup(T_SEEN, name);
    return outer && outer->SeenOpen > outer->SeenClose;
}

// Runs only when Offset is zero; CheckMisnested treats a nonzero Offset as an end tag. The rule is
// reported when none of the names in its Value is open at this point.
void CheckWithin(FILE *file)
{
    if (Offset)
        return;
    std::string name = TagName();
    for (void *n = TagFirst(T_WITHIN, name.c_str()); n; n = TagNext(n, T_WITHIN, name.c_str())) {
        TagEntry *rule = TagData(T_WITHIN, n);
        if (!AnyAlternative(rule->Value, IsOpen))
            PrintMessage(stdout, rule, file);
    }
}

// OpenInnermost fills OtherOpen and OtherOpenLine for the message; they are cleared after the loop
// so they do not outlast this check.
void CheckInside(FILE *file)
{
    if (Offset)
        return;
    std::string name = TagName();
    for (void *n = TagFirst(T_INSIDE, name.c_str()); n; n = TagNext(n, T_INSIDE, name.c_str())) {
        TagEntry *rule = TagData(T_INSIDE, n);
        if (OpenInnermost(rule->Value, &OtherOpen, &OtherOpenLine))
            PrintMessage(stdout, rule, file);
    }
    OtherOpen = nullptr;
}

void CheckMisnested(FILE *file, TagEntry *rec)
{
    // only an end tag that closes an element of its name (OwnOpenLine)
    if (!Offset || OwnOpenLine == 0)
        return;
    // A rule for the tag's own name wins; otherwise the "*" rule, if any, applies.
    TagEntry *rule = TagLookup(T_MISNESTED, rec->Name);
    if (!rule)
        rule = TagLookup(T_MISNESTED, "*");
    if (rule && OpenAbove(rec, &OtherOpen, &OtherOpenLine))
        PrintMessage(stdout, rule, file);
    OtherOpen = nullptr;
}

// Blanks the inside of double-quoted parts, keeping the quotes.
static void BlankQuoted(char *t, int n)
{
    // Keeps attribute names from being found inside values: `alt="href x" src` becomes `alt="
    // " src`. A \" inside quotes is blanked as two spaces and does not end the quoted part;
    // outside quotes it does not start one.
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

// Walks the text one token at a time: runs of space are skipped, alphanumeric runs are skipped
// whole, and any other character moves one step. A match must start a token and be followed by a
// non-alphanumeric character, compared without case, so " HREF=x" has "href" but " HREFS=x" does
// not.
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
    // The tag's remaining text is copied into FIELD_KEY before blanking, so TAG_REST_KEY keeps its
    // quoted values for the other checks.
    TextSet(FIELD_KEY, Dstrval(TAG_REST_KEY));
    int len = Dstrlen(FIELD_KEY);
    BlankQuoted(Dstrval(FIELD_KEY), len);
    const char *text = Dstrval(FIELD_KEY);
    for (; n; n = TagNext(n, T_FIELD, name.c_str())) {
        TagEntry *rule = TagData(T_FIELD, n);
        // with alternatives (HREF|NAME): present when any of them is
        bool present = AnyAlternative(rule->Value, [text, len](const char *attr) {
            return HasAttribute(text, (size_t)len, attr);
        });
        // A nonzero Level reports an attribute that is present; Level zero reports one that is
        // missing.
        if (rule->Level != 0 ? present : !present)
            PrintMessage(stdout, rule, file);
    }
}

// The attribute names of a start tag's remaining text, in lower case;
// quoted values are passed over whole.
static void AttributeNames(const char *t, std::vector<std::string> &names)
{
    // Traced on `A=1 href='x y' a`: "a" is taken and its unquoted value runs to the space, "href"
    // is taken and its value is skipped up to the closing quote, then "a" again. An unclosed quote
    // ends the scan.
    names.clear();
    size_t i = 0, n = strlen(t);
    while (i < n) {
        unsigned char c = (unsigned char)t[i];
        if (isspace(c) || c == '/' || c == '>') {
            i++;
            continue;
        }
        if (c == '"' || c == '\'') {  // a stray quoted text
            const char *close = strchr(t + i + 1, c);
            i = close ? (size_t)(close - t) + 1 : n;
            continue;
        }
        size_t b = i;
        while (i < n && !isspace((unsigned char)t[i]) && t[i] != '=' && t[i] != '>' && t[i] != '/')
            i++;
        if (i == b) {  // a stray '='
            i++;
            continue;
        }
        std::string name(t + b, i - b);
        for (char &ch : name)
            ch = (char)tolower((unsigned char)ch);
        names.push_back(name);
        size_t j = i;
        while (j < n && isspace((unsigned char)t[j]))
            j++;
        if (j >= n || t[j] != '=')
            continue;
        j++;
        while (j < n && isspace((unsigned char)t[j]))
            j++;
        if (j < n && (t[j] == '"' || t[j] == '\'')) {
            const char *close = strchr(t + j + 1, t[j]);
            i = close ? (size_t)(close - t) + 1 : n;
        } else {
            while (j < n && !isspace((unsigned char)t[j]) && t[j] != '>')
                j++;
            i = j;
        }
    }
}

void CheckDoubleAttribute(FILE *file)
{
    // Runs only for start tags whose name begins with a letter. The vector is static, so its
    // storage is reused from tag to tag.
    if (Offset || !isalpha((unsigned char)Dstrval(TAG_NAME_KEY)[0]))
        return;
    static std::vector<std::string> names;
    AttributeNames(Dstrval(TAG_REST_KEY), names);
    if (names.size() < 2)
        return;
    // Sorting puts equal names next to each other: "a", "href", "a" becomes "a", "a", "href", and
    // adjacent_find then reports the pair.
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
        PrintTagError("double_attribute", file);
}

// A pattern that ran out of steps on a tag (back-references can cost time
// exponential in the tag) is reported once and dropped, so that one rule
// cannot hold up the whole document.
static bool PatternMatches(TagEntry *rule, ERE *&ere, const char *text, int len, FILE *file)
{
    // Whichever pattern gave up, it is NameEre that is discarded, and that drops the whole rule,
    // because CheckERE skips rules without one. The message names the pattern that ran out.
    bool r = ERECMatchLength(ere, text, len);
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
    static std::string lowered;
    const char *text = Dstrval(TAG_TEXT_KEY);
    int len = Dstrlen(TAG_TEXT_KEY);
    // The lowered copy has the same length as the original, so len still holds. It is static, so
    // its storage is reused.
    if (Caseless) {
        lowered.assign(text, (size_t)len);
        for (char &ch : lowered)
            ch = (char)tolower((unsigned char)ch);
        text = lowered.c_str();
    }
    for (void *n = Adt[T_ERE].Minimum(Root[T_ERE]); n; n = Adt[T_ERE].Successor(n)) {
        TagEntry *rule = TagData(T_ERE, n);
        if (!rule->NameEre)
            continue;
        if (!PatternMatches(rule, rule->NameEre, text, len, file))
            continue;
        // A Value starting with '*' means the rule has no exception pattern. Otherwise, a match of
        // ValueEre excuses the tag. If that match gave up, NameEre is now null and the rule is
        // skipped rather than reported.
        bool noException = rule->Value && rule->Value[0] == '*';
        if (!noException && (PatternMatches(rule, rule->ValueEre, text, len, file) || !rule->NameEre))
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
    bool nocase = rule->Level == LEVEL_NOCASE;
    // The prefix keeps caseless and exact searches for the same end text from sharing a recorded
    // position.
    std::string key = std::string(nocase ? "i" : "c") + end;
    DocMark begin = DocTell(file);
    auto known = MissingEnds.find(key);
    // A search from an earlier position already failed, so the scan is skipped.
    if (known != MissingEnds.end() && begin.pos >= known->second) {
        PrintMessage(stdout, rule, file);
        return;
    }
    DocMark lt = begin;
    // Traced with end "/pre" and nocase: "</PRE>" sets k to 0 at '<', matches four characters, and
    // the '>' after them completes the find.
    int k = -1;  // characters of the end matched; -1 waiting for "<"
    for (;;) {
        int c = DocGetc(file);
        if (c == EOF)
            break;
        if (c == '<') {
            lt = DocTell(file);
            // DocTell is one past the '<' just read; the mark is moved back onto it.
            lt.pos--;
            k = 0;
            continue;
        }
        if (k < 0)
            continue;
        if (nocase ? tolower(c) != tolower((unsigned char)end[k]) : c != end[k]) {
            k = -1;
            continue;
        }
        if (end[++k])
            continue;
        int d = DocGetc(file);
        // The match must be followed by a space, '<' or '>', so "/pres" does not count as "/pre".
        // End of input right after the match does not count either.
        if (d != EOF && (isspace(d) || d == '<' || d == '>')) {
            // The rule is reported with reading placed at the '<' of the end found.
            DocSeek(file, lt);
            PrintMessage(stdout, rule, file);
            return;
        }
        // The character is put back so that a '<' here can start a new match.
        DocUngetc(d, file);
        k = -1;
    }
    // Reading goes back to where the search began, and that position is recorded as having no end
    // after it.
    DocSeek(file, begin);
    MissingEnds[key] = begin.pos;
    PrintMessage(stdout, rule, file);
}

void CheckMust(void)
{
    for (void *n = Adt[T_MUST].Minimum(Root[T_MUST]); n; n = Adt[T_MUST].Successor(n)) {
        TagEntry *rule = TagData(T_MUST, n);
        TagEntry *rec = TagLookup(T_SEEN, rule->Name);
        // Reported without a file position, since these run after the document has been read.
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
        // These are set as they would be for a tag, so the message describes this element.
        // OwnOpenLine is the line of its oldest open start tag.
        TextSet(TAG_NAME_KEY, rec->Name);
        Offset = 0;
        OwnOpenLine = OpenOldestLine(rec);
        OtherOpen = nullptr;
        TagEntry *rule = TagLookup(T_OPTIONAL_NOT, rec->Name);
        // The rule is chosen in this order: a T_OPTIONAL_NOT rule with a Value, then a
        // T_NEVER_CLOSE rule with a Value, then a T_MATCH rule for the name, then the "*" T_MATCH
        // rule.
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
    // The positions recorded in MissingEnds belong to one document, so they are cleared before
    // another document is checked.
    MissingEnds.clear();
}
