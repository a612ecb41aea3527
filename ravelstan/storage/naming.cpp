// Local file naming: URL paths to local file names, the retrieval decision,
// extension classes, and the one place files are opened.
#include "ravelstan/storage/naming.h"
#include "ravelstan/storage/pathtable.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_map>

#include "core/dstr.h"
#include "core/paths.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"
#include "ravelstan/restrict/restrict.h"

char INDEX_MAPPED[80] = "index.html";

// Work strings: one mapped component, the expanded URL of Access.
static constexpr int K_COMPONENT = 28;
static constexpr int K_EXPANDED = 27;

// Longest base and extension a component keeps.
static constexpr size_t BASE_MAX = 128;
static constexpr size_t EXT_MAX = 127;
// Counters an 8.3 name can write with its three letters.
static constexpr int DOS_LETTER_COUNTERS = 26 * 26 * 26;


static const char *ValueOf(const Element *e) { return e->value ? e->value : e->name; }

static std::string Lower(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return out;
}

// Beside each table: how many entries carry each local name (lowered), so
// that the uniqueness test is one lookup, and where the counter search of a
// base last ended. Rebuilt whenever the table changed behind MapName's back.
struct NameIndex {
    bool valid = false;
    unsigned long version = 0;
    std::unordered_map<std::string, int> taken;
    std::unordered_map<std::string, int> next;
};
static NameIndex Indexes[MAP_TABLES];

static NameIndex &SyncIndex(int table)
{
    NameIndex &ix = Indexes[table];
    if (ix.valid && ix.version == MapChanges[table])
        return ix;
    ix.taken.clear();
    ix.next.clear();
    SettleNames(table);
    ADT *adt = &MapADT[table];
    for (void *n = adt->Minimum(MapRoot[table]); n; n = adt->Successor(n))
        ix.taken[Lower(ValueOf((Element *)adt->Data(n)))]++;
    ix.valid = true;
    ix.version = MapChanges[table];
    return ix;
}

void MapChangeInvalid(char *text)
{
    if (!text)
        return;
    for (unsigned char *p = (unsigned char *)text; *p; p++) {
        bool letter = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
        bool digit = *p >= '0' && *p <= '9';
        if (!letter && !digit && !strchr("@#^_-.", *p))
            *p = '_';
    }
}

static void DosExtension(std::string &ext)
{
    static const char *const swaps[][2] = {
        {".mpeg", ".mpg"}, {".jpeg", ".jpg"}, {".text", ".txt"}, {".shtml", ".htm"}};
    for (const auto &s : swaps)
        if (strcasecmp(ext.c_str(), s[0]) == 0) {
            ext = s[1];
            break;
        }
    if (ext.size() > 4)
        ext.resize(4);
}

static std::string Candidate(const std::string &base, const std::string &ext, int n, bool dos)
{
    std::string c;
    if (!dos) {
        c = base;
        if (n != 0)
            c += "." + std::to_string(n);
    } else {
        c = base.substr(0, 8);
        if (n != 0 && n <= DOS_LETTER_COUNTERS) {
            c.resize(c.size() < 5 ? c.size() : 5);
            int k = n - 1;
            c += (char)('A' + k / 676);
            c += (char)('A' + (k % 676) / 26);
            c += (char)('A' + k % 26);
        } else if (n != 0) {
            // The letters are used up: six base-36 digits after two
            // characters of the base still give an 8.3 name, and a new one
            // for every counter, so the search always ends.
            static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
            c.resize(c.size() < 2 ? c.size() : 2);
            char tail[7];
            unsigned k = (unsigned)(n - 1);
            for (int i = 5; i >= 0; i--, k /= 36)
                tail[i] = digits[k % 36];
            tail[6] = 0;
            c += tail;
        }
        for (char &ch : c)
            if (ch == '.')
                ch = '_';
    }
    c += ext;
    MapChangeInvalid(c.data());
    return c;
}

// A name that would break the update file's "mapfile" line apart.
static bool SplitsMapfileLine(const std::string &name)
{
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7f)
            return true;
    return false;
}

