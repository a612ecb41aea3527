// The document's prologue: read before the rules decide which HTML applies,
// and before the scan, which closes self-closed elements only in XHTML.
#include "tarnik/check/prologue.h"

#include <cctype>
#include <strings.h>

#include "tarnik/check/document.h"
#include "tarnik/ere/ere.h"
#include "tarnik/rules/rules.h"

const char *DocumentName = nullptr;
int DocXHTML = 0;

// Comments and declarations before the DOCTYPE are read up to this far.
enum { PROLOGUE_MAX = 1 << 20 };

namespace {

struct Reader {
    FILE *file;
    long line = 1;
    long read = 0;
    int get()
    {
        if (read++ >= PROLOGUE_MAX)
            return EOF;
        int c = getc(file);
        if (c == '\n')
            line++;
        return c;
    }
    // Reads up to and including end; false at the end of the file.
    bool skipTo(const std::string &end)
    {
        std::string seen;
        int c;
        while ((c = get()) != EOF) {
            seen += (char)c;
            if (seen.size() > end.size())
                seen.erase(0, 1);
            if (seen == end)
                return true;
        }
        return false;
    }
};

}  // namespace

void ReadPrologue(FILE *file, Prologue &p)
{
    Reader r{file};
    p = Prologue();
    int c = r.get();
    if (c == 0xEF && r.get() == 0xBB && r.get() == 0xBF)  // UTF-8 byte order mark
        c = r.get();
    for (;;) {
        while (c != EOF && isspace(c))
            c = r.get();
        p.line = r.line;
        if (c != '<')
            return;
        c = r.get();
        if (c == '?') {
            char word[4] = {0};
            for (int i = 0; i < 3; i++)
                word[i] = (char)r.get();
            if (strncasecmp(word, "xml", 3) == 0)
                p.xml = true;
            if (!r.skipTo(">"))
                return;
        } else if (c == '!') {
            std::string text = "!";
            while ((c = r.get()) != EOF && c != '>' && text.size() < 4096)
                text += (char)(isspace(c) ? ' ' : tolower(c));
            if (text.compare(0, 3, "!--") == 0) {
                if (text.size() < 5 || text.compare(text.size() - 2, 2, "--") != 0) {
                    if (c == EOF || !r.skipTo("-->"))
                        return;
                }
            } else if (text.compare(0, 8, "!doctype") == 0) {
                p.doctype = text + ">";
                return;
            } else {
                return;
            }
        } else {
            return;
        }
        c = r.get();
    }
}

void DocumentIsXHTML(FILE *doc)
{
    DocMark data = DocTell(doc);
    Prologue p;
    ReadPrologue(doc, p);
    DocSeek(doc, data);
    DocXHTML = p.xml || p.doctype.find("xhtml") != std::string::npos;
}

static void SkipLine(FILE *f)
{
    int c;
    while ((c = getc(f)) != EOF && c != '\n')
        ;
}

// The prologue as the from_doctype lines of one run see it, read once.
namespace {
bool Known = false;
bool KnownURL = false, KnownHTTP = false;
Prologue KnownPrologue;
}  // namespace

void FromDoctypeReset(void)
{
    Known = false;
}

static bool DocumentPrologue(Prologue &p)
{
    bool url = OptionOn("URL"), http = OptionOn("HTTP");
    if (Known && KnownURL == url && KnownHTTP == http) {
        p = KnownPrologue;
        return true;
    }
    FILE *f = DocumentName ? fopen(DocumentName, "r") : nullptr;
    if (!f)
        return false;
    if (url)
        SkipLine(f);
    if (http) {
        // the status line, then header lines up to an empty one
        SkipLine(f);
        int c, ends = 1;
        while (ends < 2 && (c = getc(f)) != EOF) {
            if (c == '\n')
                ends++;
            else if (c != '\r' && c != '\0')
                ends = 0;
        }
    }
    ReadPrologue(f, p);
    fclose(f);
    Known = true;
    KnownURL = url;
    KnownHTTP = http;
    KnownPrologue = p;
    return true;
}

void FromDoctype(const char *pattern, const char *variable)
{
    if (!DocumentName || !variable || !*variable)
        return;
    ERE *re = CompileRuleEre(pattern, 1);
    Prologue p;
    if (re && DocumentPrologue(p) && ERECMatch(re, p.doctype.c_str()))
        TagInsert(T_DEFINE, variable, std::to_string(p.line).c_str(), nullptr, LEVEL_RULE, 1);
    ere_discard(re);
}
