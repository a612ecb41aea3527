// Image maps: anchors around ismap images, the map file behind a map program
// URL, and the conversion of retrieved maps between the CERN form
// (shape (x,y) ... url) and the NCSA form (shape url x,y ...).
#include "ravelstan/analysis/imagemap.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/analysis/html.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/net/net.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/ui/screen.h"

// Read pieces are at most this long; a map line or tag may span many.
static constexpr int READ_PIECE = 8192;
// Map lines longer than this are no map entries: they are copied as they are.
static constexpr size_t MAP_LINE_MAX = 16384;
// A tag read while looking for an ismap image is cut here.
static constexpr size_t TAG_MAX = 65536;
// Coordinates are clamped to this magnitude before any arithmetic, so that
// sums and squares stay far inside 64 bits.
static constexpr long long COORD_MAX = 1000000000LL;

static bool Space(char c)
{
    return isspace((unsigned char)c) != 0;
}

// Start and end of the n-th word of s; false when there is none.
static bool WordAt(const std::string &s, int n, size_t *b, size_t *e)
{
    size_t i = 0, len = s.size();
    for (int k = 0;; k++) {
        while (i < len && Space(s[i]))
            i++;
        if (i >= len)
            return false;
        size_t start = i;
        while (i < len && !Space(s[i]))
            i++;
        if (k == n) {
            *b = start;
            *e = i;
            return true;
        }
    }
}

static int CountWords(const std::string &s)
{
    int n = 0;
    size_t b, e;
    while (WordAt(s, n, &b, &e))
        n++;
    return n;
}

static std::string Word(const std::string &s, int n)
{
    size_t b, e;
    return WordAt(s, n, &b, &e) ? s.substr(b, e - b) : std::string();
}

static void ReplaceWord(std::string &s, int n, const std::string &text)
{
    size_t b, e;
    if (WordAt(s, n, &b, &e))
        s.replace(b, e - b, text);
}

int CountArg(const char *text)
{
    return text ? CountWords(text) : 0;
}

char *GetArg(int n, int key, int result)
{
    std::string w = Word(Dstrval(key), n);
    return Dstrcpy(result, w.c_str());
}

char *RepArg(int n, int key, const char *text)
{
    std::string s = Dstrval(key);
    ReplaceWord(s, n, text ? text : "");
    return Dstrcpy(key, s.c_str());
}

int IsCern(const char *line)
{
    const char *p = line;
    while (*p && Space(*p))
        p++;
    while (*p && !Space(*p))
        p++;
    while (*p && Space(*p))
        p++;
    return *p == '(';
}

int IsComment(const char *line)
{
    const char *p = line;
    while (*p && Space(*p))
        p++;
    return *p == 0 || *p == '#';
}

// "default" lines look the same in both forms.
static bool IsDefault(const std::string &s)
{
    size_t i = 0;
    while (i < s.size() && Space(s[i]))
        i++;
    return strncasecmp(s.c_str() + i, "default", 7) == 0;
}

static bool IsCircle(const std::string &s)
{
    return strcasecmp(Word(s, 0).c_str(), "circle") == 0;
}

// A decimal integer, clamped to +-COORD_MAX however many digits it has.
static bool ParseInt(const char *&p, long long *value)
{
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!isdigit((unsigned char)*p))
        return false;
    long long v = 0;
    for (; isdigit((unsigned char)*p); p++)
        if (v <= COORD_MAX)
            v = v * 10 + (*p - '0');
    if (v > COORD_MAX)
        v = COORD_MAX;
    *value = negative ? -v : v;
    return true;
}

// A whole word of the form "x,y".
static bool ParsePair(const std::string &word, long long *x, long long *y)
{
    const char *p = word.c_str();
    if (!ParseInt(p, x) || *p++ != ',' || !ParseInt(p, y))
        return false;
    return *p == 0;
}

static bool ParseNumber(const std::string &word, long long *v)
{
    const char *p = word.c_str();
    return ParseInt(p, v) && *p == 0;
}

static std::string PairText(long long x, long long y)
{
    return std::to_string(x) + "," + std::to_string(y);
}

