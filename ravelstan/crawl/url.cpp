// URL records: resolution of references against the base or the referring
// document, local and remote names, and expansion back to URL text.
#include "ravelstan/crawl/url.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>

#include "core/dstr.h"
#include "core/paths.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/ui/screen.h"

// "https" stands before "http", which is a prefix of it.
const char *const KnownServiceName[] = {"https", "http", "ftp", "gopher", "telnet", ""};
const int KnownServicePort[] = {443, 80, 21, 70, 23, 0};
const char *const NoServerServiceLinks[] = {"mailto", "news", "javascript", ""};

// Work strings of the URL builder.
enum { K_HOST = 13, K_MAPPED = 14, K_ABSOLUTE = 15, K_LOCAL = 18, K_REMOTE = 19 };

// The record's path, remote and local names while they are built; kept
// from record to record so that their buffers are reused.
static struct {
    std::string path, remote, local;
} Work;

static bool IsHostChar(unsigned char c)
{
    return isalnum(c) || c == '+' || c == '-' || c == '.' || c == '_';
}

int URLSameDepth = 0;
int URLRedirects = 0;

// Services are interned in table 7 so that records share one text.
const char *InternService(const char *service)
{
    // The service met last, while its table stays as it was.
    static struct {
        std::string Text;
        unsigned long Changes = 0;
        const char *Interned = nullptr;
    } Last;
    if (Last.Interned && Last.Changes == MapChanges[MAP_SERVICE] && Last.Text == service)
        return Last.Interned;
    const char *s = FindNameString(MAP_SERVICE, service);
    if (!s) {
        InsertName(MAP_SERVICE, service, service, 1);
        s = FindNameString(MAP_SERVICE, service);
    }
    if (s) {
        Last.Text = service;
        Last.Changes = MapChanges[MAP_SERVICE];
        Last.Interned = s;
    }
    return s;
}