int MapName(int table, const char *name, int key, int n)
{
    std::string nm = name ? name : "";
    Dstrclr(key);
    if (nm.empty() || table < 0 || table >= MAP_TABLES)
        return 1;
    if (Element *e = FindMapEntry(table, nm.c_str(), 1)) {
        Dstrcpy(key, ValueOf(e));
        return 1;
    }
    size_t dot = nm.rfind('.');
    std::string base = nm, ext;
    size_t query = Settings.Offline ? nm.find('?') : std::string::npos;
    if (query != std::string::npos) {
        // A name with a query keeps it all, and gets the extension of the
        // name before the query once more at its end: a browser opening the
        // file knows it by that.
        dot = query > 0 ? nm.rfind('.', query - 1) : std::string::npos;
        if (dot != std::string::npos && dot != 0)
            ext = nm.substr(dot, query - dot);
    } else if (dot != std::string::npos && dot != 0) {
        base = nm.substr(0, dot);
        ext = nm.substr(dot);
    }
    if (base.size() > BASE_MAX)
        base.resize(BASE_MAX);
    if (ext.size() > EXT_MAX)
        ext.resize(EXT_MAX);
    bool dos = Settings.FatFormat != 0;
    if (dos)
        DosExtension(ext);

    // Candidates from counter 1 on depend only on this key; the ones below
    // the remembered counter were all taken, and entries only come and go
    // through a change that rebuilds the index.
    NameIndex &ix = SyncIndex(table);
    std::string stem = Lower(dos ? base.substr(0, 5) : base);
    std::string hintKey = std::to_string(stem.size()) + ':' + stem + Lower(ext);
    bool hinted = n <= 1;
    std::string cand;
    for (;; n++) {
        if (n >= 1 && hinted) {
            auto it = ix.next.find(hintKey);
            if (it != ix.next.end() && it->second > n)
                n = it->second;
        }
        cand = Candidate(base, ext, n, dos);
        if (!ix.taken.count(Lower(cand)))
            break;
    }
    if (hinted && n >= 1)
        ix.next[hintKey] = n + 1;

    InsertName(table, nm.c_str(), cand.c_str(), 1);
    Element *e = FindMapEntry(table, nm.c_str(), 1);
    std::string local = e ? ValueOf(e) : cand;
    ix.taken[Lower(local)]++;
    ix.version = MapChanges[table];
    Dstrcpy(key, local.c_str());
    if (strcasecmp(local.c_str(), nm.c_str()) != 0 && !SplitsMapfileLine(nm))
        Log(LOG_UPDATE, "mapfile %s %s\n", nm.c_str(), local.c_str());
    return 1;
}

// A mapped component becomes one plain directory entry: never a step up or
// a stay, never more than one level.
static std::string SafeComponent(const char *mapped)
{
    std::string c = mapped;
    if (c == "." || c == "..")
        return "_" + c;
    for (char &ch : c)
        if (ch == '/')
            ch = '_';
    return c;
}

// Whole paths mapped before: while no file-name entry has left the table,
// a path maps as it did, without a lookup per component.
// Sixteen bytes, so that a record with a path of some 36 characters fits in
// one cache line. A path mapped to another keeps that one as the record's
// extra text (never empty: such a path is not kept).
struct MappedValue {
    // The handled URL last found for a reference to this path, while no
    // element has left that table since (checked against the key anyway:
    // http: and https: share a path); not kept past 2^32 removals.
    const Element *retrieved;
    uint32_t removals;
    uint32_t note;  // LastMappedNote's number
};
static struct {
    unsigned long removals = 0;
    bool offline = false;  // the query rule the paths were mapped with
    PathTable<MappedValue> paths;
    unsigned long clears = 0;
    // The record of the path mapped last, while the table holds it.
    size_t last = SIZE_MAX;
    unsigned long lastClears = 0;
} MappedPaths;
static constexpr size_t MAPPED_PATHS_MAX = 200000;