double Sqrt(double x)
{
    if (x == 0)
        return 0;
    if (x < 0)
        return -Sqrt(-x);
    if (!std::isfinite(x))
        return x;
    // The iteration stalls once x + 1.0 rounds to x (beyond 2^53) and
    // converges slowly far from 1, so x is first scaled by powers of four.
    double factor = 1.0;
    while (x > 1099511627776.0) {  // 2^40
        x *= 0.25;
        factor *= 2.0;
    }
    while (x < 1.0 / 1099511627776.0) {
        x *= 4.0;
        factor *= 0.5;
    }
    double s = (x + 1.0) * 0.5;
    double p = s + 1.0;
    double i = s < 1.0 ? 2.0 : 0.5;
    for (int n = 0; n < 100 && s != p; n++) {
        p = s;
        s = (x * i + p) * 0.5;
        double next = i * (2.0 - s * i);
        i = next > 0 ? next : i * 0.5;
    }
    return s * factor;
}

// The radius from the squared distance: Sqrt truncated, then corrected by
// one where the last bit of the iteration would make a perfect square fall
// short.
static long long Radius(long long dx, long long dy)
{
    long long d = dx * dx + dy * dy;  // at most 8e18 with clamped coordinates
    long long r = (long long)Sqrt((double)d);
    while (r > 0 && r * r > d)
        r--;
    while ((r + 1) * (r + 1) <= d)
        r++;
    return r;
}

static void ToNcsa(std::string &s)
{
    if (IsDefault(s))
        return;
    int n = CountWords(s);
    if (n < 3)
        return;
    // Coordinates lose their parentheses.
    size_t b, e;
    if (!WordAt(s, 1, &b, &e))
        return;
    size_t from = b;
    WordAt(s, n - 2, &b, &e);
    for (size_t k = from; k < e; k++)
        if (s[k] == '(' || s[k] == ')')
            s[k] = ' ';
    n = CountWords(s);
    // A circle's radius becomes a point on the circle, straight below the centre.
    long long x, y, r;
    if (IsCircle(s) && n >= 4 && ParsePair(Word(s, 1), &x, &y) && ParseNumber(Word(s, 2), &r))
        ReplaceWord(s, 2, PairText(x, y + r));
    // The URL moves from the end to the front.
    std::string url = Word(s, n - 1);
    ReplaceWord(s, n - 1, "");
    if (WordAt(s, 1, &b, &e)) {
        s.insert(b, url + " ");
    } else {
        WordAt(s, 0, &b, &e);
        s.insert(e, " " + url);
    }
}

static void ToCern(std::string &s)
{
    if (IsDefault(s))
        return;
    if (CountWords(s) < 2)
        return;
    std::string url = Word(s, 1);
    ReplaceWord(s, 1, "");
    int n = CountWords(s);
    long long cx, cy, ex, ey;
    bool circle = IsCircle(s) && n >= 3 && ParsePair(Word(s, 1), &cx, &cy) &&
                  ParsePair(Word(s, 2), &ex, &ey);
    // Right to left, so that the earlier words keep their places.
    size_t b = 0, e = 0;
    for (int k = n - 1; k >= 1; k--) {
        if (!WordAt(s, k, &b, &e))
            continue;
        s.insert(e, ")");
        s.insert(b, "(");
    }
    if (circle)
        ReplaceWord(s, 2, std::to_string(Radius(cx - ex, cy - ey)));
    // The URL goes behind the last word, before any trailing white space
    // (a carriage return of the line end stays last).
    if (WordAt(s, CountWords(s) - 1, &b, &e))
        s.insert(e, " " + url);
    else
        s += " " + url;
}

char *Cern2Ncsa(int key)
{
    std::string s = Dstrval(key);
    ToNcsa(s);
    return Dstrcpy(key, s.c_str());
}

char *Ncsa2Cern(int key)
{
    std::string s = Dstrval(key);
    ToCern(s);
    return Dstrcpy(key, s.c_str());
}

// --- recognising a map anchor ---

