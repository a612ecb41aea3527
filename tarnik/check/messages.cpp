// Message templates: placeholders, escapes and printing.
#include <cstring>
#include <string>

#include "core/dstr.h"
#include "tarnik/check/document.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/scan.h"
#include "tarnik/check/text.h"
#include "tarnik/rules/rules.h"

int MadeOutput = 0;
long DataStartLine = 0;
long TagStartLine = 0;
long OwnOpenLine = 0;
TagEntry *OtherOpen = nullptr;
long OtherOpenLine = 0;
long LineOverride = 0;

enum { RESULT_KEY = 1, HTML_KEY = 11 };

// Variables expanded for one message. A value that names itself several
// times grows by that factor on each of the ten levels; such a value can
// come from a checked document's HTTP header (from_http), so the work is
// bounded, far above what any real message uses.
enum { EXPANSIONS_MAX = 4096 };
static int Expansions = 0;
// And one message is at most this long: a few thousand expansions of a
// variable holding the tag text ($T) of a long tag would otherwise need
// gigabytes. What goes beyond is left out.
enum { MESSAGE_MAX = 4 << 20 };

static bool MessageFull(void) { return Dstrlen(RESULT_KEY) >= MESSAGE_MAX; }

const char *ToHTML(const char *text)
{
    if (!text || !OptionOn("HTML_OUT"))
        return text;
    TextClear(HTML_KEY);
    // Only what still fits into the message is worth converting.
    const int room = MESSAGE_MAX - Dstrlen(RESULT_KEY);
    for (const char *p = text; *p && Dstrlen(HTML_KEY) < room; p++) {
        switch (*p) {
        case '&': Dstrcat(HTML_KEY, "&amp;"); break;
        case '<': Dstrcat(HTML_KEY, "&lt;"); break;
        case '>': Dstrcat(HTML_KEY, "&gt;"); break;
        default: Dstrcatc(HTML_KEY, *p); break;
        }
    }
    return Dstrval(HTML_KEY);
}

// Lines of a file the reader does not follow: count from its start.
static long CountLines(FILE *file)
{
    long here = ftell(file);
    if (here < 0 || fseek(file, 0, SEEK_SET) != 0)
        return 1;
    long lines = 1;
    for (long i = 0; i < here; i++) {
        int c = getc(file);
        if (c == EOF)
            break;
        if (c == '\n')
            lines++;
    }
    fseek(file, here, SEEK_SET);
    return lines;
}

long LineNumber(FILE *file)
{
    if (!file)
        return 0;
    if (file == DocFile && LineOverride)
        return LineOverride;
    if (file == DocFile)
        return 1 + DocLines() - DataStartLine;
    if (file == RulesFile)
        return RulesLine;
    return CountLines(file) - DataStartLine;
}

static TagEntry *CurrentRecord(void)
{
    const char *name = Dstrval(TAG_NAME_KEY);
    if ((int)strlen(name) < Offset)
        return nullptr;
    return TagLookup(T_SEEN, name + Offset);
}

static void Append(const char *text)
{
    if (!text || MessageFull())
        return;
    size_t room = MESSAGE_MAX - (size_t)Dstrlen(RESULT_KEY);
    if (strlen(text) <= room)
        Dstrcat(RESULT_KEY, text);
    else
        Dstrncat(RESULT_KEY, text, (int)room);
}

static void AppendLong(long n)
{
    if (!MessageFull())
        Dstrcatl(RESULT_KEY, n);
}

