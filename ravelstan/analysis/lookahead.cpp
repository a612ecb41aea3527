// Reading a tag from a response body: a quoted attribute value may hold '<'
// and '>', so where a tag ends depends on where its quotes close. And which
// body a search ahead in it (for a comment's end) was made in.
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

static int NextChar(URL *url)
{
    if (url->Stream)
        return getc_unlocked(url->Stream);
    char ch;
    return Recv(url->Socket, &ch, 1) == 1 ? (unsigned char)ch : EOF;
}

// The characters that change ReadTag's state outside a quoted value.
static constexpr struct TagBytes {
    bool special[256] = {};
    constexpr TagBytes()
    {
        for (int c : {'"', '\'', '=', '<', '>', '{', ';', ' ', '\t', '\n', '\v', '\f', '\r'})
            special[c] = true;
    }
} TagByte;

int ReadTag(URL *url, std::string &text, size_t max)
{
    text.clear();
    if (!url || (!url->Stream && url->Socket < 0))
        return 0;
    FILE *in = url->Stream;
    int taken = 0;
    bool comment = false;   // a comment has no attributes
    bool entity = false;    // an "&{" waiting for its "};"
    bool afterSep = false;  // behind an '=' and white space
    // A quoted value being read: its quote, and the state behind the quote
    // to go back to when it never closes.
    int quote = 0;
    long quoteFrom = -1;
    size_t quoteText = 0;
    int quoteTaken = 0;
    bool quoteEntity = false;
    for (;;) {
        int c;
        if (in && text.size() >= 3) {
            // Characters none of the states below looks at go straight in:
            // outside a quote all but quotes, '=', white space, the tag's
            // ends, '{' and ';'; inside one all but its quote, '{' and ';'.
            const int q = quote;
            for (;;) {
                c = text.size() < max ? getc_unlocked(in) : EOF;
                if (c == EOF || (q ? c == q || c == '{' || c == ';' : TagByte.special[c]))
                    break;
                text += (char)c;
                taken++;
                if (!q)
                    afterSep = false;
            }
        } else {
            c = text.size() < max ? NextChar(url) : EOF;
        }
        if (c == EOF && quote) {
            // No closing quote before the end or the length a tag may have:
            // the tag ends as if the value were unquoted.
            quote = 0;
            clearerr(in);
            if (fseek(in, quoteFrom, SEEK_SET) != 0)
                break;
            text.resize(quoteText);
            taken = quoteTaken;
            entity = quoteEntity;
            continue;
        }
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
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (!comment && (c == '"' || c == '\'') && afterSep) {
            afterSep = false;
            // Read on in the value: it holds '<' and '>' if its quote closes.
            quoteFrom = in ? ftell(in) : -1;
            if (quoteFrom >= 0) {
                quote = c;
                quoteText = n;
                quoteTaken = taken;
                quoteEntity = entity;
            }
            continue;
        }
        if (c == '=')
            afterSep = true;
        else if (!(c == ' ' || (c >= '\t' && c <= '\r')))
            afterSep = false;
        if ((c == '<' || c == '>') && !entity)
            break;
    }
    return taken;
}