// Reads up to and including the next terminator (or to the end) in pieces;
// text beyond max is read but not kept. Returns the terminator met, 0 at
// the end of the body.
static int ReadUpTo(URL *url, const char *terms, std::string &text, size_t max)
{
    text.clear();
    Dstrsize(STR_MAPREAD, READ_PIECE);
    for (;;) {
        int n = SReadLine(url, STR_MAPREAD, terms);
        if (n <= 0)
            return 0;
        const char *buf = Dstrval(STR_MAPREAD);
        if (text.size() < max)
            text.append(buf, std::min((size_t)n, max - text.size()));
        if (buf[n - 1] && strchr(terms, buf[n - 1]))
            return (unsigned char)buf[n - 1];
    }
}

static bool NameIs(const std::string &tag, const char *name)
{
    size_t len = strlen(name);
    if (tag.size() < len || strncasecmp(tag.c_str(), name, len) != 0)
        return false;
    if (tag.size() == len)
        return true;
    char c = tag[len];
    return c == '>' || c == '<' || c == '/' || Space(c);
}

// -1: not a map, 1: a map, 0: no decision yet.
static int MapDecision(const std::string &tag)
{
    static const char *const ends[] = {"/a", "/td", "td", "/tr", "tr", "/table", "table"};
    for (const char *name : ends)
        if (NameIs(tag, name))
            return -1;
    TokenPos pos;
    if (FindToken(tag.c_str(), "a", "href", "=", &pos))
        return -1;
    // The image tag must be complete. FindToken wants a separator right
    // behind the attribute, and ismap stands bare anywhere in the tag, so
    // the '>' is looked for here.
    if (tag.back() == '>' && FindToken(tag.c_str(), "img", "ismap", "", &pos))
        return 1;
    return 0;
}

// Where the body's last "ismap" (in any letter case) begins, -1 when it has
// none: an anchor behind it encloses no map image, and most pages have none
// at all. The body is read through once; the position is kept.
static long LastIsmap(URL *url)
{
    static struct {
        BodyMark Body;
        long At = -1;
    } Memo;
    if (SameBody(Memo.Body, url, url->Stream))
        return Memo.At;
    long start = ftell(url->Stream);
    if (start < 0) {
        Memo.Body = BodyMark();
        return -1;
    }
    // Read in blocks, each behind the last four bytes of the one before.
    char buf[4 + 16384];
    size_t kept = 0, n;
    long at = -1, offset = 0;  // offset: body position of buf[0]
    rewind(url->Stream);
    while ((n = fread(buf + kept, 1, sizeof buf - kept, url->Stream)) > 0) {
        size_t end = kept + n;
        for (size_t i = 0; i + 5 <= end;) {
            // Eight bytes without an 'i' in either case are passed at once;
            // the others one by one.
            if (i + 8 <= end) {
                uint64_t w;
                memcpy(&w, buf + i, 8);
                uint64_t x = (w | 0x2020202020202020ull) ^ 0x6969696969696969ull;
                // A byte's high bit for each 'i' (and maybe some bytes after
                // one, which the comparison below turns down).
                uint64_t found = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
                for (; found; found &= found - 1) {
                    size_t k = i + (size_t)__builtin_ctzll(found) / 8;
                    if (k + 5 <= end && (buf[k + 1] | 0x20) == 's' && (buf[k + 2] | 0x20) == 'm' &&
                        (buf[k + 3] | 0x20) == 'a' && (buf[k + 4] | 0x20) == 'p' && (buf[k] | 0x20) == 'i')
                        at = offset + (long)k;
                }
                i += 8;
                continue;
            }
            for (; i + 5 <= end; i++)
                if ((buf[i] | 0x20) == 'i' && (buf[i + 1] | 0x20) == 's' && (buf[i + 2] | 0x20) == 'm' &&
                    (buf[i + 3] | 0x20) == 'a' && (buf[i + 4] | 0x20) == 'p')
                    at = offset + (long)i;
        }
        kept = std::min(end, (size_t)4);
        memmove(buf, buf + end - kept, kept);
        offset += (long)(end - kept);
    }
    clearerr(url->Stream);
    fseek(url->Stream, start, SEEK_SET);
    Memo.At = at;
    return at;
}