void MapPath(int source, int result)
{
    FlipSlashes(Dstrval(source), '/');
    unsigned long removals = MapRemovals(MAP_FILE);
    bool offline = Settings.Offline != 0;
    if (MappedPaths.removals != removals || MappedPaths.paths.Size() >= MAPPED_PATHS_MAX ||
        MappedPaths.offline != offline) {
        MappedPaths.paths.Clear();
        MappedPaths.removals = removals;
        MappedPaths.offline = offline;
        MappedPaths.clears++;
    }
    MappedPaths.last = SIZE_MAX;
    size_t at = MappedPaths.paths.FindAt(Dstrval(source));
    if (at != SIZE_MAX) {
        MappedPaths.last = at;
        MappedPaths.lastClears = MappedPaths.clears;
        std::string_view mapped = MappedPaths.paths.ExtraAt(at);
        if (mapped.empty()) {
            if (result != source)
                Dstrcpy(result, Dstrval(source));
            return;
        }
        Dstrcpy(result, "");
        Dstrncat(result, mapped.data(), (int)mapped.size());
        return;
    }
    std::string src = Dstrval(source);
    std::string out;
    size_t i = 0;
    if (!src.empty() && src[0] == '/') {
        out = "/";
        i = 1;
    }
    // For an offline copy the query, slashes and all, belongs to the last
    // component: the file keeps one name with its extension at the end.
    size_t query = offline ? src.find('?') : std::string::npos;
    while (i <= src.size()) {
        size_t j = src.find('/', i);
        if (j == std::string::npos || j > query)
            j = src.size();
        if (j > i) {
            std::string comp = src.substr(i, j - i);
            MapName(MAP_FILE, comp.c_str(), K_COMPONENT, 0);
            out += SafeComponent(Dstrval(K_COMPONENT));
            if (j < src.size())
                out += '/';
        }
        i = j + 1;
    }
    Dstrcpy(result, out.c_str());
    bool changed = out != src;
    if (MapRemovals(MAP_FILE) == MappedPaths.removals && !(changed && out.empty())) {
        // Most paths map to themselves: nothing more to keep or to read.
        MappedPaths.last =
            MappedPaths.paths.Put(src, {nullptr, 0, 0}, changed ? std::string_view(out) : std::string_view());
        MappedPaths.lastClears = MappedPaths.clears;
    }
}

// The record of the path mapped last, when it mapped to the text given.
static MappedValue *LastMapped(std::string_view mapped)
{
    if (MappedPaths.last == SIZE_MAX || MappedPaths.lastClears != MappedPaths.clears)
        return nullptr;
    auto &record = MappedPaths.paths.HeadAt(MappedPaths.last);
    std::string_view text = MappedPaths.paths.ExtraAt(MappedPaths.last);
    if (text.empty())
        text = MappedPaths.paths.TextAt(MappedPaths.last);
    return text == mapped ? &record.value : nullptr;
}

uint32_t *LastMappedNote(std::string_view mapped)
{
    MappedValue *record = LastMapped(mapped);
    return record ? &record->note : nullptr;
}

// The handled URL named text: a reference is usually to the path just
// mapped for it, whose record remembers what the lookup found last time.
static const Element *FindRetrieved(const URL *url, const char *text)
{
    MappedValue *record = url->RemoteName ? LastMapped(url->RemoteName) : nullptr;
    unsigned long removals = MapRemovals(MAP_RETRIEVED);
    if (record && record->retrieved && record->removals == removals &&
        SameMapKey(MAP_RETRIEVED, record->retrieved->name, text))
        return record->retrieved;
    const Element *e = FindMapEntry(MAP_RETRIEVED, text, 1);
    if (record && e && removals <= UINT32_MAX) {
        record->retrieved = e;
        record->removals = (uint32_t)removals;
    }
    return e;
}

int IsInsideLocalPath(const char *path)
{
    if (Dstrlen(STR_LOCALPATH) == 0)
        return 1;
    if (!path)
        return 0;
    // The root with one '/' behind it, compared where it lies.
    const char *root = Dstrval(STR_LOCALPATH);
    size_t n = strlen(root);
    if (n == 0 || strncmp(path, root, n) != 0)
        return 0;
    const char *rest = path + n;
    if (root[n - 1] != '/' && *rest++ != '/')
        return 0;
    if (!*rest)
        return 0;
    // Every step below the root must go down.
    while (*rest) {
        const char *slash = strchr(rest, '/');
        size_t len = slash ? (size_t)(slash - rest) : strlen(rest);
        if ((len == 1 && rest[0] == '.') || (len == 2 && rest[0] == '.' && rest[1] == '.'))
            return 0;
        rest += len + (slash ? 1 : 0);
    }
    return 1;
}

