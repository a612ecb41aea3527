// Crawl queues and the retrieval loop: what happens to every reference, and
// the fetching of queued documents level by level.
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/heap.h"

#include <cstdio>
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
#include "ravelstan/crawl/repair.h"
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
    long length = 0;                           // records, head included
    std::map<long, long> depths;               // records of each depth, head included
};

// Why Access refused a record, in words.
const char *AccessRefusal(URL *url)
{
    if (!IsInsideLocalPath(url->LocalName))
        return "its local name would lie outside the local path";
    return Settings.FileOverwrite == 0 ? "the local file exists and fileoverwrite is never"
                                       : "already retrieved in this run";
}

// Slots of the three queues in the tables below.
enum { Q_HTML = 0, Q_IMAGES = 1, Q_MAPS = 2 };
QueueIndex Index[3];
URL **const Heads[3] = {&Html, &Images, &Maps};

// A local name as the queue's tables keep it: below the local path (the
// same for every file of a run, so not kept 100,000 times), letters lowered.
void NameKeyInto(const char *name, std::string &key)
{
    static const std::string root = Dstrval(STR_LOCALPATH);
    std::string spare;
    key.assign(RootedKey(name ? name : "", root, spare));
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
}

std::string Lowered(const char *name)
{
    std::string key;
    NameKeyInto(name, key);
    return key;
}

void Behind(QueueIndex &ix, URL *url)
{
    std::string key = Lowered(url->LocalName);
    int *count = ix.names.Find(key);
    ix.names.Put(key, count ? *count + 1 : 1);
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

// Kinds followed as links: they go one level deeper and get every restriction.
bool IsLinkKind(int kind)
{
    return kind == LINK_HTML || kind == LINK_ANCHOR || kind == LINK_MAPFILE || kind == LINK_OTHER;
}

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
    if (kind == LINK_MAPFILE)
        return NoLocal(local);
    if (!relative || !Html)
        return local;
    return PathRelativeText(local, Html->LocalName ? Html->LocalName : "");
}

// Network text for the HTML logs; the temporary lives to the end of the
// Log call it is written in.
const char *H(const char *text, std::string &&kept = std::string())
{
    if (!text)
        return "";
    if (HtmlPlain(text))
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
    // Two lines for every reference: put together here rather than by a
    // formatted print.
    static std::string line;
    std::string kept;
    const char *name = H(NoLocal(url->LocalName), std::move(kept));
    line.assign("<a href=\"#").append(name).append("\"><b>").append(H(replacement)).append("</b></a>\n");
    LogText(LOG_LOCAL, line);
    line.assign("<a href=\"#").append(name).append("\"><b>").append(H(remote)).append("</b></a>\n");
    LogText(LOG_REMOTE, line);
}

} // namespace

