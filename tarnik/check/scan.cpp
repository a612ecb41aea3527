// Cutting the document into tags and running the checks of each tag.
#include <cctype>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/dstr.h"
#include "tarnik/check/document.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/prologue.h"
#include "tarnik/check/scan.h"
#include "tarnik/check/stack.h"
#include "tarnik/check/text.h"
#include "tarnik/rules/rules.h"

int Offset = 0;
// Where the last tag read to its '>' ended (just after the '>').
static long TagEnd = -1;
bool Caseless = false;
// Whether a rule asks for attributes given twice.
static bool DoubleAttributes = false;

static bool IsSpace(int c)
{
    return c != EOF && isspace(c);
}

// Longest text a working string keeps; the rest of a longer tag is read
// and dropped, so no count can overflow.
enum { MAX_WORKING_TEXT = 1 << 28 };

// Appends to a string that may grow long, doubling its room as it goes.
static void AppendChar(int key, int c)
{
    int len = Dstrlen(key);
    if (len >= MAX_WORKING_TEXT)
        return;
    if (len + 2 >= Dstrmaxlen(key))
        Dstrsize(key, 2 * Dstrmaxlen(key));
    Dstrcatc(key, c);
}

// Bytes that follow a UTF-8 lead byte, or -1 when c leads nothing.
static int Utf8Followers(int c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return 1;
    if (c >= 0xE0 && c <= 0xEF)
        return 2;
    if (c >= 0xF0 && c <= 0xF4)
        return 3;
    return -1;
}

// UTF-8 is text too: a byte order mark is passed over, and a well-formed
// sequence counts as one character.
int FileTypeText(FILE *file)
{
    DocMark start = DocTell(file);
    int text = 1;
    int c = DocGetc(file);
    if (c == 0xEF) {
        if (DocGetc(file) == 0xBB && DocGetc(file) == 0xBF) {
            c = DocGetc(file);
        } else {
            DocSeek(file, start);
            c = DocGetc(file);
        }
    }
    for (int i = 0; i < 16 && c != EOF; i++, c = DocGetc(file)) {
        if (isalnum(c) || isspace(c) || ispunct(c))
            continue;
        int more = Utf8Followers(c);
        while (more > 0) {
            int d = DocGetc(file);
            if (d == EOF || (d & 0xC0) != 0x80)
                break;
            more--;
        }
        if (more != 0) {
            text = 0;
            break;
        }
    }
    DocSeek(file, start);
    return text;
}

void ProcessPrint(int table, FILE *stream)
{
    for (void *n = Adt[table].Minimum(Root[table]); n; n = Adt[table].Successor(n))
        PrintMessage(stream, TagData(table, n), nullptr);
}

static bool HasTextRules(void)
{
    for (int table : {T_FOUND, T_BEFORE, T_WITHIN, T_INSIDE})
        if (TagFirst(table, TEXT_TAG))
            return true;
    return false;
}

// The longest a line may be without a line_length rule firing; -1: no
// such rule.
static long LineLimit(void)
{
    long limit = -1;
    for (void *n = Adt[T_LINE_LENGTH].Minimum(Root[T_LINE_LENGTH]); n;
         n = Adt[T_LINE_LENGTH].Successor(n)) {
        long v = std::max(0L, atol(TagData(T_LINE_LENGTH, n)->Name));
        if (limit < 0 || v < limit)
            limit = v;
    }
    return limit;
}

static void ReportLongLines(FILE *file)
{
    long line, length;
    while (DocLongLine(&line, &length)) {
        LineOverride = line - DataStartLine;
        for (void *n = Adt[T_LINE_LENGTH].Minimum(Root[T_LINE_LENGTH]); n;
             n = Adt[T_LINE_LENGTH].Successor(n)) {
            TagEntry *rule = TagData(T_LINE_LENGTH, n);
            if (length > atol(rule->Name))
                PrintMessage(stdout, rule, file);
        }
        LineOverride = 0;
    }
}

void ProcessHTML(FILE *file, int kind)
{
    if (kind == 0 || (kind == -1 && !FileTypeText(file))) {
        ProcessPrint(T_PRINT_NOT_HTML, stdout);
        return;
    }
    bool textRules = HasTextRules();
    long limit = LineLimit();
    if (limit >= 0)
        DocWatchLines(limit);
    Caseless = OptionOn("CASELESS");
    DoubleAttributes = TagLookup(T_TAG_ERROR, "double_attribute") != nullptr;
    TagCache(true);
    bool inText = false;
    int c;
    while ((c = DocGetc(file)) != EOF) {
        if (c == '<') {
            inText = false;
            ProcessTag(file);
        } else {
            if (!inText && !IsSpace(c)) {
                inText = true;
                if (textRules)
                    CheckText(file);
            }
            if (c == '>') {
                TagStartLine = 1 + DocLines() - DataStartLine;
                OwnOpenLine = 0;
                OtherOpen = nullptr;
                if (DocTell(file).pos - 1 == TagEnd)
                    PrintTagError("double_>", file);
                PrintTagError("bad_>", file);
            }
        }
        if (limit >= 0)
            ReportLongLines(file);
    }
    if (limit >= 0) {
        DocWatchEnd();
        ReportLongLines(file);
    }
    TagCache(false);
    CheckMust();
}