static const char *const ExtentionList[] = {
    "html|htm|shtml|stm|sml|phtml|asp",
    "|text|txt|asc|plain",
    "|css",
    "gif",
    "jpg|jpeg|jpe",
    "pcx",
    "tif|tiff|x-tiff",
    "bmp|xbm|x-xbm",
    "rgb|x-rgb",
    "pict|x-pict",
    "|pbm|pnm|pgm|ppm|xb,|xpm|xwd",
    "wav|wave",
    "mod",
    "au",
    "snd",
    "mid|midi",
    "|aif|aiff|aifc",
    "avi",
    "fli",
    "mpeg|mpg|mpe|mpga|mp2",
    "mov|movie|qt|quicktime",
    "|ram|rpm|ra",
    "ps|eps|ai|postscript",
    "tex|latex",
    "dvi",
    "pdf",
    "ppt",
    "wpd",
    "doc",
    "rtf",
    "zip",
    "arc",
    "zoo",
    "tar",
    "z",
    "|gz|tgz",
    "|lzh|lha",
    "|pl|py|h|c|cpp|cxx|asm|inc",
    "|exe|com",
    "|hqx|bin|cpt",
    // Today's file types: known, so that no directory probe is sent for them.
    "png|apng|svg|svgz|webp|avif|ico|cur|jxl",
    "js|mjs|cjs|json|jsonld|map|wasm",
    "woff|woff2|ttf|otf|eot",
    "mp4|m4v|webm|mkv|ogv|ogg|oga|opus|mp3|m4a|aac|flac|vtt|srt",
    "xml|xsl|xslt|rss|atom|rdf|csv|tsv|md|rst|yaml|yml|toml",
    "epub|odt|ods|odp|docx|xlsx|pptx|xls",
    "bz2|xz|zst|7z|rar|deb|jar|whl|iso|dmg|msi|apk",
    "",
};

int CheckExt(const char *text)
{
    if (!text)
        return -1;
    const char *p = text + strlen(text);
    while (p > text && p[-1] != '.' && p[-1] != '/')
        p--;
    if (p == text)
        return -1;
    size_t n = strlen(p);
    for (int g = 0; *ExtentionList[g]; g++) {
        const char *alt = ExtentionList[g];
        while (*alt) {
            const char *bar = strchr(alt, '|');
            size_t len = bar ? (size_t)(bar - alt) : strlen(alt);
            if (len > 0 && len == n && strncasecmp(alt, p, n) == 0)
                return g;
            alt += len + (bar ? 1 : 0);
        }
    }
    return -1;
}

static bool NeedsIndex(const char *path, const char *index)
{
    const char *slash = path ? strrchr(path, '/') : nullptr;
    return slash && strcasecmp(slash + 1, index) != 0;
}

// In place: the buffers carry 81 spare characters for this (the URL builder
// calls it on its work strings).
static void AppendIndex(char *path, const char *index)
{
    if (!NeedsIndex(path, index))
        return;
    if (path[strlen(path) - 1] != '/')
        strcat(path, "/");
    strcat(path, index);
}

// On a record's own heap text: grows it first, so repeated appends to the
// same record can never run past its end.
static void AppendOwned(char **path, const char *text)
{
    size_t have = *path ? strlen(*path) : 0, add = strlen(text);
    char *grown = (char *)realloc(*path, have + add + 1);
    if (!grown)
        return;
    memcpy(grown + have, text, add + 1);
    *path = grown;
}

static void AppendIndexOwned(char **path, const char *index)
{
    if (!*path || !NeedsIndex(*path, index))
        return;
    if ((*path)[strlen(*path) - 1] != '/')
        AppendOwned(path, "/");
    AppendOwned(path, index);
}

void AddIndex(URL *url)
{
    AppendIndex(url->LocalName, INDEX);
    AppendIndex(url->RemoteName, INDEX);
}

void AddIndexFile(URL *url)
{
    AppendIndexOwned(&url->LocalName, INDEX_MAPPED);
    AppendIndexOwned(&url->RemoteName, INDEX_MAPPED);
}

// The form under which handled URLs are recorded: a trailing "/" INDEX is
// cut back to the "/".
void RetrievedForm(URL *url, int key)
{
    ExpandURL(url, key);
    int len = Dstrlen(key), ilen = (int)strlen(INDEX);
    if (ilen > 0 && len > ilen && Dstrpeek(key, len - ilen - 1) == '/' &&
        strcasecmp(Dstrval(key) + len - ilen, INDEX) == 0)
        Dstrcut(key, len - ilen, ilen);
}

