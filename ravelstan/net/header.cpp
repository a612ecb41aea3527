// Response headers: status, content type, server, challenges, dates and
// redirections; and header-only requests.
#include "ravelstan/net/net.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/apps/commands.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/proxy.h"
#include "ravelstan/ui/input.h"

static constexpr int K_HEADER = 17;
static constexpr int K_REDIRECT = 42;
static constexpr int K_REQUEST = 25;

static bool Begins(const char *line, const char *prefix)
{
    return strncasecmp(line, prefix, strlen(prefix)) == 0;
}

static const char *SkipSpace(const char *p)
{
    while (*p && isspace((unsigned char)*p))
        p++;
    return p;
}

static const char *Intern(int table, const char *text)
{
    const char *s = FindNameString(table, text);
    if (!s) {
        InsertName(table, text, text, 1);
        s = FindNameString(table, text);
    }
    return s;
}

static void FollowLocation(URL *url, const char *line)
{
    const char *v = line + strlen("Location:");
    for (const char *p = line; *p; p++)
        if (*p == ' ' || *p == '\t') {
            v = p + 1;
            break;
        }
    std::string value = SkipSpace(v);
    while (!value.empty() && isspace((unsigned char)value.back()))
        value.pop_back();
    // A chain of distinct locations would never end: the document reached
    // through REDIRECT_MAX of them is not followed further, and fails.
    if (url->Redirects >= REDIRECT_MAX) {
        Log(LOG_BOTH, "<BR><font color=RED>More than %d redirections: not followed to:</font> %s<BR>\n",
            REDIRECT_MAX, HtmlText(value.c_str()).c_str());
        return;
    }
    // Marked first: the new location may share the moved document's local
    // name (http: moved to https:), and must not be taken for it.
    url->Flags |= URL_MOVED;
    URLSameDepth = 1;
    URLRedirects = url->Redirects + 1;
    AddURL(value.c_str(), LINK_HTML, K_REDIRECT, 0);
    URLSameDepth = 0;
    URLRedirects = 0;
    Log(LOG_BOTH, "<BR><font color=RED>Document moved ");
    if (url->Status == 301)
        Log(LOG_BOTH, "perminately ");
    Log(LOG_BOTH, "to:</font> %s<BR>\n", HtmlLink(value.c_str()).c_str());
    url->Status = 200;
}

static void HeaderLine(URL *url, const char *line, long *length)
{
    if (Begins(line, "content-length:")) {
        char *end;
        long n = strtol(line + strlen("content-length:"), &end, 10);
        if (end != line + strlen("content-length:") && n >= 0)
            *length = n;
    } else if (Begins(line, "http")) {
        int status;
        if (sscanf(line, "%*s %d", &status) == 1)
            url->Status = status;
    } else if (Begins(line, "content-type:")) {
        url->ContentType = Intern(MAP_CONTENTTYPE, SkipSpace(line + strlen("content-type:")));
    } else if (Begins(line, "server:")) {
        if (url->Flags & URL_NEWSERVER) {
            Log(LOG_SERVER, "%s  %s\n", url->Host ? url->Host : "", PlainText(line).c_str());
            url->Flags &= ~URL_NEWSERVER;
        }
        url->ServerType = Intern(MAP_SERVERTYPE, SkipSpace(line + strlen("server:")));
    } else if (Begins(line, "proxy-authenticate: basic realm=")) {
        std::string realm = line + strlen("proxy-authenticate: basic realm=");
        if (url->Status == 407) {
            if (!Proxy_GetAuth(realm.c_str(), 1))
                url->Status = -401;
        } else {
            Proxy_GetAuth(realm.c_str(), 0);
        }
    } else if (Begins(line, "www-authenticate: basic realm=")) {
        std::string realm = line + strlen("www-authenticate: basic realm=");
        if (url->Status == 401) {
            if (!Auth_GetAuth(url, realm.c_str(), 1))
                url->Status = -401;
        } else {
            Auth_GetAuth(url, realm.c_str(), 0);
        }
    } else if (Begins(line, "Last-modified:")) {
        url->ModTime = ScanTime(line + strlen("Last-modified:"));
    } else if (Begins(line, "Location:")) {
        if (!(url->Flags & URL_NOREDIRECT) && (url->Status == 301 || url->Status == 302) &&
            !(url->Path && strcmp(url->Path, "/robots.txt") == 0)) {
            std::string copy = line;  // AddURL reuses the line buffer
            FollowLocation(url, copy.c_str());
        }
    }
}

int ReadHeader(URL *url, int report)
{
    url->Status = 404;
    url->ContentType = FindNameString(MAP_CONTENTTYPE, "");

    if (report) {
        CommandSendPipe("URL ", ExpandURL(url, K_HEADER), 0);
        CommandSendPipe("SIZE ", nullptr, url->Size);
        CommandSendPipe("DOWNLOAD_TIME ", nullptr, (long)url->Elapsed);
    }

    // A line longer than the buffer comes in pieces; only its first piece is
    // a header line, the rest neither acts nor ends the header.
    bool continuation = false;
    long length = -1;
    for (;;) {
        Gui_Keycheck();
        int n = SReadLine(url, K_HEADER, "\n");
        if (n == 0)
            break;
        bool piece = continuation;
        continuation = Dstrval(K_HEADER)[n - 1] != '\n';
        if (piece)
            continue;
        char *line = Dstrval(K_HEADER);
        size_t len = strlen(line);
        while (len > 0 && isspace((unsigned char)line[len - 1]))
            line[--len] = 0;
        DstrlenFind(K_HEADER);
        if (len <= 3)
            break;
        if (report)
            CommandSendPipe("META ", line, 0);
        HeaderLine(url, line, &length);
    }

    // A body shorter than the server announced was cut off on the way: it is
    // not stored, so a truncated copy never replaces a whole one. Only a
    // retrieval that asked for the body can tell.
    url->Flags &= ~URL_CUTSHORT;
    if (report && length >= 0 && url->Stream && url->Size >= 0 &&
        strncmp(Dstrval(K_REQUEST), "HEAD ", 5) != 0 && url->Status >= 200 && url->Status <= 299) {
        long body = (long)url->Size - ftell(url->Stream);
        if (body >= 0 && body < length) {
            Log(LOG_BOTH, "<br><font color=red>*** Transfer cut short: %ld of %ld bytes.</font>\n",
                body, length);
            url->Flags |= URL_CUTSHORT;
        }
    }

    if (url->Flags & URL_NEWSERVER) {
        Log(LOG_SERVER, "%s  no information provided\n", url->Host ? url->Host : "");
        url->Flags &= ~URL_NEWSERVER;
    }
    if (url->Status >= 200 && url->Status <= 299 && url->Size == -1)
        url->Size = INT_MAX;
    return url->Status;
}

int GetMeta(URL *url)
{
    AuthTries tries;
    Auth_Sent(tries, url);
    for (;;) {
        if (SendCommand(url, "HEAD") == -1)
            return 0;
        int status = ReadHeader(url, 0);
        Disconnect(url);
        if (status == 501) {
            if (SendCommand(url, "_HEAD_") == -1)
                return 0;
            status = ReadHeader(url, 0);
            Disconnect(url);
        }
        // Ask again only with credentials not tried yet: a server that keeps
        // refusing, or cycles through realms, would otherwise be asked for ever.
        if (Auth_Retry(tries, url, status))
            continue;
        return status;
    }
}
