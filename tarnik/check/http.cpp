// The URL line and the HTTP response header in front of the document.
#include <cctype>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "tarnik/check/document.h"
#include "tarnik/check/messages.h"
#include "tarnik/check/scan.h"
#include "tarnik/check/text.h"
#include "tarnik/rules/rules.h"

// Header names and values keep at most this many bytes; the rest of a
// longer field is read and dropped.
enum { FIELD_MAX = 4095 };

static void PassLine(FILE *file)
{
    int c;
    while ((c = DocGetc(file)) != EOF && c != '\n')
        ;
}

int ProcessURL(FILE *file)
{
    if (!OptionOn("URL"))
        return 0;
    TextClear(URL_KEY);
    int c;
    while ((c = DocGetc(file)) != EOF && c != '\r' && c != '\n')
        Dstrcatc(URL_KEY, c);
    if (c == '\r')
        PassLine(file);
    return 1;
}

// Defines the variable that a from_http rule names for field.
static void FromHTTP(const char *field, const char *value)
{
    TagEntry *rule = TagLookup(T_FROM_HTTP, field);
    if (rule && rule->Value)
        TagInsert(T_DEFINE, rule->Value, value, nullptr, LEVEL_RULE, 1);
}

static bool LineEnd(int c)
{
    return c == EOF || c == '\n' || c == '\r';
}

// Reads the text up to the next whitespace into numbered string 8 and
// returns the character that ended it (consumed).
static int StatusWord(FILE *file)
{
    TextClear(HTTP_KEY);
    int c;
    while ((c = DocGetc(file)) != EOF && !isspace(c))
        Dstrcatc(HTTP_KEY, c);
    return c;
}

static int SkipBlanks(FILE *file)
{
    int c;
    while ((c = DocGetc(file)) == ' ' || c == '\t')
        ;
    DocUngetc(c, file);
    return c;
}

void ProcessHTTP1(FILE *file)
{
    int c = StatusWord(file);
    FromHTTP("$http-protocol", Dstrval(HTTP_KEY));
    if (LineEnd(c))
        goto end;
    if (LineEnd(SkipBlanks(file)))
        goto rest;
    c = StatusWord(file);
    FromHTTP("$http-code", Dstrval(HTTP_KEY));
    if (LineEnd(c))
        goto end;
    if (LineEnd(SkipBlanks(file)))
        goto rest;
    TextClear(HTTP_KEY);
    while (!LineEnd(c = DocGetc(file)))
        Dstrcatc(HTTP_KEY, c);
    FromHTTP("$http-message", Dstrval(HTTP_KEY));
end:
    if (c == '\n' || c == EOF)
        return;
rest:
    PassLine(file);
}

int ProcessHTTP(FILE *file)
{
    if (!OptionOn("HTTP"))
        return -1;
    ProcessHTTP1(file);
    int kind = -1;
    std::string name, value;
    bool colon = false;
    int ends = 1;  // the status line's newline
    int c;
    while ((c = DocGetc(file)) != EOF) {
        if (c == '\r' || c == '\0')
            continue;
        if (c != '\n') {
            ends = 0;
            if (!colon && c == ':') {
                colon = true;
                c = DocGetc(file);  // normally the blank after the colon
                if (c == EOF)
                    break;
                if (c != '\n')
                    continue;
                // a field with nothing after its colon still ends its line
            } else {
                std::string &field = colon ? value : name;
                if (field.size() < FIELD_MAX)
                    field.push_back((char)c);
                continue;
            }
        }
        if (++ends >= 2)
            break;
        if (colon) {
            FromHTTP(name.c_str(), value.c_str());
            if (strcasecmp(name.c_str(), "content-type") == 0)
                kind = strcasecmp(value.c_str(), "text/html") == 0 ? 1 : 0;
        }
        name.clear();
        value.clear();
        colon = false;
    }
    DataStartLine = DocLines();
    return kind;
}