// Whether each local file exists and its time, as this run last saw them:
// every reference asks, most of them for files already asked about. The
// run changes the mirror only through Fopen, the file times and its
// commands, which all say so.
struct LocalState {
    bool exists;
    time_t time;
};
static PathTable<LocalState> LocalFiles;
static std::string LocalFilesRoot;  // what the keys are below

static bool LocalFile(const char *path, time_t *when)
{
    if (LocalFiles.Count() == 0)
        LocalFilesRoot = Dstrval(STR_LOCALPATH);
    std::string spare;
    std::string_view key = RootedKey(path, LocalFilesRoot, spare);
    const LocalState *known = LocalFiles.Find(key);
    LocalState state;
    if (!known) {
        struct stat st;
        state = LocalState{stat(path, &st) == 0, 0};
        if (state.exists)
            state.time = FileGetTime(path);
        LocalFiles.Put(key, state);
        known = &state;
    }
    *when = known->time;
    return known->exists;
}

void ForgetLocalFile(const char *path)
{
    if (!path || LocalFiles.Size() == 0)
        return;
    std::string_view p = path;
    std::string spare;
    LocalFiles.Erase(RootedKey(p, LocalFilesRoot, spare));
    for (size_t i = p.size(); i-- > 1;)
        if (p[i] == '/')
            LocalFiles.Erase(RootedKey(p.substr(0, i), LocalFilesRoot, spare));
}

void ForgetLocalFiles(void) { LocalFiles.Clear(); }

int Access(URL *url)
{
    // A name that would land outside the mirror is never fetched.
    if (!url || !IsInsideLocalPath(url->LocalName))
        return 0;
    // Handled in this run: refused whatever is on disk (asked first, as most
    // references are to documents already handled).
    RetrievedForm(url, K_EXPANDED);
    if (FindRetrieved(url, Dstrval(K_EXPANDED)))
        return 0;
    time_t when = 0;
    bool exists = url->LocalName && LocalFile(url->LocalName, &when);
    if (Settings.FileOverwrite == 0 && exists)
        return 0;
    url->LocalTime = exists ? when : 0;
    if (Dstrlen(K_EXPANDED) > 0 && Dstrpeek(K_EXPANDED, -1) == '/')
        Dstrcut(K_EXPANDED, -1, 1);
    else
        Dstrcat(K_EXPANDED, "/");
    if (!FindMapEntry(MAP_RETRIEVED, Dstrval(K_EXPANDED), 1))
        return -1;
    AddIndexFile(url);
    return 0;
}

static bool Found(int status) { return (status >= 200 && status <= 299) || status == 304; }

int FileExtention(URL *url)
{
    if (!url || IsRestrictedService(url) || Access(url) == 0)
        return 0;
    if (CheckExt(url->LocalName) >= 0 || AddMetaExt(url) == 0)
        return 0;
    if (!url->Path || strchr(url->Path, '?'))
        return 1;
    AppendOwned(&url->Path, "/");
    int status = GetMeta(url);
    if (Found(status)) {
        AppendOwned(&url->LocalName, "/");
        AppendOwned(&url->LocalName, INDEX_MAPPED);
        AppendOwned(&url->RemoteName, "/");
        AppendOwned(&url->RemoteName, INDEX_MAPPED);
        return 1;
    }
    size_t len = strlen(url->Path);
    if (len > 0 && url->Path[len - 1] == '/')
        url->Path[len - 1] = 0;
    if (status == -401)
        return 1;
    return Found(GetMeta(url)) ? 1 : 0;
}

int AddMetaExt(URL *url) { return !url->ContentType || !*url->ContentType; }

// The document's own date: saving gives the file the server's
// Last-Modified as its modification time, which a copy of the mirror keeps
// and a server comparing dates exactly recognises.
time_t FileGetTime(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return 0;
    struct tm tmv;
    if (!gmtime_r(&st.st_mtime, &tmv))
        return 0;
    // Let mktime pick daylight saving, so localtime gives these fields back.
    tmv.tm_isdst = -1;
    return mktime(&tmv);
}

int IsLongFS(const char *) { return 1; }

FILE *Fopen(const char *path, const char *mode)
{
    if (!path || !mode)
        return nullptr;
    if (strcmp(mode, "r") != 0 && strcmp(mode, "rb") != 0)
        ForgetLocalFile(path);
    return fopen(path, mode);
}