int HasService(const char *text)
{
    if (!text || !isalpha((unsigned char)text[0]))
        return 0;
    int i = 1;
    while (isalnum((unsigned char)text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')
        i++;
    return text[i] == ':' ? i : 0;
}

int HasHost(const char *text)
{
    if (!text)
        return 0;
    int off = HasService(text);
    if (off)
        off++;
    if (text[off] == '/' && text[off + 1] == '/')
        return off + 2;
    return 0;
}

// Whether text starts with the lower-case name, letters compared without case.
static bool StartsFolded(const char *text, const char *name)
{
    for (; *name; text++, name++)
        if (*text != *name && !(*text >= 'A' && *text <= 'Z' && *text - 'A' + 'a' == *name))
            return false;
    return true;
}

int ServicePort(const char *service)
{
    if (!service)
        return 0;
    for (int i = 0; KnownServiceName[i][0]; i++)
        if (StartsFolded(service, KnownServiceName[i]))
            return KnownServicePort[i];
    return 0;
}

int NoServerService(const URL *url)
{
    if (!url || !url->Service)
        return 0;
    for (int i = 0; NoServerServiceLinks[i][0]; i++)
        if (StartsFolded(url->Service, NoServerServiceLinks[i]))
            return 1;
    return 0;
}

URL *AllocURL(const char *text, URL *parent)
{
    // malloc, not calloc: the record freed by the reference before is taken
    // again from the thread's cache, still in the processor's.
    URL *url = static_cast<URL *>(malloc(sizeof(URL)));
    if (!url) {
        Gui_Message("Unable to allocate memory.  Skipping this URL.", 1);
        return nullptr;
    }
    // Out of the compiler's sight, or the two calls become one calloc.
    asm volatile("" : "+r"(url));
    memset(url, 0, sizeof(URL));
    url->Socket = -1;
    url->Stream = nullptr;
    url->Next = nullptr;
    url->Auth = nullptr;
    // The empty type and service, looked up again only after a change of
    // their tables: every reference makes a record.
    static struct {
        unsigned long Types = 0, Services = 0;
        bool Known = false;
        const char *Type = nullptr, *Service = nullptr;
    } Empty;
    if (!Empty.Known || Empty.Types != MapChanges[MAP_CONTENTTYPE] || Empty.Services != MapChanges[MAP_SERVICE]) {
        Empty.Type = FindNameString(MAP_CONTENTTYPE, "");
        Empty.Service = FindNameString(MAP_SERVICE, "");
        Empty.Types = MapChanges[MAP_CONTENTTYPE];
        Empty.Services = MapChanges[MAP_SERVICE];
        Empty.Known = true;
    }
    url->ContentType = Empty.Type;
    url->Service = Empty.Service;
    url->ServerType = nullptr;
    return FillURL(url, text, parent);
}

void FreeURL(URL *url)
{
    if (!url)
        return;
    Disconnect(url);
    free(url->Path);
    free(url->RemoteName);
    free(url->LocalName);
    free(url->ReferrerFile);
    free(url);
}

// Base resolution: the absolute reference for text against base.
static std::string ResolveAgainstBase(const std::string &base, const std::string &text)
{
    size_t s = HasService(base.c_str());
    if (s)
        s++;
    size_t a = s;
    if (base.compare(s, 2, "//") == 0) {
        a = s + 2;
        while (a < base.size() && base[a] != '/' && base[a] != '?' && base[a] != '#')
            a++;
    }
    if (text.empty() || text[0] == '#')
        return base + text;
    if (text[0] == '/' && text.size() > 1 && text[1] == '/')
        return base.substr(0, s) + text;
    if (text[0] == '/')
        return base.substr(0, a) + text;
    std::string b = base;
    while (b.size() > a && b.back() != '/')
        b.pop_back();
    if (b.empty() || b.back() != '/')
        b += '/';
    return b + text;
}

static void ResetRecord(URL *url)
{
    Work.path.clear();
    Work.remote.clear();
    Work.local.clear();
    Disconnect(url);
    url->Host = nullptr;
    url->HostKey = nullptr;
    url->Referrer = nullptr;
    url->ModTime = time(nullptr);
    url->LocalTime = 0;
    url->Port = 80;
    url->Size = -1;
    url->Status = 400;
    url->Flags = 0;
    free(url->Path);
    free(url->RemoteName);
    free(url->LocalName);
    free(url->ReferrerFile);
    url->Path = url->RemoteName = url->LocalName = url->ReferrerFile = nullptr;
}

// The referring document's URL as recorded among the retrieved ones. Every
// reference of a page has the same referrer: it is looked up again only for
// another page or a changed table.
static const char *PageReferrer(void)
{
    static struct {
        const URL *Page = nullptr;
        std::string Path;
        const char *Host = nullptr, *Service = nullptr;
        int Port = 0, Script = 0;
        unsigned long Changes = 0;
        const char *Referrer = nullptr;
    } Last;
    const char *pagePath = Html->Path ? Html->Path : "";
    const int script = Html->Flags & URL_SCRIPT;
    if (Last.Page != Html || Last.Path != pagePath || Last.Host != Html->Host ||
        Last.Service != Html->Service || Last.Port != Html->Port || Last.Script != script ||
        Last.Changes != MapChanges[MAP_RETRIEVED]) {
        char *ref = ExpandURL(Html, STR_SCRATCH);
        char *slash = strrchr(ref, '/');
        if (slash && strcasecmp(slash + 1, INDEX) == 0) {
            slash[1] = 0;
            DstrlenFind(STR_SCRATCH);
        }
        Last.Referrer = FindNameString(MAP_RETRIEVED, Dstrval(STR_SCRATCH));
        Last.Page = Html;
        Last.Path = pagePath;
        Last.Script = script;
        Last.Host = Html->Host;
        Last.Service = Html->Service;
        Last.Port = Html->Port;
        Last.Changes = MapChanges[MAP_RETRIEVED];
    }
    return Last.Referrer;
}

static void SetReferrerAndDepth(URL *url, URL *parent)
{
    if (parent) {
        if (Html) {
            url->Referrer = PageReferrer();
            url->ReferrerFile = strdup(Html->LocalName ? Html->LocalName : "");
        }
        url->Depth = parent->Depth + (URLSameDepth ? 0 : 1);
    } else {
        url->Depth = 1;
    }
    url->Redirects = URLSameDepth ? URLRedirects : 0;
    if (!url->ReferrerFile)
        url->ReferrerFile = strdup("");
}

// Sets the record's service and default port from the reference's scheme
// ("http:" when it has none); returns the offset behind the scheme.
static size_t SetService(URL *url, const std::string &ref, const URL *parent)
{
    size_t pos = 0;
    int slen = HasService(ref.c_str());
    if (slen) {
        std::string scheme = ref.substr(0, slen + 1);
        url->Service = InternService(scheme.c_str());
        pos = slen + 1;
    } else if (parent && parent->Service && strcasecmp(parent->Service, "https:") == 0) {
        // A reference without a scheme on a page fetched over TLS.
        url->Service = parent->Service;
    } else {
        url->Service = InternService("http:");
    }
    url->Port = ServicePort(url->Service);
    return pos;
}

// Whether a server part starts at pos (moved behind a "//"). A reference
// typed without a scheme may start with the host; a service that carries no
// server never does.
static bool HasServerPart(const URL *url, const std::string &ref, size_t *pos, const URL *parent)
{
    if (ref.compare(*pos, 2, "//") == 0) {
        *pos += 2;
        return true;
    }
    return !parent && !NoServerService(url);
}

// Reads user information, host and port from the server part at pos into
// the host work string and the record; returns the path part behind them.
static std::string ReadServerPart(URL *url, const std::string &ref, size_t pos, const URL *parent)
{
    size_t slash = ref.find('/', pos);
    if (slash == std::string::npos)
        slash = ref.size();
    size_t at = ref.rfind('@', slash == 0 ? 0 : slash - 1);
    if (at != std::string::npos && at >= pos && at < slash)
        pos = at + 1;
    size_t h = pos;
    std::string host;
    if (h < ref.size() && ref[h] == '[') {
        // An IPv6 address, kept in its brackets (as the Host header and the
        // URL text write it) and in lower case.
        size_t close = ref.find(']', h);
        in6_addr a;
        std::string inner = close == std::string::npos ? "" : ref.substr(h + 1, close - h - 1);
        for (char &c : inner)
            c = (char)tolower((unsigned char)c);
        if (!inner.empty() && inet_pton(AF_INET6, inner.c_str(), &a) == 1) {
            host = "[" + inner + "]";
            h = close + 1;
        }
    } else {
        while (h < ref.size() && IsHostChar((unsigned char)ref[h]))
            h++;
        host = ref.substr(pos, h - pos);
    }
    // A name of dots alone is no host and must not become a directory
    // name that climbs out of the mirror.
    if (host.find_first_not_of('.') == std::string::npos)
        host.clear();
    if (host.empty())
        host = parent && parent->Host ? parent->Host : "localhost";
    Dstrcpy(K_HOST, host.c_str());
    pos = h;
    if (pos < ref.size() && ref[pos] == ':') {
        pos++;
        size_t d = pos;
        long port = 0;
        while (d < ref.size() && isdigit((unsigned char)ref[d])) {
            if (port <= 65535)
                port = port * 10 + (ref[d] - '0');
            d++;
        }
        if (d > pos && port <= 65535) {
            url->Port = (int)port;
        } else {
            char buf[16];
            snprintf(buf, sizeof buf, "%d", (int)url->Port);
            Log(LOG_BOTH, "<br><font color=RED>Warning: Bad port number.  Using %s instead.</font>\n", buf);
        }
        pos = d;
    }
    return ref.substr(pos);
}

// Without a server part the record is on its parent's server, unless its
// service carries none.
static void TakeParentServer(URL *url, const URL *parent)
{
    if (parent && parent->Host && !NoServerService(url))
        Dstrcpy(K_HOST, parent->Host);
    else
        Dstrclr(K_HOST);
    if (parent)
        url->Port = parent->Port;
}

// The path in its work string: a relative path part continues the parent's
// directory; dot segments are resolved.
static void BuildPath(const URL *parent, std::string pathPart, const std::string &host)
{
    std::string &path = Work.path;
    path.clear();
    if (parent && !pathPart.empty() && pathPart[0] != '/' && pathPart[0] != '&' && !host.empty()) {
        if (parent->Path) {
            const char *last = strrchr(parent->Path, '/');
            if (last)
                path.assign(parent->Path, (size_t)(last - parent->Path + 1));
        }
    }
    // Dot segments are resolved in the path only: a "../" inside a query is
    // data for the server, not a step up from the document.
    std::string query;
    size_t qmark = pathPart.find('?');
    if (qmark != std::string::npos) {
        query = pathPart.substr(qmark);
        pathPart.erase(qmark);
    }
    path.append(pathPart.c_str());
    path = PathAbsoluteText(path);
    path.append(query.c_str());
}

// mailto: addresses go to the mailto file; other paths are at least "/".
static void FinishPath(const URL *url)
{
    if (strcasecmp(url->Service, "mailto:") == 0) {
        if (Work.path.empty())
            Log(LOG_BOTH, "<br><font color=RED>Invalid \"mailto:\" reference.</font>\n");
        Log(LOG_MAILTO, "%s\n", PlainText(Work.path.c_str()).c_str());
    } else if (Work.path.empty()) {
        Work.path = "/";
    }
}

// The local and remote names: host, a port other than the service's own,
// the path, and the index name for a directory.
static void BuildNames(URL *url, const std::string &server, int defaultPort)
{
    // A host name has no letter case: one server gets one folder however
    // its name is written (the file-name map keeps the case of components).
    std::string host = server;
    for (char &c : host)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    const std::string &path = Work.path;
    std::string &local = Work.local, &remote = Work.remote;
    local = host;
    remote = "/" + host;
    if (url->Port != defaultPort) {
        std::string port = ":" + std::to_string(url->Port);
        local += port;
        remote += port;
    }
    remote += path;
    bool localSlash = !local.empty() && local.back() == '/';
    if (!localSlash && path[0] != '/')
        local += '/';
    local += localSlash && path[0] == '/' ? path.c_str() + 1 : path.c_str();
    if (!local.empty() && local.back() == '/') {
        // AddIndex appends in place: the texts get the room for it.
        size_t l = local.size(), r = remote.size();
        local.resize(l + 82);
        remote.resize(r + 82);
        url->LocalName = &local[0];
        url->RemoteName = &remote[0];
        AddIndex(url);
        url->LocalName = url->RemoteName = nullptr;
        local.resize(strlen(local.c_str()));
        remote.resize(strlen(remote.c_str()));
    }
}

// A '/' inside the query would make a directory of it.
static void FlattenQuerySlashes(void)
{
    size_t q = Work.path.find('?');
    if (q != std::string::npos)
        for (size_t i = q; i < Work.path.size(); i++)
            if (Work.path[i] == '/')
                Work.path[i] = '_';
}

// Legal file names for both names; the local one goes below the local path.
static void MapFileNames(void)
{
    // The local name is usually the remote one without its leading '/';
    // then its mapping is too, and each component is looked up once.
    std::string &local = Work.local, &remote = Work.remote;
    bool same = !local.empty() && local[0] != '/' && remote[0] == '/' &&
                strcmp(remote.c_str() + 1, local.c_str()) == 0;
    Dstrcpy(K_REMOTE, remote.c_str());
    MapPath(K_REMOTE, K_MAPPED);
    remote = Dstrval(K_MAPPED);
    const char *mapped;
    if (same) {
        mapped = remote.c_str() + (remote[0] == '/' ? 1 : 0);
    } else {
        Dstrcpy(K_LOCAL, local.c_str());
        MapPath(K_LOCAL, K_MAPPED);
        mapped = Dstrval(K_MAPPED);
    }
    if (Dstrlen(STR_LOCALPATH) > 0) {
        local = Dstrval(STR_LOCALPATH);
        local += '/';
        local += mapped;
    } else {
        local = mapped;
    }
}

// Credentials go on to the same server, by the same scheme (those sent over
// TLS never go out in plain text); link checking goes on down a tree.
static void InheritFromParent(URL *url, const URL *parent)
{
    if (!parent)
        return;
    bool sameService = url->Service && parent->Service && strcasecmp(url->Service, parent->Service) == 0;
    url->Auth = (url->Host == parent->Host && url->Port == parent->Port && sameService) ? parent->Auth : nullptr;
    url->Flags |= parent->Flags & URL_CHECKONLY;
}

// A heap copy of a work text (up to its first NUL). Nothing writes behind
// the end of a record's text: it grows by realloc (AddIndexFile), and a queue
// of 100,000 records holds three each.
static char *TakeText(const std::string &work)
{
    size_t len = strlen(work.c_str());
    char *text = static_cast<char *>(malloc(len + 1));
    if (!text)
        return nullptr;
    memcpy(text, work.data(), len + 1);
    return text;
}

static void TakeWorkStrings(URL *url)
{
    url->Path = TakeText(Work.path);
    url->RemoteName = TakeText(Work.remote);
    url->LocalName = TakeText(Work.local);
}

URL *FillURL(URL *url, const char *textIn, URL *parent)
{
    // Work on a copy: the caller's text may live in one of the numbered
    // strings written below.
    std::string ref = textIn ? textIn : "";
    for (char &c : ref)
        if (c == '\\')
            c = '/';

    ResetRecord(url);
    SetReferrerAndDepth(url, parent);

    std::string base = Dstrval(STR_BASE);
    if (!base.empty() && !HasService(ref.c_str())) {
        ref = ResolveAgainstBase(base, ref);
        Dstrcpy(K_ABSOLUTE, ref.c_str());
    }

    size_t pos = SetService(url, ref, parent);
    const int defaultPort = url->Port;
    std::string pathPart;
    if (HasServerPart(url, ref, &pos, parent)) {
        pathPart = ReadServerPart(url, ref, pos, parent);
    } else {
        TakeParentServer(url, parent);
        pathPart = ref.substr(pos);
    }

    ServerName(url, K_HOST);
    std::string host = Dstrval(K_HOST);
    BuildPath(parent, std::move(pathPart), host);
    FinishPath(url);
    BuildNames(url, host, defaultPort);
    FlattenQuerySlashes();
    if (!IsRestrictedService(url))
        MapFileNames();
    InheritFromParent(url, parent);
    TakeWorkStrings(url);
    return url;
}

char *ExpandURL(URL *url, int key)
{
    if (!url)
        return nullptr;
    if (!url->Service || !*url->Service)
        url->Service = InternService("http:");
    // Put together apart and copied once: every reference is expanded a
    // few times over.
    static std::string text;
    // The front of the server met last ("http://host:port"), put together
    // again only for another service, host or port.
    static struct {
        std::string Service, Host, Front;
        int Port = -1;
    } Last;
    const char *path = url->Path ? url->Path : "";
    text.clear();
    if (!(url->Flags & URL_SCRIPT)) {
        if (url->Host) {
            if (Last.Port != url->Port || Last.Service != url->Service || Last.Host != url->Host) {
                Last.Service = url->Service;
                Last.Host = url->Host;
                Last.Port = url->Port;
                Last.Front = Last.Service + "//" + Last.Host;
                if (url->Port != ServicePort(url->Service))
                    Last.Front += ':' + std::to_string(url->Port);
            }
            text += Last.Front;
            if (path[0] != '/')
                text += '/';
        } else {
            text += url->Service;
        }
    }
    text += path;
    return Dstrcpy(key, text.c_str());
}