int IsImageMap(URL *url)
{
    if (!url || !url->Stream)
        return 0;
    // Most pages hold no "ismap" at all: then where the scan is matters not.
    long last = LastIsmap(url);
    if (last < 0)
        return 0;
    long start = ftell(url->Stream);
    if (start < 0 || last < start)
        return 0;
    int result = 0;
    std::string text, tag;
    // Only the tags matter: the text between them is skipped unkept.
    while (ReadUpTo(url, "<", text, 0) == '<') {
        ReadTag(url, tag, TAG_MAX);
        if (tag.empty())
            break;
        int end = tag.back() == '<' || tag.back() == '>' ? tag.back() : 0;
        // Past the length kept, the tag is read on to its end unkept.
        if (!end && tag.size() >= TAG_MAX) {
            std::string rest;
            end = ReadUpTo(url, "<>", rest, 0);
        }
        int d = MapDecision(tag);
        if (d != 0) {
            result = d > 0;
            break;
        }
        if (end == 0)
            break;
        // A tag cut short by a '<' leaves that '<' to start the next one.
        if (end == '<' && fseek(url->Stream, -1, SEEK_CUR) != 0)
            break;
    }
    clearerr(url->Stream);
    fseek(url->Stream, start, SEEK_SET);
    return result;
}

// --- finding the map file ---

int QueryMapFile(URL *url)
{
    if (!url || !url->Path)
        return 0;
    std::string copy = url->Path;
    std::string full = copy;
    if (!copy.empty() && copy.back() == '/')
        copy.pop_back();
    // A probe that answers with a redirection has not found the map: its
    // Location is neither followed nor queued.
    uint32_t flags = url->Flags;
    url->Flags |= URL_NOREDIRECT;
    int status = 400;
    bool tried = false;
    // A map named by an update line is the map file itself (the update file
    // records maps by the URL they were found at): it is asked for first.
    if (flags & URL_UPDATE) {
        status = GetMeta(url);
        tried = (status >= 200 && status <= 299) || status == 304;
    }
    // '/cgi-bin/imagemap/maps/a.map' tries '/imagemap/maps/a.map',
    // '/maps/a.map' and '/a.map'.
    size_t at = 0;
    while (status >= 400 && status <= 599) {
        size_t next = copy.find('/', at + 1);
        if (next == std::string::npos)
            break;
        at = next;
        free(url->Path);
        url->Path = strdup(copy.c_str() + at);
        tried = true;
        status = GetMeta(url);
    }
    url->Flags = (url->Flags & ~URL_NOREDIRECT) | (flags & URL_NOREDIRECT);
    if (!tried || !((status >= 200 && status <= 299) || status == 304)) {
        free(url->Path);
        url->Path = strdup(full.c_str());
        return 0;
    }
    // The record is made again for the map file. What the caller already
    // decided about it (depth, update flag, referrer) is kept.
    std::string map = ExpandURL(url, STR_MAPREAD);
    int32_t depth = url->Depth;
    flags = url->Flags;
    const char *referrer = url->Referrer;
    std::string referrerFile = url->ReferrerFile ? url->ReferrerFile : "";
    FillURL(url, map.c_str(), Html);
    url->Depth = depth;
    url->Flags = flags;
    url->Referrer = referrer;
    free(url->ReferrerFile);
    url->ReferrerFile = strdup(referrerFile.c_str());

    std::string remote = url->RemoteName ? url->RemoteName : "";
    std::string title = map;
    if (remote.empty() || remote[0] != '/')
        title += "/";
    title += remote;
    size_t room = title.size() + strlen(INDEX_MAPPED) + 8 + 1;
    char *buf = (char *)malloc(room);
    if (buf) {
        memcpy(buf, title.c_str(), title.size() + 1);
        free(url->RemoteName);
        url->RemoteName = buf;
    }
    return 1;
}

// --- converting a retrieved map ---

static void Put(FILE *file, const std::string &text)
{
    if (file && !text.empty())
        fwrite(text.data(), 1, text.size(), file);
}