// The last failed attempt of each end text: where it began and the stretches
// in which it stood inside a partial match (the matched count climbs by one
// per character there; everywhere else it stood at the start of the end
// text). A later attempt that reaches the same count at the same place fails
// the same way, so unclosed constructs do not make the rest of the document
// be read again for every later tag of their kind.
struct Partial {
    uint32_t at;   // offset from the start of the failed attempt
    uint32_t len;  // characters matched at its end
};
struct FailedRun {
    long start = -1;
    std::vector<Partial> partial;
};
static std::map<std::string, FailedRun> FailedEnds;
enum { MAX_PARTIAL = 1 << 23 };

static std::string EndKey(const char *end)
{
    std::string key = end;
    for (char &ch : key)
        ch = (char)tolower((unsigned char)ch);
    return key;
}

// The matched count of the failed run just before the character at pos.
static size_t FailedState(const FailedRun &run, std::vector<Partial>::const_iterator &at,
                          long pos)
{
    long off = pos - run.start;
    while (at != run.partial.end() && (long)at->at + (long)at->len < off)
        ++at;
    if (at == run.partial.end() || off <= (long)at->at)
        return 0;
    return (size_t)(off - (long)at->at);
}

enum { SURROUND_FAILED, SURROUND_DONE };

// The remaining text while it is read, a character at a time; it goes to
// numbered string 6 when the attempt ends. NUL bytes are left out.
static std::string Rest;

static void KeepRest(int c)
{
    if (c != '\0' && Rest.size() < MAX_WORKING_TEXT)
        Rest.push_back(IsSpace(c) ? ' ' : (char)c);
}

// One attempt to read the remaining text up to the rule's end text.
static int SurroundRead(FILE *file, TagEntry *rule, bool star)
{
    DocMark begin = DocTell(file);
    const char *end = rule->Value;
    size_t len = strlen(end), k = 0;
    std::string key = EndKey(end);
    Rest.clear();

    const FailedRun *known = nullptr;
    std::vector<Partial>::const_iterator at;
    if (!star) {
        auto it = FailedEnds.find(key);
        if (it != FailedEnds.end() && it->second.start >= 0 && it->second.start <= begin.pos) {
            known = &it->second;
            long off = begin.pos - known->start;
            at = std::partition_point(known->partial.begin(), known->partial.end(),
                                      [off](const Partial &p) { return (long)p.at + (long)p.len < off; });
        }
    }
    std::vector<Partial> partial;
    bool track = !star && !known;
    long pos = begin.pos;
    for (;;) {
        if (known && FailedState(*known, at, pos) == k) {
            DocSeek(file, begin);
            PrintMessage(stdout, rule, file);
            return SURROUND_FAILED;
        }
        int c = DocGetc(file);
        if (c == EOF) {
            DocSeek(file, begin);
            if (track) {
                FailedRun &run = FailedEnds[key];
                run.start = begin.pos;
                run.partial = std::move(partial);
            }
            PrintMessage(stdout, rule, file);
            return SURROUND_FAILED;
        }
        pos++;
        bool advance = tolower(c) == tolower((unsigned char)end[k]);
        if (star && c == '<' && !(advance && k + 1 == len)) {
            DocUngetc(c, file);
            PrintTagError("missing_>", file);
            return SURROUND_DONE;
        }
        KeepRest(c);
        if (!advance) {
            k = 0;
            continue;
        }
        if (++k == len)
            return SURROUND_DONE;
        if (track) {
            long off = pos - begin.pos;
            if (k == 1) {
                if (partial.size() >= MAX_PARTIAL || off > (long)UINT32_MAX)
                    track = false;
                else
                    partial.push_back(Partial{(uint32_t)(off - 1), 1});
            } else {
                partial.back().len = (uint32_t)k;
            }
        }
    }
}

enum { SURROUND_AGAIN = 2 };

