// Line reading from a response file, or straight from the socket.
#include "ravelstan/net/net.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <cstring>

#include "core/dstr.h"
#include "ravelstan/crawl/url.h"

static constexpr int K_PIECE = 41;
// A tag that runs on this long without its end is broken; it is handed on as
// it is rather than read into memory to the end of the document.
static constexpr int SKIP_MAX = 1 << 20;

int SReadLine(URL *url, int key, const char *terms)
{
    // Only the text read is looked at (it is terminated below), so the
    // buffer is not wiped for every piece.
    Dstrval(key)[0] = 0;
    DstrlenFind(key);
    if (!url || (!url->Stream && url->Socket < 0))
        return 0;
    // The buffer is filled as it is and never grown: a longer line comes
    // back in pieces.
    char *buf = Dstrval(key);
    int room = Dstrmaxlen(key) - 1;
    int n = 0;
    // Most callers end at one or two characters: those are compared
    // directly rather than searched for in the text of terms.
    const char first = terms[0], second = first ? terms[1] : 0;
    const bool few = !first || !second || !terms[2];
    if (url->Stream && few) {
        FILE *in = url->Stream;
        while (n < room) {
            int c = getc_unlocked(in);
            if (c == EOF)
                break;
            buf[n++] = (char)c;
            if (c && (c == (unsigned char)first || c == (unsigned char)second))
                break;
        }
        buf[n] = 0;
        DstrlenFind(key);
        return n;
    }
    while (n < room) {
        int c;
        if (url->Stream) {
            c = getc_unlocked(url->Stream);
            if (c == EOF)
                break;
        } else {
            char ch;
            ssize_t got = Recv(url->Socket, &ch, 1);
            // A TLS record still on its way: wait for it within the limit.
            if (got < 0 && errno == EAGAIN && NetWait(url->Socket, POLLIN, NetReadTimeout) > 0)
                continue;
            if (got != 1)
                break;
            c = (unsigned char)ch;
        }
        buf[n++] = (char)c;
        if (c && strchr(terms, c))
            break;
    }
    buf[n] = 0;
    DstrlenFind(key);
    return n;
}

int SReadLineSkip(URL *url, int key, const char *terms)
{
    Dstrclr(key);
    int total = 0;
    // Each "&{" pairs with the next "};". The scan goes on from where it
    // stopped; a pair may straddle two pieces, so the last character of a
    // piece is looked at again.
    bool open = false;
    int pos = 0;
    for (;;) {
        int n = SReadLine(url, K_PIECE, terms);
        if (n == 0)
            return total;
        total += n;
        // Long tags grow by doubling, not by the string's small steps.
        if (Dstrlen(key) + n >= Dstrmaxlen(key) - 1)
            Dstrsize(key, 2 * (Dstrlen(key) + n));
        Dstrcat(key, Dstrval(K_PIECE));
        const char *text = Dstrval(key);
        int len = Dstrlen(key);
        for (;;) {
            const char *hit = strstr(text + pos, open ? "};" : "&{");
            if (!hit) {
                if (len - 1 > pos)
                    pos = len - 1;
                break;
            }
            open = !open;
            pos = (int)(hit - text) + 2;
        }
        int last = len > 0 ? text[len - 1] : 0;
        bool more = last == 0 || !strchr(terms, last) || open;
        if (!more || len >= SKIP_MAX)
            return total;
    }
}