void ExpandMessage1(const char *tmpl, int escapes, TagEntry *rule, FILE *file, int depth)
{
    if (depth <= 0 || !tmpl)
        return;
    for (const char *p = tmpl; *p && !MessageFull(); p++) {
        if (*p == '$') {
            p++;
            if (!*p)
                break;
            TagEntry *rec;
            switch (*p) {
            case '$': Dstrcatc(RESULT_KEY, '$'); break;
            case '0': {
                const char *name = Dstrval(TAG_NAME_KEY);
                if ((int)strlen(name) >= Offset)
                    Append(ToHTML(name + Offset));
                break;
            }
            case '1':
                if (rule)
                    Append(ToHTML(rule->Name));
                break;
            case '2':
                if (rule)
                    Append(ToHTML(rule->Value));
                break;
            case 'T': {
                std::string text = "<";
                text += Dstrval(TAG_TEXT_KEY);
                Append(ToHTML(text.c_str()));
                break;
            }
            case 'L': AppendLong(Dstrlen(TAG_TEXT_KEY) + 1); break;
            case 'U': Append(ToHTML(Dstrval(URL_KEY))); break;
            case 'V': Append(TARNIK_BANNER); break;
            case 'b':
                if ((rec = CurrentRecord()))
                    AppendLong(rec->SeenOpen);
                break;
            case 'e':
                if ((rec = CurrentRecord()))
                    AppendLong(rec->SeenClose);
                break;
            case 'n':
                if ((rec = CurrentRecord()))
                    AppendLong(rec->Stack);
                break;
            case 'l':
                if (file)
                    AppendLong(LineNumber(file));
                break;
            case 's':
                if (file == DocFile && file)
                    AppendLong(LineOverride ? LineOverride : TagStartLine);
                break;
            case 'o':
                if (OwnOpenLine > 0)
                    AppendLong(OwnOpenLine);
                break;
            case 'N':
                if (OtherOpen)
                    Append(ToHTML(OtherOpen->Name));
                break;
            case 'O':
                if (OtherOpen && OtherOpenLine > 0)
                    AppendLong(OtherOpenLine);
                break;
            case '{': {
                const char *end = strchr(p + 1, '}');
                std::string name = end ? std::string(p + 1, end) : std::string(p + 1);
                TagEntry *var = TagLookup(T_DEFINE, name.c_str());
                // (at the last level the value would expand to nothing anyway)
                if (var && var->Value && depth > 1 && ++Expansions <= EXPANSIONS_MAX) {
                    std::string value = var->Value;  // the table may change meanwhile
                    ExpandMessage1(value.c_str(), escapes, rule, file, depth - 1);
                }
                if (!end)
                    return;
                p = end;
                break;
            }
            default: break;
            }
        } else if (*p == '\\') {
            if (!escapes) {
                Dstrcatc(RESULT_KEY, '\\');
                if (p[1])
                    Dstrcatc(RESULT_KEY, *++p);
                continue;
            }
            p++;
            if (!*p)
                break;
            switch (*p) {
            case 'n': Dstrcatc(RESULT_KEY, '\n'); break;
            case 't': Dstrcatc(RESULT_KEY, '\t'); break;
            case 'r': Dstrcatc(RESULT_KEY, '\r'); break;
            case 'a': Dstrcatc(RESULT_KEY, '\a'); break;
            default: Dstrcatc(RESULT_KEY, *p); break;
            }
        } else {
            // a run of plain text at once
            size_t n = strcspn(p, "$\\");
            size_t room = MESSAGE_MAX - (size_t)Dstrlen(RESULT_KEY);
            Dstrncat(RESULT_KEY, p, (int)(n < room ? n : room));
            p += n - 1;
        }
    }
}

char *ExpandMessage(const char *tmpl, TagEntry *rule, FILE *file, int escapes)
{
    TextClear(RESULT_KEY);
    Expansions = 0;
    ExpandMessage1(tmpl, escapes, rule, file, 10);
    if (Dstrlen(RESULT_KEY) > 0)
        MadeOutput = 1;
    return Dstrval(RESULT_KEY);
}

void PrintMessage(FILE *stream, TagEntry *rule, FILE *file)
{
    if (!rule || !rule->Message)
        return;
    // Copied: the rule may be a variable that expansion reaches again.
    std::string tmpl = rule->Message;
    char *text = ExpandMessage(tmpl.c_str(), rule, file, 1);
    if (*text)
        fputs(text, stream ? stream : stdout);
}

void PrintTagError(const char *kind, FILE *file)
{
    PrintMessage(stdout, TagLookup(T_TAG_ERROR, kind), file);
}
