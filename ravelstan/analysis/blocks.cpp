// Text copied without scanning: comments, scripts and example blocks.
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/analysis/html.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/net/net.h"

static constexpr int PIECE_SIZE = 8192;

static void Write(FILE *file, const char *text, size_t n)
{
    if (file && n)
        fwrite(text, 1, n, file);
}

// A search for "-->" that reached the end of a body without one: no search
// starting later in the same body can find one either, so a page full of
// unclosed comments is not read to its end once per comment. The body is
// known by its record, stream, local name and size, and its searches start
// further on each time.
static struct {
    BodyMark Body;
    long From = -1;   // no "-->" from here to the end
    long Last = -1;   // where the last search started
} NoEnd;

static bool KnownNoEnd(const URL *url, FILE *stream, long start)
{
    bool same = SameBody(NoEnd.Body, url, stream) && start >= NoEnd.Last;
    NoEnd.Last = start;
    if (!same) {
        NoEnd.From = -1;
        return false;
    }
    return NoEnd.From >= 0 && start >= NoEnd.From;
}

static void RememberNoEnd(long start)
{
    if (NoEnd.From < 0 || start < NoEnd.From)
        NoEnd.From = start;
}

// Characters from the stream's position through the first "-->", 0 when
// there is none. dashes: the '-' already seen right before the position.
static long FindCommentEnd(FILE *stream, int dashes)
{
    long n = 0;
    int c;
    while ((c = getc_unlocked(stream)) != EOF) {
        n++;
        if (c == '-') {
            if (dashes < 2)
                dashes++;
        } else if (c == '>' && dashes == 2) {
            return n;
        } else {
            dashes = 0;
        }
    }
    return 0;
}

static long CopyBytes(FILE *stream, FILE *file, long n)
{
    char buf[PIECE_SIZE];
    long done = 0;
    while (done < n) {
        size_t want = (size_t)(n - done < PIECE_SIZE ? n - done : PIECE_SIZE);
        size_t got = fread(buf, 1, want, stream);
        if (got == 0)
            break;
        Write(file, buf, got);
        done += (long)got;
    }
    return done;
}

int ProcessComment(URL *url, FILE *file, int key)
{
    if (Dstrlen(key) > 0 && Dstrpeek(key, -1) == '<' && url && url->Stream &&
        ungetc('<', url->Stream) != EOF)
        Dstrcut(key, -1, 1);

    const char *text = Dstrval(key);
    int len = Dstrlen(key);
    Write(file, text, (size_t)len);
    if (len >= 3 && strcmp(text + len - 3, "-->") == 0)
        return len;
    if (Settings.CommentTag == 'S')
        return len;

    FILE *stream = url ? url->Stream : nullptr;
    long start = stream ? ftell(stream) : -1;
    long found = 0;
    if (start >= 0 && !KnownNoEnd(url, stream, start)) {
        // The tag's own trailing dashes count towards the end mark.
        int dashes = 0;
        for (int i = len - 1; i >= 3 && dashes < 2 && text[i] == '-'; i--)
            dashes++;
        found = FindCommentEnd(stream, dashes);
        if (!found)
            RememberNoEnd(start);
        fseek(stream, start, SEEK_SET);
    }
    if (!found) {
        Log(LOG_BOTH, "<br><B>Error: Missing end-comment tag</B>\n");
        return len;
    }
    return len + (int)CopyBytes(stream, file, found);
}

int IgnoreToken(URL *url, FILE *file, const char *endTag, int key)
{
    int total = Dstrlen(key);
    Write(file, Dstrval(key), (size_t)total);
    if (Dstrmaxlen(STR_TAGPIECE) <= PIECE_SIZE)
        Dstrsize(STR_TAGPIECE, PIECE_SIZE);
    size_t n = strlen(endTag);
    bool tagOpen = false;
    for (;;) {
        int got = SReadLine(url, STR_TAGPIECE, "<>");
        if (got <= 0)
            break;
        const char *piece = Dstrval(STR_TAGPIECE);
        Write(file, piece, (size_t)got);
        total += got;
        if (tagOpen && (size_t)got > n && strncasecmp(piece, endTag, n) == 0 &&
            (piece[n] == '>' || isspace((unsigned char)piece[n])) && piece[got - 1] == '>')
            break;
        tagOpen = piece[got - 1] == '<';
    }
    return total;
}
