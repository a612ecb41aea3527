// Cutting the document into tags and running the checks of each tag.
#include <cctype>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/dstr.h"
#include "tarnik/check/document.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/scan.h"
#include "tarnik/check/text.h"
#include "tarnik/rules/rules.h"

int Offset = 0;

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

int FileTypeText(FILE *file)
{
    DocMark start = DocTell(file);
    int text = 1;
    for (int i = 0; i < 16; i++) {
        int c = DocGetc(file);
        if (c == EOF)
            break;
        if (!isalnum(c) && !isspace(c) && !ispunct(c)) {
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

void ProcessHTML(FILE *file, int kind)
{
    if (kind == 0 || (kind == -1 && !FileTypeText(file))) {
        ProcessPrint(T_PRINT_NOT_HTML, stdout);
        return;
    }
    int c;
    while ((c = DocGetc(file)) != EOF) {
        if (c == '<')
            ProcessTag(file);
        else if (c == '>')
            PrintTagError("bad_>", file);
    }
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

// One attempt to read the remaining text up to the rule's end text.
static int SurroundAttempt(FILE *file, TagEntry *rule, bool star)
{
    DocMark begin = DocTell(file);
    const char *end = rule->Value;
    size_t len = strlen(end), k = 0;
    std::string key = EndKey(end);
    TextClear(TAG_REST_KEY);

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
        AppendChar(TAG_REST_KEY, IsSpace(c) ? ' ' : c);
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
        if (SurroundAttempt(file, rule, isStar) == SURROUND_DONE)
            return 1;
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
        AppendChar(TAG_NAME_KEY, c);
    }
    if (Dstrlen(TAG_NAME_KEY) <= Offset) {
        TextSet(TAG_TEXT_KEY, Dstrval(TAG_NAME_KEY));
        PrintTagError("bad_<", file);
        return false;
    }
    return true;
}

void ProcessTag(FILE *file)
{
    for (;;) {
        int c = DocGetc(file);
        if (c == EOF)
            return;
        DocUngetc(c, file);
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
        CheckField(file);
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
        if (next != '<')
            return;
    }
}

void ScanReset(void)
{
    FailedEnds.clear();
    CheckReset();
}
