// Crawl queues and the retrieval loop: what happens to every reference, and
// the fetching of queued documents level by level.
#include "ravelstan/crawl/queue.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/dstr.h"
#include "core/paths.h"
#include "ravelstan/analysis/imagemap.h"
#include "ravelstan/apps/commands.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/storage/pathtable.h"
#include "ravelstan/net/net.h"
#include "ravelstan/net/proxy.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/storage/save.h"
#include "ravelstan/ui/input.h"
#include "ravelstan/ui/screen.h"

URL *Html = nullptr;
URL *Images = nullptr;
URL *Maps = nullptr;

static constexpr int K_EXPANDED = 22;
static constexpr int K_RETRIEVED = 24;

// ---------------------------------------------------------------------------
// Queue indexes. Behind its head a queue is ordered by depth; beside each
// queue we keep the last record of every depth (where an insertion goes) and
// the local names it holds (the duplicate test), so neither walks the list.
// The head is outside both: it is the record being processed, and its local
// name may still change (Access can append the index name to it).

namespace {

struct QueueIndex {
    URL *head = nullptr;                       // head the index describes
    std::map<long, URL *> lastAt;              // behind the head: last record per depth
    PathTable<int> names;                      // behind the head: lowered local names
    std::unordered_map<URL *, std::string> keyOf;
    long length = 0;                           // records, head included
    std::map<long, long> depths;               // records of each depth, head included
};

QueueIndex Index[3];
URL **const Heads[3] = {&Html, &Images, &Maps};

std::string Lowered(const char *text)
{
    std::string s = text ? text : "";
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

void Behind(QueueIndex &ix, URL *url)
{
    std::string key = Lowered(url->LocalName);
    int *count = ix.names.Find(key);
    ix.names.Put(key, count ? *count + 1 : 1);
    ix.keyOf[url] = key;
    ix.lastAt[url->Depth] = url;
}

// Someone else set the head (tests do): describe the list as it is.
QueueIndex &Sync(int q)
{
    QueueIndex &ix = Index[q];
    if (ix.head == *Heads[q])
        return ix;
    ix.lastAt.clear();
    ix.names.Clear();
    ix.keyOf.clear();
    ix.depths.clear();
    ix.length = 0;
    ix.head = *Heads[q];
    for (URL *u = ix.head; u; u = u->Next) {
        if (u != ix.head)
            Behind(ix, u);
        ix.length++;
        ix.depths[u->Depth]++;
    }
    return ix;
}

int QueueOf(URL *head)
{
    if (!head)
        return -1;
    for (int q = 0; q < 3; q++)
        if (head == *Heads[q])
            return q;
    return -1;
}

void Enqueue(int q, URL *url)
{
    QueueIndex &ix = Sync(q);
    URL *&head = *Heads[q];
    ix.length++;
    ix.depths[url->Depth]++;
    if (!head) {
        url->Next = nullptr;
        head = url;
        ix.head = url;
        return;
    }
    // Behind the last record whose depth is not greater, never before the head.
    auto it = ix.lastAt.upper_bound(url->Depth);
    URL *after = it == ix.lastAt.begin() ? head : std::prev(it)->second;
    url->Next = after->Next;
    after->Next = url;
    Behind(ix, url);
}

bool IsLinkKind(int kind) { return kind == 1 || kind == 4 || kind == 5 || kind == 6; }

// The local name as the logs name it: without the local directory in front.
const char *NoLocal(const char *name)
{
    if (!name)
        return "";
    int n = Dstrlen(STR_LOCALPATH);
    if (n > 0 && strncmp(name, Dstrval(STR_LOCALPATH), (size_t)n) == 0)
        return name + n;
    return name;
}

// The replacement text for a queued or known document.
std::string RelativeName(URL *url, int kind, bool relative)
{
    const char *local = url->LocalName ? url->LocalName : "";
    if (kind == 5)
        return NoLocal(local);
    if (!relative || !Html)
        return local;
    // PathRelative may append a '/' to either text.
    std::string base = Html->LocalName ? Html->LocalName : "";
    std::vector<char> t(local, local + strlen(local) + 1), b(base.begin(), base.end());
    t.resize(t.size() + 2, 0);
    b.resize(b.size() + 3, 0);
    return PathRelative(t.data(), b.data());
}

// Network text for the HTML logs; the temporary lives to the end of the
// Log call it is written in.
const char *H(const char *text, std::string &&kept = std::string())
{
    if (!text)
        return "";
    if (!strpbrk(text, "<>\""))
        return text;
    kept = HtmlText(text);
    return kept.c_str();
}
const char *H(const std::string &text, std::string &&kept = std::string())
{
    return H(text.c_str(), std::move(kept));
}

void LogKnown(URL *url, const std::string &replacement, const std::string &remote)
{
    const char *name = NoLocal(url->LocalName);
    Log(LOG_LOCAL, "<a href=\"#%s\"><b>%s</b></a>\n", H(name), H(replacement));
    Log(LOG_REMOTE, "<a href=\"#%s\"><b>%s</b></a>\n", H(name), H(remote));
}

} // namespace

int CheckDuplicateURL(URL *head, URL *url)
{
    if (!head || !url)
        return 0;
    const char *name = url->LocalName ? url->LocalName : "";
    int q = QueueOf(head);
    if (q < 0) {
        for (URL *u = head; u; u = u->Next)
            if (strcasecmp(u->LocalName ? u->LocalName : "", name) == 0)
                return 1;
        return 0;
    }
    QueueIndex &ix = Sync(q);
    if (strcasecmp(head->LocalName ? head->LocalName : "", name) == 0)
        return 1;
    // Lowered into one buffer kept for the run: this is asked per reference.
    static std::string lowered;
    lowered.assign(name);
    for (char &c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    const int *count = ix.names.Find(lowered);
    return count && *count > 0;
}

int RemoveURL(int queue)
{
    int q;
    switch (queue) {
    case 1: case 4: case 5: case 6: q = 0; break;
    case 2: q = 1; break;
    case 3: q = 2; break;
    default: return -1;
    }
    URL *&head = *Heads[q];
    if (!head)
        return 0;
    QueueIndex &ix = Sync(q);
    URL *old = head;
    URL *next = old->Next;
    if (next) {
        auto k = ix.keyOf.find(next);
        if (k != ix.keyOf.end()) {
            if (int *n = ix.names.Find(k->second); n && --*n <= 0)
                ix.names.Erase(k->second);
            ix.keyOf.erase(k);
        }
        auto d = ix.lastAt.find(next->Depth);
        if (d != ix.lastAt.end() && d->second == next)
            ix.lastAt.erase(d);
    }
    head = next;
    ix.head = next;
    ix.length--;
    auto c = ix.depths.find(old->Depth);
    if (c != ix.depths.end() && --c->second <= 0)
        ix.depths.erase(c);
    Disconnect(old);
    FreeURL(old);
    return 0;
}

void QueueCounts(long *depth, long *atDepth, long *html, long *images, long *maps)
{
    QueueIndex &h = Sync(0);
    *depth = Html ? Html->Depth : 0;
    auto it = h.depths.find(*depth);
    *atDepth = Html && it != h.depths.end() ? it->second : 0;
    *html = h.length;
    *images = Sync(1).length;
    *maps = Sync(2).length;
}

// ---------------------------------------------------------------------------

int AddURL(const char *text, int kind, int key, long depth)
{
    // The text may live in a numbered string that the work below reuses.
    std::string reference = text ? text : "";

    // 1.
    if (reference.empty() && Dstrlen(STR_BASE) == 0) {
        Dstrclr(key);
        return ADD_EMPTY;
    }
    // 2., 3.
    Gstats(STAT_FOUND, 1);
    URL *url = AllocURL(reference.c_str(), depth ? nullptr : Html);
    if (!url) {
        Dstrcpy(key, reference.c_str());
        return ADD_NOTQUEUED;
    }
    // 4.
    std::string expanded = ExpandURL(url, K_EXPANDED);
    // 5.
    if (depth != 1) {
        bool inline_ = kind == 2 || kind == 10 || (kind >= 12 && kind <= 17);
        CommandSendPipe(inline_ ? "INLINE " : "LINK ", expanded.c_str(), 0);
    }
    // 6.
    Dstrcpy(key, expanded.c_str());
    Log(LOG_BOTH, "  <li>");

    // 7. A "javascript:" reference is not another service to be left alone:
    // it gets its own result (5) below.
    bool javascript = url->Service && strcasecmp(url->Service, "javascript:") == 0;
    if (!javascript && IsRestrictedService(url)) {
        Log(LOG_BOTH, "Service: <a href=\"%s\">%s</a>\n", H(expanded), H(expanded));
        CommandExecute(url, CMD_FOUND);
        FreeURL(url);
        return ADD_NOTQUEUED;
    }
    // 8.
    if (url->Path && strncmp(url->Path, "&{", 2) == 0) {
        kind = LINK_ENTITY;
        url->Flags |= URL_SCRIPT;
    } else if (javascript) {
        kind = LINK_JAVASCRIPT;
    }
    // 9.
    switch (kind) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        if (depth == 1)
            Log(LOG_BOTH, "<font color=red>Adding:</font> ");
        else
            Log(LOG_BOTH, "%s", kind == 3 ? "Map: " : kind == 2 ? "Image: " : "Link: ");
        if (kind == 2 && Settings.FileOverwrite == 1)
            url->Flags |= URL_UPDATE;
        break;
    case 7: case 8: case 9:
        kind -= 6;
        url->Flags |= URL_UPDATE;
        Log(LOG_BOTH, "<font color=red>Updating:</font> ");
        break;
    case 13: Log(LOG_BOTH, "JavaScript: "); break;
    case 14: Log(LOG_BOTH, "JavaScript Entity: "); break;
    case 15: Log(LOG_BOTH, "Applet: "); break;
    case 16: Log(LOG_BOTH, "Object: "); break;
    case 17: Log(LOG_BOTH, "Param: "); break;
    default: break;
    }
    // 10.
    CommandExecute(url, CMD_FOUND);
    // 11.
    bool refused = false;
    if (url->Host && FindName(MAP_SERVER, url->Host, 1, -1) == SERVER_UNRESOLVED && !Proxy_isusing()) {
        Log(LOG_BOTH, "Unresolved Server: <a href=\"%s\">%s</a>\n", H(expanded), H(expanded));
        FreeURL(url);
        return ADD_UNRESOLVED;
    }
    if (kind != LINK_JAVASCRIPT && kind != LINK_ENTITY)
        refused = Access(url) == 0;
    // 12.
    if (kind == LINK_ANCHOR) {
        if (IsImageMap(Html)) {
            kind = LINK_MAP;
            expanded = ExpandURL(url, K_EXPANDED);
        } else {
            kind = LINK_HTML;
        }
    }
    // 13.
    const bool relative = Html && depth == 0;
    int target;
    std::string replacement;
    switch (kind) {
    case 1: case 5: case 6:
        target = 0;
        replacement = RelativeName(url, kind, relative);
        break;
    case 2: case 15: case 16: case 17:
        target = 1;
        replacement = RelativeName(url, kind, relative);
        break;
    case 3:
        target = 2;
        expanded = ExpandURL(url, K_EXPANDED);
        if (!QueryMapFile(url)) {
            Log(LOG_BOTH, "Unknown Map Type: <a href=\"%s\">%s</a>\n", H(expanded), H(expanded));
            Dstrcpy(key, expanded.c_str());
            FreeURL(url);
            return ADD_NOTQUEUED;
        }
        expanded = ExpandURL(url, K_EXPANDED);
        replacement = std::string(Dstrval(STR_ISMAP)) + "\\" + RelativeName(url, kind, relative);
        break;
    case 13:
        Log(LOG_BOTH, "%s\n", H(expanded));
        Dstrcpy(key, expanded.c_str());
        FreeURL(url);
        return ADD_JAVASCRIPT;
    case 14:
        Log(LOG_BOTH, "%s\n", H(url->Path));
        Dstrcpy(key, expanded.c_str());
        FreeURL(url);
        return ADD_ENTITY;
    default:
        Log(LOG_BOTH, "UNKNOWN: ");
        FreeURL(url);
        return ADD_NOTQUEUED;
    }
    // 14.
    if (refused) {
        Dstrcpy(key, replacement.c_str());
        LogKnown(url, replacement, expanded);
        FreeURL(url);
        return ADD_LOCALCOPY;
    }
    // 15.
    RetrievedForm(url, K_RETRIEVED);
    std::string retrieved = Dstrval(K_RETRIEVED);
    if (FindMapEntry(MAP_RETRIEVED, retrieved.c_str(), 1)) {
        std::string known = RelativeName(url, kind, relative);
        Dstrcpy(key, known.c_str());
        LogKnown(url, known, retrieved);
        FreeURL(url);
        return ADD_KNOWN;
    }
    // 16.
    auto duplicate = [&](void) {
        return CheckDuplicateURL(Html, url) || (target == 1 && CheckDuplicateURL(Images, url)) ||
               (target == 2 && CheckDuplicateURL(Maps, url));
    };
    if (duplicate()) {
        std::string known = RelativeName(url, kind, relative);
        Dstrcpy(key, known.c_str());
        LogKnown(url, known, expanded);
        FreeURL(url);
        return ADD_KNOWN;
    }
    // 17.
    if (depth != 0)
        url->Depth = (int32_t)depth;
    else if (Html && !IsLinkKind(kind))
        url->Depth = Html->Depth;
    // 18.
    auto restrictedRefusal = [&](void) {
        Dstrcpy(key, expanded.c_str());
        Log(LOG_BOTH, "<a href=\"%s\">%s</a>\n", H(expanded), H(expanded));
        FreeURL(url);
        return ADD_RESTRICTED;
    };
    bool restricted;
    if (Settings.RestrictImages || IsLinkKind(kind))
        restricted = IsRestricted(url) != 0;
    else
        restricted = IsRestrictedURL(url) >= 1 || IsRestrictedLocalFile(url);
    if (restricted) {
        if (!Settings.LinkChecking)
            return restrictedRefusal();
        url->Flags |= URL_CHECKONLY;
    }
    // 19. A link without a known extension may name a directory: the probe
    // must not follow a redirection meanwhile.
    url->Flags |= URL_NOREDIRECT;
    if (kind == 1 || kind == 2 || kind == 6) {
        std::string before = url->LocalName ? url->LocalName : "";
        if (FileExtention(url) == 1) {
            replacement = RelativeName(url, kind, relative);
            expanded = ExpandURL(url, K_EXPANDED);
            if (IsRestrictedLocalFile(url)) {
                if (!Settings.LinkChecking) {
                    url->Flags &= ~URL_NOREDIRECT;
                    return restrictedRefusal();
                }
                url->Flags |= URL_CHECKONLY;
            }
            // The new name may be one already queued (a directory linked
            // with and without its '/'): queue it once.
            if (strcasecmp(before.c_str(), url->LocalName ? url->LocalName : "") != 0 && duplicate()) {
                Dstrcpy(key, replacement.c_str());
                LogKnown(url, replacement, expanded);
                FreeURL(url);
                return ADD_KNOWN;
            }
        }
    }
    url->Flags &= ~URL_NOREDIRECT;
    Dstrcpy(key, replacement.c_str());
    // 20.
    Enqueue(target, url);
    // 21.
    if (kind == LINK_MAP) {
        free(url->RemoteName);
        url->RemoteName = strdup(expanded.c_str());
        Dstrcpy(key, expanded.c_str());
    }
    // 22.
    LogKnown(url, Dstrval(key), expanded);
    return ADD_QUEUED;
}

// ---------------------------------------------------------------------------

namespace {

// A quit or a passed stop time, seen without taking a pending key or
// consuming an interrupt.
bool StopRequested(void) { return Running == 1 || IsRestrictedTime(); }

bool Found(int status) { return (status >= 200 && status <= 299) || status == 304; }

bool IsIndexName(const char *name)
{
    return strcasecmp(name, INDEX_MAPPED) == 0;
}

void LogEntry(URL *url, int queue)
{
    const char *name = NoLocal(url->LocalName);
    const char *remote = url->RemoteName ? url->RemoteName : "";
    const char *full = Dstrval(STR_URL);
    if (url->Flags & URL_CHECKONLY) {
        Log(LOG_LOCAL, "<P>\n<LI><a name=\"%s\"><b>%s</b></a>\n", H(name), H(remote));
    } else {
        Log(LOG_LOCAL, "<P>\n<LI><a href=\"%s\">&lt;Go&gt;</a> ", H(name[0] == '/' ? name + 1 : name));
        Log(LOG_LOCAL, "<a name=\"%s\"><b>%s</b></a>\n", H(name), H(remote));
    }
    Log(LOG_REMOTE, "<P>\n<LI><a href=\"%s\">&lt;Go&gt;</a> ", H(full));
    Log(LOG_REMOTE, "<a name=\"%s\"><b>%s</b></a>\n", H(name), H(full));

    // 5. A directory's index.
    std::string local = name;
    size_t slash = local.rfind('/');
    if (slash != std::string::npos && IsIndexName(local.c_str() + slash + 1)) {
        std::string dir = local.substr(0, slash);
        Log(LOG_BOTH, "<a name=\"%s\"> </a><BR><I>Directory Reference</I>\n", H(dir));
    }
    // 6.
    const char *last = slash == std::string::npos ? local.c_str() : local.c_str() + slash + 1;
    if ((url->Path && strchr(url->Path, '?')) || (queue == 2 && IsIndexName(last)))
        Log(LOG_BOTH, "<BR><B>Warning: Probable CGI application.</B>\n");
    // 7.
    Log(LOG_BOTH, " <br>First found at depth %ld", (long)url->Depth);
    if (url->Referrer) {
        const char *from = NoLocal(url->ReferrerFile);
        Log(LOG_REMOTE, " by <a href=\"#%s\"><b>%s</b></a>", H(from), H(url->Referrer));
        Log(LOG_LOCAL, " by <a href=\"#%s\"><b>%s</b></a>", H(from), H(from));
    }
    if (url->Flags & URL_CHECKONLY)
        Log(LOG_BOTH, "\n<br>Link-checking only.");
    Log(LOG_BOTH, "\n<ol>\n");
}

// One hook per stored document, by what was stored: hypertext, image map,
// image (from the image queue), anything else the default command.
void RunSaveHooks(URL *url, int result, int queue)
{
    switch (result) {
    case SAVE_HTML: CommandExecute(url, CMD_HTML); break;
    case SAVE_MAP: CommandExecute(url, CMD_MAP); break;
    case SAVE_OTHER: CommandExecute(url, queue == 2 ? CMD_IMAGE : CMD_DEFAULT); break;
    default: break;
    }
}

// Step 8 of the loop for the chosen record. Returns 1 when the record is to
// stay queued: the run was stopped before its response was complete, so it
// goes to the update file with the unretrieved documents.
int Retrieve(URL *url, int queue)
{
    if (Access(url) == 0)
        return 0;
    if (Dstrlen(STR_LOCALPATH) == 0 && queue == 2)
        return 0;
    if (SendCommand(url, "GET") == -1)
        return StopRequested();
    const char *sentAuth = url->Auth, *sentProxy = ProxyPasswd;
    int status = ReadHeader(url, 1);
    // Ask again only with new credentials: a server that refuses without a
    // challenge would otherwise be asked for ever.
    while ((status == 401 || status == 407) && (url->Auth != sentAuth || ProxyPasswd != sentProxy)) {
        Disconnect(url);
        sentAuth = url->Auth;
        sentProxy = ProxyPasswd;
        if (SendCommand(url, "GET") == -1)
            return StopRequested();
        status = ReadHeader(url, 1);
    }
    CommandExecute(url, CMD_RETRIEVED);
    if (Settings.XHeaders && url->Stream)
        rewind(url->Stream);
    bool logged = false;
    if (Found(status) || status == -401) {
        LogUpdate(url, queue);
        logged = true;
        if (status == 304)
            Log(LOG_BOTH, "File not modified.\n");
    }
    while (IsPaused())
        sleep(1);
    if (Found(status)) {
        // Nothing, not even a directory, is made outside the mirror.
        bool going = IsRunning();
        if (going && IsInsideLocalPath(url->LocalName))
            ForgetLocalFile(url->LocalName);
        if (going && IsInsideLocalPath(url->LocalName) && MkDirs(url->LocalName) == 0) {
            int result = SaveURL(url);
            RunSaveHooks(url, result, queue);
        } else if (!going) {
            // Stopped in the transfer (stop time, quit or interrupt): what
            // came is dropped, and the logs say so.
            Log(LOG_BOTH, "<br><font color=red>*** Transfer stopped.  Document not stored.</font>\n");
        }
    } else if (status == -401 || status == 401 || status == 407) {
        Log(LOG_BOTH, "<br><font color=red>Authentication failed.  Document not retrieved.</font>\n");
    } else if (status != 301 && status != 302) {
        Log(LOG_BOTH, "<font color=RED>Bad URL</font>\n");
    }
    // A document that answered with a redirection counts as handled even
    // when nothing was stored, so two pages sending each other on end.
    if (url->Flags & URL_MOVED) {
        RetrievedForm(url, K_RETRIEVED);
        if (!FindMapEntry(MAP_RETRIEVED, Dstrval(K_RETRIEVED), 1))
            InsertName(MAP_RETRIEVED, Dstrval(K_RETRIEVED), Dstrval(K_RETRIEVED), 1);
    }
    return !logged && !Found(status) && StopRequested();
}

void DrainToUpdate(void)
{
    Log(LOG_UPDATE, "# unretrieved documents\n");
    static const int order[3][2] = {{0, 1}, {1, 2}, {2, 3}};
    for (const auto &o : order)
        while (URL *u = *Heads[o[0]]) {
            LogUpdate(u, o[1]);
            RemoveURL(o[1]);
        }
    Log(LOG_BOTH, "<br><B>Automatic stop.</B>");
}

} // namespace

int ProcessURL(void)
{
    while (Html || Images || Maps) {
        // 1.
        DisplayQueue();
        Gui_Keycheck();
        Dstrclr(STR_BASE);
        // 2.
        URL *url = nullptr;
        int queue = 0;
        if (Images) {
            url = Images;
            queue = 2;
        }
        if (Maps && (!url || url->Depth > Maps->Depth)) {
            url = Maps;
            queue = 3;
        }
        if (Html && (!url || url->Depth > Html->Depth)) {
            url = Html;
            queue = 1;
        }
        // 3.
        ExpandURL(url, STR_URL);
        Gui_DisplayCurrent(Dstrval(STR_URL), url->LocalName ? url->LocalName : "");
        // 4. to 7.
        LogEntry(url, queue);
        // 8.
        if (!Retrieve(url, queue))
            RemoveURL(queue);
        // 9.
        Log(LOG_BOTH, "</ol>\n");
        // 10. One failed test is an interrupt; two are a quit or the stop time.
        if (!IsRunning() && !IsRunning())
            DrainToUpdate();
    }
    DisplayQueue();
    return 0;
}