namespace {

bool SameDocument(const URL *a, const URL *b)
{
    return a->Host == b->Host && a->Port == b->Port && a->Service && b->Service &&
           strcasecmp(a->Service, b->Service) == 0 && strcmp(a->Path ? a->Path : "", b->Path ? b->Path : "") == 0;
}

// Local names stored in this run, with the scheme of the document stored:
// http: and https: documents of one path share one local file, and the one
// stored first stands for both.
std::unordered_map<std::string, const char *> StoredScheme;
// The services of the documents stored so far, each once (letter case
// aside): while the only one is a reference's own, no twin is of another.
std::vector<std::string> StoredServices;

void NoteStoredService(const char *service)
{
    for (const std::string &s : StoredServices)
        if (strcasecmp(s.c_str(), service) == 0)
            return;
    StoredServices.push_back(service);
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
    // A moved head is not its own new location, whatever their local names.
    if (strcasecmp(head->LocalName ? head->LocalName : "", name) == 0 &&
        (!(head->Flags & URL_MOVED) || SameDocument(head, url)))
        return 1;
    // Lowered into one buffer kept for the run: this is asked per reference.
    static std::string lowered;
    NameKeyInto(name, lowered);
    const int *count = ix.names.Find(lowered);
    return count && *count > 0;
}

int RemoveURL(int queue)
{
    int q;
    switch (queue) {
    case LINK_HTML: case LINK_ANCHOR: case LINK_MAPFILE: case LINK_OTHER: q = Q_HTML; break;
    case LINK_IMAGE: q = Q_IMAGES; break;
    case LINK_MAP: q = Q_MAPS; break;
    default: return -1;
    }
    URL *&head = *Heads[q];
    if (!head)
        return 0;
    QueueIndex &ix = Sync(q);
    URL *old = head;
    URL *next = old->Next;
    if (next) {
        // A record behind the head keeps the local name it was queued with.
        std::string key = Lowered(next->LocalName);
        if (int *n = ix.names.Find(key); n && --*n <= 0)
            ix.names.Erase(key);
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
    QueueIndex &h = Sync(Q_HTML);
    *depth = Html ? Html->Depth : 0;
    auto it = h.depths.find(*depth);
    *atDepth = Html && it != h.depths.end() ? it->second : 0;
    *html = h.length;
    *images = Sync(Q_IMAGES).length;
    *maps = Sync(Q_MAPS).length;
}

// ---------------------------------------------------------------------------
// AddURL, step by step. Each step either lets the reference go on (GO_ON) or
// ends it with a result code, the replacement text left in the result key.

namespace {

constexpr int GO_ON = -1;

// Why the latest starting reference (non-zero depth) was not queued. Links
// found in pages are refused too often to be explained one by one.
std::string Refusal;

// One reference on its way through AddURL.
struct Reference {
    URL *url = nullptr;
    int kind = LINK_ERROR;
    int key = 0;              // numbered string for the replacement text
    long depth = 0;           // non-zero: starts a tree at that depth
    bool relative = false;    // replacement relative to the hypertext head
    int target = Q_HTML;      // the queue it goes to
    std::string expanded;     // the record's URL text
    std::string replacement;  // the text for the stored document
    bool unretrieved = false;           // Access found it not handled...
    unsigned long retrievedChanges = 0; // ...with the table as it was then
};

// Kinds found in a page's body rather than followed from it: the status
// application hears them as inline references.
bool IsInlineKind(int kind)
{
    return kind == LINK_IMAGE || kind == LINK_CGI || (kind >= LINK_JAVA && kind <= LINK_PARAM) ||
           kind == LINK_REQUISITE || kind == LINK_REQUISITE_PAGE;
}

int Drop(Reference &r, int code)
{
    FreeURL(r.url);
    return code;
}

// Records why a starting reference was refused; the text is made only then.
template <typename Reason>
void Explain(const Reference &r, Reason reason)
{
    if (r.depth != 0)
        Refusal = reason();
}

std::string Scheme(const URL *url)
{
    std::string scheme = url->Service ? url->Service : "";
    if (!scheme.empty() && scheme.back() == ':')
        scheme.pop_back();
    return scheme;
}

// Which restriction refuses the record, tested in the order IsRestricted
// applies them.
std::string RestrictionReason(URL *url)
{
    if (IsRestrictedURL(url) == 1)
        return "a deny pattern or a robots.txt rule";
    if (IsRestrictedLocalFile(url))
        return "a deny pattern or a robots.txt rule on its local name";
    std::string why;
    if (IsRestrictedHost(url))
        why = "the host restriction (" + HostRestrictionText() + ")";
    else if (IsRestrictedPath(url->Path))
        why = std::string("the path restriction (") + Dstrval(STR_RESTRICTPATH) + ")";
    else if (IsRestrictedDepth(url->Depth))
        why = "the depth limit (" + std::to_string(Settings.RestrictDepth) + ")";
    else
        return "the restrictions";
    return why;
}

// The page being scanned names the target's local file: the end of the run
// gives the reference back its URL should that file never be stored.
void NoteReference(const Reference &r, const std::string &replacement)
{
    if (!r.relative || r.kind == LINK_MAP || r.kind == LINK_MAPFILE || !Html || Dstrlen(STR_LOCALPATH) == 0)
        return;
    bool css = Html->ContentType && *Html->ContentType ? strncasecmp(Html->ContentType, "text/css", 8) == 0
                                                       : CheckExt(Html->LocalName) == 2;
    NoteLocalReference(Html->LocalName, css, r.url->LocalName, replacement.c_str(), r.expanded.c_str());
}

// Where the logs name the document being scanned, for a failure found in it.
const char *PageAnchor(void) { return Html ? NoLocal(Html->LocalName) : ""; }

int Finish(Reference &r, int code, const std::string &replacement)
{
    Dstrcpy(r.key, replacement.c_str());
    return Drop(r, code);
}

// The reference points at a document already known: its local copy, one
// saved before or one queued.
int Known(Reference &r, int code, const std::string &replacement, const std::string &remote)
{
    NoteReference(r, replacement);
    Dstrcpy(r.key, replacement.c_str());
    LogKnown(r.url, replacement, remote);
    return Drop(r, code);
}

void Expand(Reference &r) { r.expanded = ExpandURL(r.url, K_EXPANDED); }

// A "javascript:" reference is not another service to be left alone: it
// gets its own result below.
bool IsJavaScript(const URL *url)
{
    return url->Service && strcasecmp(url->Service, "javascript:") == 0;
}

int RefuseService(Reference &r)
{
    if (IsJavaScript(r.url) || !IsRestrictedService(r.url))
        return GO_ON;
    Explain(r, [&] { return "unsupported scheme '" + Scheme(r.url) + "'"; });
    Log(LOG_BOTH, "Service: %s\n", HtmlLink(r.expanded.c_str()).c_str());
    CommandExecute(r.url, CMD_FOUND);
    return Drop(r, ADD_NOTQUEUED);
}

void RecogniseScript(Reference &r)
{
    if (r.url->Path && strncmp(r.url->Path, "&{", 2) == 0) {
        r.kind = LINK_ENTITY;
        r.url->Flags |= URL_SCRIPT;
        // An entity is its own text, with no server in front.
        Expand(r);
    } else if (IsJavaScript(r.url)) {
        r.kind = LINK_JAVASCRIPT;
    }
}

// Names the kind in both HTML logs; an update becomes its plain kind with
// the update flag.
void LogKind(Reference &r)
{
    switch (r.kind) {
    case LINK_HTML: case LINK_IMAGE: case LINK_MAP: case LINK_ANCHOR: case LINK_MAPFILE: case LINK_OTHER:
        if (r.depth == 1)
            Log(LOG_BOTH, "<font color=red>Adding:</font> ");
        else
            Log(LOG_BOTH, "%s", r.kind == LINK_MAP ? "Map: " : r.kind == LINK_IMAGE ? "Image: " : "Link: ");
        if (r.kind == LINK_IMAGE && Settings.FileOverwrite == 1)
            r.url->Flags |= URL_UPDATE;
        break;
    case LINK_REQUISITE: case LINK_REQUISITE_PAGE:
        Log(LOG_BOTH, "Requisite: ");
        // A file with references of its own is scanned whole, as pages are.
        if (r.kind == LINK_REQUISITE && Settings.FileOverwrite == 1)
            r.url->Flags |= URL_UPDATE;
        break;
    case LINK_UPDATE_HTML: case LINK_UPDATE_IMAGE: case LINK_UPDATE_MAP:
        r.kind = r.kind - LINK_UPDATE_HTML + LINK_HTML;
        r.url->Flags |= URL_UPDATE;
        Log(LOG_BOTH, "<font color=red>Updating:</font> ");
        break;
    case LINK_JAVASCRIPT: Log(LOG_BOTH, "JavaScript: "); break;
    case LINK_ENTITY: Log(LOG_BOTH, "JavaScript Entity: "); break;
    case LINK_APPLET: Log(LOG_BOTH, "Applet: "); break;
    case LINK_OBJECT: Log(LOG_BOTH, "Object: "); break;
    case LINK_PARAM: Log(LOG_BOTH, "Param: "); break;
    default: break;
    }
}

int RefuseUnresolvedServer(Reference &r)
{
    if (!r.url->Host || FindName(MAP_SERVER, r.url->Host, 1, -1) != SERVER_UNRESOLVED || Proxy_isusing())
        return GO_ON;
    Explain(r, [&] { return std::string("cannot resolve the host name '") + r.url->Host + "'"; });
    Log(LOG_BOTH, "Unresolved Server: %s\n", HtmlLink(r.expanded.c_str()).c_str());
    Gstats_fail(r.expanded.c_str(), PageAnchor(), "Unable to resolve host");
    return Drop(r, ADD_UNRESOLVED);
}

// An anchor is a map link when it encloses an ismap image.
void ResolveAnchor(Reference &r)
{
    if (r.kind != LINK_ANCHOR)
        return;
    if (IsImageMap(Html)) {
        r.kind = LINK_MAP;
        Expand(r);
    } else {
        r.kind = LINK_HTML;
    }
}

// Picks the queue and the replacement text; kinds that are never queued
// end here.
int ChooseQueue(Reference &r)
{
    r.relative = Html && r.depth == 0;
    switch (r.kind) {
    case LINK_HTML: case LINK_MAPFILE: case LINK_OTHER: case LINK_REQUISITE_PAGE:
        r.target = Q_HTML;
        r.replacement = RelativeName(r.url, r.kind, r.relative);
        return GO_ON;
    case LINK_IMAGE: case LINK_APPLET: case LINK_OBJECT: case LINK_PARAM: case LINK_REQUISITE:
        r.target = Q_IMAGES;
        r.replacement = RelativeName(r.url, r.kind, r.relative);
        return GO_ON;
    case LINK_MAP:
        r.target = Q_MAPS;
        Expand(r);
        if (!QueryMapFile(r.url)) {
            Log(LOG_BOTH, "Unknown Map Type: %s\n", HtmlLink(r.expanded.c_str()).c_str());
            Explain(r, [] { return "not an image map of a known type"; });
            return Finish(r, ADD_NOTQUEUED, r.expanded);
        }
        Expand(r);
        r.replacement = std::string(Dstrval(STR_ISMAP)) + "\\" + RelativeName(r.url, r.kind, r.relative);
        return GO_ON;
    case LINK_JAVASCRIPT:
        Explain(r, [] { return "a javascript: URL is not retrieved"; });
        Log(LOG_BOTH, "%s\n", H(r.expanded));
        return Finish(r, ADD_JAVASCRIPT, r.expanded);
    case LINK_ENTITY:
        Explain(r, [] { return "a script entity is not retrieved"; });
        Log(LOG_BOTH, "%s\n", H(r.url->Path));
        return Finish(r, ADD_ENTITY, r.expanded);
    default:
        Explain(r, [] { return "not a kind of link that is retrieved"; });
        Log(LOG_BOTH, "UNKNOWN: ");
        return Drop(r, ADD_NOTQUEUED);
    }
}

// The local copy stays (Access said so): the reference points at it.
int KeepLocalCopy(Reference &r)
{
    Explain(r, [&] { return AccessRefusal(r.url); });
    return Known(r, ADD_LOCALCOPY, r.replacement, r.expanded);
}

// A document that failed in this run is not asked for again.
int RefuseFailed(Reference &r)
{
    if (!Gstats_failure(r.expanded.c_str()))
        return GO_ON;
    Dstrcpy(r.key, r.expanded.c_str());
    Log(LOG_BOTH, "%s\n", HtmlLink(r.expanded.c_str()).c_str());
    return Drop(r, ADD_FAILED);
}

// The replacement without a map's prefix: what ChooseQueue gave, for every
// kind but a map.
std::string PlainReplacement(const Reference &r)
{
    return r.kind == LINK_MAP ? RelativeName(r.url, r.kind, r.relative) : r.replacement;
}

int RefuseSaved(Reference &r)
{
    // Access found no record of the document a moment ago, and neither the
    // record nor the table has changed since: it is not asked again.
    bool asked = r.unretrieved && r.kind != LINK_MAP && r.retrievedChanges == MapChanges[MAP_RETRIEVED];
    std::string retrieved;
    if (!asked) {
        RetrievedForm(r.url, K_RETRIEVED);
        retrieved = Dstrval(K_RETRIEVED);
    }
    if (asked || !FindMapEntry(MAP_RETRIEVED, retrieved.c_str(), 1)) {
        // Stored already from the other scheme.
        bool sameScheme = StoredServices.size() == 1 && r.url->Service &&
                          strcasecmp(StoredServices[0].c_str(), r.url->Service) == 0;
        auto twin = StoredScheme.empty() || sameScheme ? StoredScheme.end()
                                                       : StoredScheme.find(Lowered(r.url->LocalName));
        if (twin == StoredScheme.end() || !r.url->Service || strcasecmp(twin->second, r.url->Service) == 0)
            return GO_ON;
    }
    if (asked) {
        // The twin's reference names the handled URL all the same.
        RetrievedForm(r.url, K_RETRIEVED);
        retrieved = Dstrval(K_RETRIEVED);
    }
    Explain(r, [] { return "already retrieved in this run"; });
    return Known(r, ADD_KNOWN, PlainReplacement(r), retrieved);
}

bool IsQueued(const Reference &r)
{
    return CheckDuplicateURL(Html, r.url) || (r.target == Q_IMAGES && CheckDuplicateURL(Images, r.url)) ||
           (r.target == Q_MAPS && CheckDuplicateURL(Maps, r.url));
}

int RefuseQueued(Reference &r)
{
    if (!IsQueued(r))
        return GO_ON;
    Explain(r, [] { return "already queued"; });
    return Known(r, ADD_KNOWN, PlainReplacement(r), r.expanded);
}

// Images, maps and embedded objects belong to their page's depth; links
// keep the parent's depth plus one.
void SetDepth(Reference &r)
{
    if (r.depth != 0)
        r.url->Depth = (int32_t)r.depth;
    else if (Html && !IsLinkKind(r.kind))
        r.url->Depth = Html->Depth;
}

int RefuseRestricted(Reference &r)
{
    Explain(r, [&] { return "outside " + RestrictionReason(r.url); });
    Dstrcpy(r.key, r.expanded.c_str());
    Log(LOG_BOTH, "%s\n", HtmlLink(r.expanded.c_str()).c_str());
    return Drop(r, ADD_RESTRICTED);
}

// A restricted reference is refused, or kept for link checking only.
int ApplyRestrictions(Reference &r)
{
    bool restricted;
    if (Settings.RestrictImages || IsLinkKind(r.kind))
        restricted = IsRestricted(r.url) != 0;
    else
        restricted = IsRestrictedURL(r.url) >= 1 || IsRestrictedLocalFile(r.url);
    if (!restricted)
        return GO_ON;
    if (!Settings.LinkChecking)
        return RefuseRestricted(r);
    r.url->Flags |= URL_CHECKONLY;
    return GO_ON;
}

// A link without a known extension may name a directory: the probe must not
// follow a redirection meanwhile, and the local name it gives is tested again.
int ProbeExtension(Reference &r)
{
    // A file a page needs to display is no directory; a frame's page may be.
    if (r.kind != LINK_HTML && r.kind != LINK_IMAGE && r.kind != LINK_OTHER && r.kind != LINK_REQUISITE_PAGE)
        return GO_ON;
    std::string before = r.url->LocalName ? r.url->LocalName : "";
    if (FileExtention(r.url) != 1)
        return GO_ON;
    r.replacement = RelativeName(r.url, r.kind, r.relative);
    Expand(r);
    if (IsRestrictedLocalFile(r.url)) {
        if (!Settings.LinkChecking)
            return RefuseRestricted(r);
        r.url->Flags |= URL_CHECKONLY;
    }
    // The new name may be one already queued (a directory linked with and
    // without its '/'): queue it once.
    if (strcasecmp(before.c_str(), r.url->LocalName ? r.url->LocalName : "") != 0 && IsQueued(r))
        return Known(r, ADD_KNOWN, r.replacement, r.expanded);
    return GO_ON;
}

int QueueReference(Reference &r)
{
    Dstrcpy(r.key, r.replacement.c_str());
    Enqueue(r.target, r.url);
    NoteReference(r, r.replacement);
    // A map is named in the stored page by its remote URL.
    if (r.kind == LINK_MAP) {
        free(r.url->RemoteName);
        r.url->RemoteName = strdup(r.expanded.c_str());
        Dstrcpy(r.key, r.expanded.c_str());
    }
    LogKnown(r.url, Dstrval(r.key), r.expanded);
    return ADD_QUEUED;
}

} // namespace

int AddURL(const char *text, int kind, int key, long depth)
{
    // The text may live in a numbered string that the work below reuses.
    std::string reference = text ? text : "";
    if (depth != 0)
        Refusal.clear();
    if (reference.empty() && Dstrlen(STR_BASE) == 0) {
        if (depth != 0)
            Refusal = "no URL";
        Dstrclr(key);
        return ADD_EMPTY;
    }
    Gstats(STAT_FOUND, 1);
    URL *url = AllocURL(reference.c_str(), depth ? nullptr : Html);
    if (!url) {
        if (depth != 0)
            Refusal = "out of memory";
        Dstrcpy(key, reference.c_str());
        return ADD_NOTQUEUED;
    }
    Reference r;
    r.url = url;
    r.kind = kind;
    r.key = key;
    r.depth = depth;
    Expand(r);
    if (depth != 1)
        CommandSendPipe(IsInlineKind(kind) ? "INLINE " : "LINK ", r.expanded.c_str(), 0);
    Dstrcpy(key, r.expanded.c_str());
    Log(LOG_BOTH, "  <li>");

    int code = RefuseService(r);
    if (code != GO_ON)
        return code;
    RecogniseScript(r);
    LogKind(r);
    CommandExecute(url, CMD_FOUND);
    if ((code = RefuseUnresolvedServer(r)) != GO_ON)
        return code;
    int access = r.kind != LINK_JAVASCRIPT && r.kind != LINK_ENTITY ? Access(url) : 1;
    bool keepLocal = access == 0;
    r.unretrieved = access == -1;
    r.retrievedChanges = MapChanges[MAP_RETRIEVED];
    ResolveAnchor(r);
    if ((code = ChooseQueue(r)) != GO_ON)
        return code;
    if (keepLocal)
        return KeepLocalCopy(r);
    if ((code = RefuseFailed(r)) != GO_ON || (code = RefuseSaved(r)) != GO_ON || (code = RefuseQueued(r)) != GO_ON)
        return code;
    SetDepth(r);
    if ((code = ApplyRestrictions(r)) != GO_ON)
        return code;
    url->Flags |= URL_NOREDIRECT;
    code = ProbeExtension(r);
    if (code != GO_ON)
        return code;
    url->Flags &= ~URL_NOREDIRECT;
    return QueueReference(r);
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

    // A directory's index.
    std::string local = name;
    size_t slash = local.rfind('/');
    if (slash != std::string::npos && IsIndexName(local.c_str() + slash + 1)) {
        std::string dir = local.substr(0, slash);
        Log(LOG_BOTH, "<a name=\"%s\"> </a><BR><I>Directory Reference</I>\n", H(dir));
    }
    // A query, or an index name among the images, is most likely a program.
    const char *last = slash == std::string::npos ? local.c_str() : local.c_str() + slash + 1;
    if ((url->Path && strchr(url->Path, '?')) || (queue == LINK_IMAGE && IsIndexName(last)))
        Log(LOG_BOTH, "<BR><B>Warning: Probable CGI application.</B>\n");
    // Where it was found.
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
    case SAVE_OTHER: CommandExecute(url, queue == LINK_IMAGE ? CMD_IMAGE : CMD_DEFAULT); break;
    default: break;
    }
}

// What became of the document just processed, for its line of plain output.
struct Outcome {
    std::string note;     // said after the line; empty: nothing to add
    bool failed = false;  // not retrieved, or not stored
    bool kept = false;    // a local file holds it (stored or unchanged)
    bool answered = false;  // a response was read
};
Outcome Done;

void Fail(const char *note)
{
    Done.failed = true;
    Done.note = note;
}

// What went wrong, as the server said it: its status line without the
// protocol word.
std::string StatusReason(URL *url, int status)
{
    char line[256] = "";
    if (url->Stream) {
        long at = ftell(url->Stream);
        rewind(url->Stream);
        if (!fgets(line, sizeof line, url->Stream))
            line[0] = 0;
        fseek(url->Stream, at, SEEK_SET);
    }
    std::string text;
    const char *space = strchr(line, ' ');
    if (strncasecmp(line, "http", 4) == 0 && space)
        for (const char *p = space + 1; *p; p++)
            text += (unsigned char)*p < ' ' ? ' ' : *p;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text.empty())
        text = line[0] ? "no status line" : "no response";
    if (status == -401 || status == 401 || status == 407)
        text = "Authentication failed: " + text;
    return text;
}

