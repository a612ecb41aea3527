// HTML scanner speed on pages made to be slow: plain tags, tags behind one
// 1 MB tag, tags whose quotes never close, and links. Each page is scanned
// the way saving scans it, into a stored copy in memory.
#include <cctype>
#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dstr.h"
#include "ravelstan/analysis/html.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"
#include "ravelstan/storage/naming.h"

// The scan may probe a linked server (a link without a known extension):
// no name is looked up and no connection made, so nothing leaves the machine
// and nothing waits.
extern "C" int connect(int, const struct sockaddr *, socklen_t)
{
    errno = ENETUNREACH;
    return -1;
}

extern "C" int getaddrinfo(const char *, const char *, const struct addrinfo *, struct addrinfo **)
{
    return EAI_NONAME;
}

static double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Scans body as the page http://h/d/page.html; returns the stored size.
static size_t Scan(URL *doc, const std::string &body)
{
    doc->Stream = tmpfile();
    fwrite(body.data(), 1, body.size(), doc->Stream);
    rewind(doc->Stream);
    doc->Size = (int)body.size();
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    for (;;) {
        int n = SReadLine(doc, STR_LINE, "\n<");
        if (n <= 0)
            break;
        const char *piece = Dstrval(STR_LINE);
        fwrite(piece, 1, (size_t)n, out);
        if (piece[n - 1] == '<') {
            int flag = 0;
            ProcessToken(doc, out, &flag);
        }
    }
    fclose(out);
    free(text);
    fclose(doc->Stream);
    doc->Stream = nullptr;
    return size;
}

static std::string Repeat(const std::string &s, int n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

static std::string ReadFile(const char *path)
{
    std::string s;
    if (FILE *f = fopen(path, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fclose(f);
    }
    return s;
}

int main(int argc, char **argv)
{
    // A number: the tags of the made-up pages; file names: real pages,
    // scanned as one document each.
    bool files = argc > 1 && !isdigit((unsigned char)argv[1][0]);
    int tags = argc > 1 && !files ? atoi(argv[1]) : 40000;
    DstrInit();
    SetNames();
    Settings.Sleep = 0;
    Settings.DNSLookup = 0;
    Settings.RestrictDepth = 0;
    Dstrcpy(STR_LOCALPATH, "/nonexistent-bench-mirror");
    Dstrsize(STR_LINE, 8192);
    InsertName(MAP_SERVICE, "http:", "http:", 1);
    InsertName(MAP_FILE, "..", "..", 1);
    NetInit();
    LogOpen(LOG_LOCAL, "/dev/null", "w");
    LogOpen(LOG_REMOTE, "/dev/null", "w");
    if (!freopen("/dev/null", "w", stdout))
        return 1;
    URL *doc = AllocURL("http://h/d/page.html", nullptr);
    Html = doc;

    if (files) {
        Settings.Offline = 1;
        size_t bytes = 0;
        auto t = std::chrono::steady_clock::now();
        for (int i = 1; i < argc; i++) {
            std::string body = ReadFile(argv[i]);
            bytes += body.size();
            Scan(doc, body);
        }
        double s = Seconds(t);
        fprintf(stderr, "%d files, %zu bytes, offline: %.3f s, %.1f MB/s\n", argc - 1, bytes, s, bytes / s / 1e6);
        return 0;
    }
    std::string plain = Repeat("<p class=x>text</p>\n", tags);
    std::string quoted = Repeat("<p class=\"x\" id='y' title=\"a b\">text</p>\n", tags);
    std::string longTag = "<p title=" + std::string(1 << 20, 't') + ">\n";
    std::string unclosed = Repeat("<p title=\"x>text</p>\n", tags);
    std::string links = Repeat("<a href=\"a.html?x=1&amp;y=2\" title=\"<-\">a</a>\n", tags);
    const struct {
        const char *Name;
        std::string Body;
    } pages[] = {
        {"plain tags", plain},
        {"tags with quoted values", quoted},
        {"plain tags after a 1 MB tag", longTag + plain},
        {"tags with unclosed quotes", unclosed},
        {"tags after a quote that never closes", "<p title=\"x>\n" + plain},
        {"tags with quotes closing 2 MB on", Repeat("<p title='x>\n", tags) + std::string(2 << 20, 'z') + "'>"},
        {"links with references and '<' in quotes", links},
    };
    for (const auto &p : pages) {
        auto t = std::chrono::steady_clock::now();
        size_t stored = Scan(doc, p.Body);
        fprintf(stderr, "%-42s %7d tags, %8zu bytes: %.3f s (stored %zu bytes)\n", p.Name, tags, p.Body.size(),
                Seconds(t), stored);
    }
    return 0;
}