// The default end ">" with quoted attribute values read whole: a quote right
// after "=" opens a value that runs to the same quote, "<" and ">" inside it
// included. A value holding "<" or ">" that looks unclosed (the file ends in
// it, its closing quote is followed by neither a blank, ">" nor "/", or it is
// longer than a tag's pattern text) is a missing quote after all: the tag
// is then read again to its first ">".
static int QuotedRead(FILE *file, TagEntry *rule)
{
    DocMark begin = DocTell(file);
    Rest.clear();
    int quote = 0;
    bool afterEq = false, marked = false;
    long valueLen = 0;
    for (;;) {
        int c = DocGetc(file);
        if (c == EOF) {
            DocSeek(file, begin);
            if (quote && marked)
                return SURROUND_AGAIN;
            PrintMessage(stdout, rule, file);
            return SURROUND_FAILED;
        }
        if (c == '<' && !quote) {
            DocUngetc(c, file);
            PrintTagError("missing_>", file);
            return SURROUND_DONE;
        }
        KeepRest(c);
        if (quote) {
            if (c == quote) {
                int d = DocGetc(file);
                DocUngetc(d, file);
                bool ends = d == EOF || IsSpace(d) || d == '>' || d == '/';
                if (marked && (!ends || valueLen > MAX_PATTERN_TEXT)) {
                    DocSeek(file, begin);
                    return SURROUND_AGAIN;
                }
                quote = 0;
                afterEq = false;
            } else {
                marked = marked || c == '<' || c == '>';
                valueLen++;
            }
            continue;
        }
        if (c == '>')
            return SURROUND_DONE;
        if (c == '=') {
            afterEq = true;
        } else if (afterEq && (c == '"' || c == '\'')) {
            quote = c;
            marked = false;
            valueLen = 0;
        } else if (!IsSpace(c)) {
            afterEq = false;
        }
    }
}

static int SurroundAttempt(FILE *file, TagEntry *rule, bool star)
{
    int r = SurroundRead(file, rule, star);
    TextSet(TAG_REST_KEY, Rest.c_str());
    return r;
}

static int QuotedAttempt(FILE *file, TagEntry *rule)
{
    int r = QuotedRead(file, rule);
    TextSet(TAG_REST_KEY, Rest.c_str());
    return r;
}

int CheckSurroundTag(FILE *file)
{
    std::string name = Dstrval(TAG_NAME_KEY);
    TagEntry *own = TagLookup(T_SURROUND_TAG, name.c_str());
    TagEntry *star = TagLookup(T_SURROUND_TAG, "*");
    TagEntry *attempts[2] = {own ? own : star, own ? star : nullptr};
    for (TagEntry *rule : attempts) {
        if (!rule || !rule->Value)
            break;
        bool isStar = rule == star;
        int done = isStar && strcmp(rule->Value, ">") == 0 ? QuotedAttempt(file, rule)
                                                            : SURROUND_AGAIN;
        if (done == SURROUND_AGAIN)
            done = SurroundAttempt(file, rule, isStar);
        if (done == SURROUND_DONE) {
            int n = Dstrlen(TAG_REST_KEY);
            if (n > 0 && Dstrval(TAG_REST_KEY)[n - 1] == '>')
                TagEnd = DocTell(file).pos;
            return 1;
        }
    }
    return 0;
}

int CheckIgnoreTag(FILE *file)
{
    return CheckTagType(T_IGNORE_TAG, file, 0);
}

int CheckTagType(int table, FILE *file, int skip)
{
    return AdtFind(table, file, skip, nullptr) != nullptr;
}

static TagEntry *SeenRecord(const char *bare)
{
    TagEntry *rec = TagLookup(T_SEEN, bare);
    if (!rec) {
        rec = TagAlloc(bare, nullptr, nullptr, 0);
        if (!rec)
            return nullptr;
        Root[T_SEEN] = Adt[T_SEEN].Insert(Root[T_SEEN], rec, TagCompi);
    }
    return rec;
}

// Reads the name after "<" into numbered string 5; returns false when the
// tag ended there.
static bool ReadName(FILE *file)
{
    int c = DocGetc(file);
    Offset = 0;
    if (c == '/') {
        Offset = 1;
        c = DocGetc(file);
    }
    DocUngetc(c, file);
    TextSet(TAG_NAME_KEY, Offset ? "/" : "");
    if (c == '<' || IsSpace(c)) {
        TextSet(TAG_TEXT_KEY, Dstrval(TAG_NAME_KEY));
        PrintTagError("bad_<", file);
        return false;
    }
    if (c == '>') {
        DocGetc(file);
        TextSet(TAG_TEXT_KEY, Dstrval(TAG_NAME_KEY));
        Dstrcat(TAG_TEXT_KEY, ">");
        PrintTagError("bad_tag", file);
        return false;
    }
    bool word = c != EOF && isalpha(c);
    for (;;) {
        c = DocGetc(file);
        if (c == EOF)
            break;
        if (IsSpace(c) || c == '<' || c == '>' || (!word && isalnum(c))) {
            DocUngetc(c, file);
            break;
        }
        // "/>" ends a self-closed element's tag, not its name (<br/>)
        if (c == '/' && word) {
            DocMark slash = DocTell(file);
            slash.pos--;
            int d = DocGetc(file);
            if (d == '>') {
                DocSeek(file, slash);
                break;
            }
            DocUngetc(d, file);
        }
        AppendChar(TAG_NAME_KEY, c);
    }
    if (Dstrlen(TAG_NAME_KEY) <= Offset) {
        TextSet(TAG_TEXT_KEY, Dstrval(TAG_NAME_KEY));
        PrintTagError("bad_<", file);
        return false;
    }
    return true;
}