// A document that could not be retrieved or stored: counted, and listed
// with its reason at the end of the run.
void Count(URL *url, const std::string &reason)
{
    Gstats_fail(Dstrval(STR_URL), NoLocal(url->LocalName), reason.c_str());
}

// The connection failed: the reason is what the connection code said.
int NoConnection(URL *url)
{
    Done.failed = true;
    if (StopRequested()) {
        Done.note = "stopped; kept in the update file";
        return 1;
    }
    const char *said = Gui_LastFailure();
    Count(url, *said ? said : "No response");
    return 0;
}

// Documents stopped while the run went on: written after "# unretrieved
// documents" when the run ends, so that a later run fetches them.
std::vector<std::string> StoppedDocuments;

// A document not completed: when the run itself is stopping it stays queued
// (returns 1) and goes out with the queue; otherwise it is noted.
int Unretrieved(URL *url, int queue)
{
    if (StopRequested())
        return 1;
    StoppedDocuments.push_back(UpdateLine(url, queue));
    return 0;
}

void WriteUnretrievedHeading(void)
{
    Log(LOG_UPDATE, "# unretrieved documents\n");
    for (const std::string &line : StoppedDocuments)
        Log(LOG_UPDATE, "%s", line.c_str());
    StoppedDocuments.clear();
}

