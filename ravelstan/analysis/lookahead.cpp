// Reading a tag from a response body, and looking ahead in the body without
// reading from it: a quoted attribute value may hold '<' and '>', so where a
// tag ends depends on where its quotes close.
#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/dstr.h"
#include "ravelstan/analysis/html.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/net/net.h"

bool SameBody(BodyMark &mark, const URL *url, FILE *stream)
{
    if (!url || !stream)
        return false;
    // A response body (no descriptor: it is in memory) is known by its
    // count; a file by its size too.
    struct stat st;
    st.st_size = 0;
    if (fileno(stream) >= 0 && fstat(fileno(stream), &st) != 0)
        return false;
    const char *name = url->LocalName ? url->LocalName : "";
    bool same = mark.Url == url && mark.Stream == stream && mark.Count == TmpStreamCount && mark.Name == name &&
                mark.Size == st.st_size;
    if (!same) {
        mark.Url = url;
        mark.Stream = stream;
        mark.Count = TmpStreamCount;
        mark.Name = name;
        mark.Size = st.st_size;
    }
    return same;
}

// Where the next '"' or '\'' lies: a stretch of the body known to hold none
// of it, and the position of the one that ends the stretch (-1: the end of
// the body). A page of unclosed quotes is then read ahead once, not once per
// tag.
static struct QuoteMemo {
    BodyMark Body;
    long From = -1;
    long At = -1;
} Memo[2];

long NextByteIn(URL *url, int c)
{
    FILE *in = url ? url->Stream : nullptr;
    if (!in || (c != '"' && c != '\''))
        return -1;
    long here = ftell(in);
    if (here < 0)
        return -1;
    QuoteMemo &m = Memo[c == '"' ? 0 : 1];
    bool known = m.From >= 0 && here >= m.From && (m.At < 0 || here <= m.At);
    if (known && SameBody(m.Body, url, in))
        return m.At < 0 ? -1 : m.At - here;
    long at = -1, n = 0;
    int ch;
    while ((ch = getc(in)) != EOF) {
        if (ch == c) {
            at = here + n;
            break;
        }
        n++;
    }
    clearerr(in);
    fseek(in, here, SEEK_SET);
    SameBody(m.Body, url, in);
    m.From = here;
    m.At = at;
    return at < 0 ? -1 : at - here;
}

static int NextChar(URL *url)
{
    if (url->Stream)
        return getc(url->Stream);
    char ch;
    return Recv(url->Socket, &ch, 1) == 1 ? (unsigned char)ch : EOF;
}

int ReadTag(URL *url, std::string &text, size_t max)
{
    text.clear();
    if (!url || (!url->Stream && url->Socket < 0))
        return 0;
    int taken = 0;
    bool comment = false;   // a comment has no attributes
    bool entity = false;    // an "&{" waiting for its "};"
    bool afterSep = false;  // behind an '=' and white space
    long quoted = 0;        // characters of a quoted value still to come
    while (text.size() < max) {
        int c = NextChar(url);
        if (c == EOF)
            break;
        text += (char)c;
        taken++;
        size_t n = text.size();
        if (n == 3)
            comment = text == "!--";
        if (n >= 2 && !entity && text[n - 2] == '&' && c == '{')
            entity = true;
        else if (n >= 2 && entity && text[n - 2] == '}' && c == ';')
            entity = false;
        if (quoted > 0) {
            quoted--;
            continue;
        }
        if (!comment && (c == '"' || c == '\'') && afterSep) {
            afterSep = false;
            // Quotes hold '<' and '>' only when they close, and within the
            // length a tag may have; otherwise the tag ends as if unquoted.
            long d = NextByteIn(url, c);
            if (d >= 0 && n + (size_t)d < max)
                quoted = d + 1;
            continue;
        }
        if (c == '=')
            afterSep = true;
        else if (!isspace(c))
            afterSep = false;
        if ((c == '<' || c == '>') && !entity)
            break;
    }
    return taken;
}