// A self-closed element ("<a id=x/>") of an XHTML document is closed
// by its own tag.
static bool SelfClosed(void)
{
    int n = Dstrlen(TAG_REST_KEY);
    const char *rest = Dstrval(TAG_REST_KEY);
    return DocXHTML && !Offset && n >= 2 && rest[n - 2] == '/' && rest[n - 1] == '>';
}

void ProcessTag(FILE *file)
{
    for (;;) {
        int c = DocGetc(file);
        if (c == EOF)
            return;
        DocUngetc(c, file);
        TagStartLine = 1 + DocLines() - DataStartLine;
        OwnOpenLine = 0;
        OtherOpen = nullptr;
        if (!ReadName(file))
            return;
        int next = DocGetc(file);
        DocUngetc(next, file);

        TextSet(TAG_TEXT_KEY, Dstrval(TAG_NAME_KEY));
        if (!CheckSurroundTag(file))
            return;
        Dstrcatd(TAG_TEXT_KEY, TAG_REST_KEY);
        if (CheckIgnoreTag(file))
            return;

        std::string name = Dstrval(TAG_NAME_KEY);
        const char *bare = name.c_str() + Offset;
        TagEntry *rec = SeenRecord(bare);
        if (!rec)
            return;
        // the element this end tag closes, or the one of the same name
        // this start tag opens inside
        OwnOpenLine = OpenNewestLine(rec);
        if (Offset)
            rec->SeenClose++;
        else
            rec->SeenOpen++;
        rec->Stack = rec->SeenOpen - rec->SeenClose;

        bool never = false;
        for (void *n = TagFirst(T_NEVER, name.c_str()); n; n = TagNext(n, T_NEVER, name.c_str())) {
            PrintMessage(stdout, TagData(T_NEVER, n), file);
            never = true;
        }
        if (never || TagLookup(T_NEVER_CLOSE, bare))
            rec->Stack = 0;

        if (rec->Stack < 0) {
            PrintTagError("bad_/", file);
            rec->Stack = 0;
            rec->SeenClose--;
        }
        CheckTagType(T_FOUND, file, 0);
        if (CheckTagType(T_OPTIONAL_NOT, file, Offset))
            rec->Stack = 0;
        if (!Offset && rec->SeenOpen > 1)
            CheckTagType(T_ONCE, file, 0);
        CheckBefore(file);
        CheckWithin(file);
        CheckInside(file);
        CheckMisnested(file, rec);
        CheckField(file);
        if (DoubleAttributes)
            CheckDoubleAttribute(file);
        if (Dstrlen(TAG_TEXT_KEY) > MAX_PATTERN_TEXT)
            PrintTagError("too_long", file);
        else
            CheckERE(file);
        CheckIgnoreWithin(file);
        if (!Offset && rec->Stack > 1) {
            TagEntry *rule = TagLookup(T_NESTED, bare);
            if (!rule) {
                rule = TagLookup(T_NESTED, "*");
                rec->Stack = 1;
                rec->SeenClose = rec->SeenOpen - 1;
            }
            PrintMessage(stdout, rule, file);
        }
        if (!Offset)
            OpenPush(rec, TagStartLine);
        OpenSync(rec, !Offset);
        if (rec->Stack > 0 && SelfClosed()) {
            rec->SeenClose++;
            rec->Stack--;
            OpenSync(rec, false);
        }
        if (next != '<')
            return;
    }
}

// Text between tags, seen at its first character other than white space:
// the rules of the pseudo tag ".text" apply to it.
void CheckText(FILE *file)
{
    TextSet(TAG_NAME_KEY, TEXT_TAG);
    TextSet(TAG_TEXT_KEY, TEXT_TAG);
    Offset = 0;
    TagStartLine = 1 + DocLines() - DataStartLine;
    OwnOpenLine = 0;
    OtherOpen = nullptr;
    CheckTagType(T_FOUND, file, 0);
    CheckBefore(file);
    CheckWithin(file);
    CheckInside(file);
}

void ScanReset(void)
{
    FailedEnds.clear();
    TagEnd = -1;
    OpenReset();
    DocXHTML = 0;
    Caseless = false;
    CheckReset();
}