static void InvalidMap(void)
{
    Log(LOG_BOTH, "<BR><B>Invalid map type.  Server probably returned wrong error code.</B>\n");
}

// A line too long to be a map entry: copied as it is, unless it shows that
// the body is HTML. false when processing is to stop.
static bool LongLine(URL *url, FILE *file, long start, const std::string &held)
{
    bool html = held.find('<') != std::string::npos;
    std::string piece;
    if (held.back() != '\n') {
        Dstrsize(STR_MAPREAD, READ_PIECE);
        for (;;) {
            int n = SReadLine(url, STR_MAPREAD, "\n");
            if (n <= 0)
                break;
            const char *buf = Dstrval(STR_MAPREAD);
            if (memchr(buf, '<', n))
                html = true;
            if (buf[n - 1] == '\n')
                break;
        }
    }
    if (html) {
        InvalidMap();
        return false;
    }
    long end = ftell(url->Stream);
    if (start < 0 || end < start || fseek(url->Stream, start, SEEK_SET) != 0)
        return false;
    char buf[READ_PIECE];
    for (long left = end - start; left > 0;) {
        size_t n = fread(buf, 1, std::min((long)sizeof buf, left), url->Stream);
        if (n == 0)
            break;
        if (file)
            fwrite(buf, 1, n, file);
        left -= (long)n;
    }
    clearerr(url->Stream);
    fseek(url->Stream, end, SEEK_SET);
    return true;
}

int ProcessMap(URL *url, FILE *file)
{
    if (!url || !url->Stream)
        return 0;
    // Relative targets in a map are relative to the map file, not to the
    // page that linked to it.
    std::string base = Dstrval(STR_BASE);
    ExpandURL(url, STR_BASE);
    std::string line;
    while (IsRunning()) {
        long start = ftell(url->Stream);
        line.clear();
        Dstrsize(STR_MAPREAD, READ_PIECE);
        for (;;) {
            int n = SReadLine(url, STR_MAPREAD, "\n");
            if (n <= 0)
                break;
            line.append(Dstrval(STR_MAPREAD), n);
            if (line.back() == '\n' || line.size() > MAP_LINE_MAX)
                break;
        }
        if (line.empty())
            break;
        if (line.size() > MAP_LINE_MAX) {
            if (!LongLine(url, file, start, line))
                break;
            continue;
        }
        bool ended = line.back() == '\n';
        std::string body = line.substr(0, line.size() - (ended ? 1 : 0));
        // Text with NUL bytes cannot be a map entry; it is kept as it came.
        if (body.find('\0') != std::string::npos || IsComment(body.c_str()) ||
            CountWords(body) < 2) {
            Put(file, line);
            continue;
        }
        if (body.find('<') != std::string::npos) {
            InvalidMap();
            break;
        }
        bool cern = IsCern(body.c_str());
        int target = cern ? CountWords(body) - 1 : 1;
        std::string old = Word(body, target);
        // A CERN line that ends in a coordinate has no target at all.
        if (cern && old[0] == '(') {
            Put(file, line);
            continue;
        }
        Dstrcpy(STR_MAPLINE, body.c_str());
        int result = AddURL(old.c_str(), LINK_MAPFILE, STR_MAPTARGET, 0);
        std::string replaced = Dstrval(STR_MAPTARGET);
        if (replaced.empty() || KeptAsWritten(old, result))
            replaced = old;
        RepArg(target, STR_MAPLINE, replaced.c_str());
        if (cern && Settings.MapType != MAPTYPE_CERN)
            Cern2Ncsa(STR_MAPLINE);
        else if (!cern && Settings.MapType == MAPTYPE_CERN)
            Ncsa2Cern(STR_MAPLINE);
        const char *out = Dstrval(STR_MAPLINE);
        Log(LOG_LOCAL, "<PRE>%s</PRE>\n", out);
        Gui_DisplayLink(LINK_MAP, out);
        if (file)
            fprintf(file, "%s\n", out);
    }
    Dstrcpy(STR_BASE, base.c_str());
    return 0;
}