// Requests, reads and saves the chosen record. Returns 1 when the record is to
// stay queued: the run was stopped before its response was complete, so it
// goes to the update file with the unretrieved documents.
int Retrieve(URL *url, int queue)
{
    Done = Outcome();
    if (Access(url) == 0) {
        Done.note = std::string("not requested: ") + AccessRefusal(url);
        return 0;
    }
    if (Dstrlen(STR_LOCALPATH) == 0 && queue == LINK_IMAGE) {
        Done.note = "not requested: images are not read without a local path";
        return 0;
    }
    // A stop seen from here on (quit, stop time, or an interrupt spent on
    // the way) means the document was not fetched and saved whole.
    unsigned long stops = RunStops;
    AuthTries tries;
    Auth_Sent(tries, url);
    if (SendCommand(url, "GET") == -1)
        return NoConnection(url);
    int status = ReadHeader(url, 1);
    // Ask again only with credentials not tried yet: a server that refuses
    // without a challenge, or cycles through realms, would be asked for ever.
    while (Auth_Retry(tries, url, status)) {
        Disconnect(url);
        if (SendCommand(url, "GET") == -1)
            return NoConnection(url);
        status = ReadHeader(url, 1);
    }
    Done.answered = true;
    CommandExecute(url, CMD_RETRIEVED);
    if (Settings.XHeaders && url->Stream)
        rewind(url->Stream);
    bool logged = false;
    if (status == 304 || status == -401) {
        LogUpdate(url, queue);
        logged = true;
        if (status == 304)
            Log(LOG_BOTH, "File not modified.\n");
    }
    while (IsPaused())
        sleep(1);
    if (Found(status)) {
        bool whole = status == 304 || (IsRunning() && RunStops == stops);
        if (whole && (url->Flags & URL_CUTSHORT) && status != 304) {
            // The previous copy stays and a later run asks again.
            Log(LOG_BOTH, "<br><font color=red>*** Document not stored.</font>\n");
            Fail("cut short; not stored");
            Count(url, "Transfer cut short");
            StoppedDocuments.push_back(UpdateLine(url, queue));
            return 0;
        }
        int result = whole ? SaveURL(url) : SAVE_STOPPED;
        if (result == SAVE_STOPPED) {
            // What came is dropped, the previous copy stays, and the
            // document goes to the update file as not retrieved.
            Log(LOG_BOTH, "<br><font color=red>*** Transfer stopped.  Document not stored.</font>\n");
            Fail("transfer stopped; not stored");
            return Unretrieved(url, queue);
        }
        if (!logged)
            LogUpdate(url, queue);
        RunSaveHooks(url, result, queue);
        if (url->Service && !(url->Flags & URL_MOVED)) {
            StoredScheme[Lowered(url->LocalName)] = url->Service;
            NoteStoredService(url->Service);
        }
        bool stored = Dstrlen(STR_LOCALPATH) > 0 && !(url->Flags & URL_CHECKONLY);
        if (stored && result == SAVE_FAILED) {
            Fail("not stored");
            Count(url, "Unable to write to file");
        }
        Done.kept = stored && result != SAVE_FAILED;
        logged = true;
    } else if (status == -401 || status == 401 || status == 407) {
        Log(LOG_BOTH, "<br><font color=red>Authentication failed.  Document not retrieved.</font>\n");
        Fail("authentication failed");
        Count(url, StatusReason(url, status));
    } else {
        if (status != 301 && status != 302)
            Log(LOG_BOTH, "<font color=RED>Bad URL</font>\n");
        Done.failed = true;
        if ((status == 301 || status == 302) && url->Redirects >= REDIRECT_MAX)
            Count(url, "More than " + std::to_string(REDIRECT_MAX) + " redirections");
        else
            Count(url, StatusReason(url, status));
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

// The smallest depth first; at equal depth images, then maps, then
// hypertext. The queue is named by its link kind, as RemoveURL takes it.
URL *NextRecord(int *queue)
{
    URL *url = nullptr;
    *queue = 0;
    if (Images) {
        url = Images;
        *queue = LINK_IMAGE;
    }
    if (Maps && (!url || url->Depth > Maps->Depth)) {
        url = Maps;
        *queue = LINK_MAP;
    }
    if (Html && (!url || url->Depth > Html->Depth)) {
        url = Html;
        *queue = LINK_HTML;
    }
    return url;
}

void DrainToUpdate(void)
{
    WriteUnretrievedHeading();
    static const int order[3][2] = {{Q_HTML, LINK_HTML}, {Q_IMAGES, LINK_IMAGE}, {Q_MAPS, LINK_MAP}};
    for (const auto &o : order)
        while (URL *u = *Heads[o[0]]) {
            LogUpdate(u, o[1]);
            RemoveURL(o[1]);
        }
    Log(LOG_BOTH, "<br><B>Automatic stop.</B>");
}

} // namespace

const char *DocumentProblem(void)
{
    return Done.failed ? Done.note.c_str() : "";
}

const char *AddURLRefusal(void)
{
    return Refusal.c_str();
}

int ProcessURL(void)
{
    HeapPrepare();
    while (Html || Images || Maps) {
        HeapGrown();
        DisplayQueue();
        Gui_Keycheck();
        Dstrclr(STR_BASE);
        int queue;
        URL *url = NextRecord(&queue);
        ExpandURL(url, STR_URL);
        Gui_DisplayCurrent(Dstrval(STR_URL), url->LocalName ? url->LocalName : "");
        LogEntry(url, queue);
        int stays = Retrieve(url, queue);
        Gui_DisplayDocument(Done.answered ? (url->Status == -401 ? 401 : url->Status) : 0, Done.answered ? url->Size : -1, Dstrval(STR_URL),
                            Done.kept ? url->LocalName : "", Done.note.c_str(), Done.failed);
        if (!stays)
            RemoveURL(queue);
        Log(LOG_BOTH, "</ol>\n");
        // One failed test is an interrupt; two are a quit or the stop time.
        if (!IsRunning() && !IsRunning())
            DrainToUpdate();
    }
    if (!StoppedDocuments.empty())
        WriteUnretrievedHeading();
    RepairLinks();
    DisplayQueue();
    return 0;
}
