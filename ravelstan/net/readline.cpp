// Line reading from a response file, or straight from the socket.
#include "ravelstan/net/net.h"

#include <cstdio>
#include <cstring>

#include "core/dstr.h"
#include "ravelstan/crawl/url.h"

static constexpr int K_PIECE = 41;

int SReadLine(URL *url, int key, const char *terms)
{
    Dstrclr(key);
    if (!url || (!url->Stream && url->Socket < 0))
        return 0;
    // The buffer is filled as it is and never grown: a longer line comes
    // back in pieces.
    char *buf = Dstrval(key);
    int room = Dstrmaxlen(key) - 1;
    int n = 0;
    while (n < room) {
        int c;
        if (url->Stream) {
            c = getc(url->Stream);
            if (c == EOF)
                break;
        } else {
            char ch;
            if (Recv(url->Socket, &ch, 1) != 1)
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

// True when the text holds a "&{" without a "};" after it.
static bool OpenEntity(const char *text)
{
    const char *p = text;
    while ((p = strstr(p, "&{")) != nullptr) {
        const char *end = strstr(p + 2, "};");
        if (!end)
            return true;
        p = end + 2;
    }
    return false;
}

int SReadLineSkip(URL *url, int key, const char *terms)
{
    Dstrclr(key);
    int total = 0;
    for (;;) {
        int n = SReadLine(url, K_PIECE, terms);
        if (n == 0)
            return total;
        total += n;
        Dstrcat(key, Dstrval(K_PIECE));
        int last = Dstrpeek(key, -1);
        bool more = last == 0 || !strchr(terms, last) || OpenEntity(Dstrval(key));
        if (!more)
            return total;
    }
}
