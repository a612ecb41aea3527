// Configuration: settings and their defaults, the environment-file search
// path, and the insert list of URLs named by "add" and "update" lines.
#include "ravelstan/control/config.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <pwd.h>
#include <string>
#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/dstr.h"
#include "core/paths.h"
#include "ravelstan/apps/commands.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/ui/screen.h"

// Stays zeroed until ArgsInit calls ADT_Init. Until then PopInsertList and InsertListCount find
// null function pointers and report an empty list.
SettingsRecord Settings;
char INDEX[INDEX_MAX + 1] = "index.html";
int RestStopTime = 0;
int RestDuration = 0;

ADT InsertADT;
void *InsertRoot = nullptr;
int ArgumentURLs = 0;
int LocalPathSet = 0;

int IsURLArgument(const char *text)
{
    // A positive HasService result is used as the offset just before "//". The argument counts as
    // a URL only when those two characters follow it, so a scheme with no "//" leaves the argument
    // to be read as a file name.
    int scheme = HasService(text);
    return scheme > 0 && strncmp(text + scheme + 1, "//", 2) == 0;
}

// ---- insert list ----

int CompDepth(const void *a, const void *b)
{
    const InsertRecord *x = (const InsertRecord *)a;
    const InsertRecord *y = (const InsertRecord *)b;
    // A null record sorts after any real one, and two nulls compare equal.
    if (!x)
        return y ? 1 : 0;
    if (!y)
        return -1;
    if (x->depth != y->depth)
        return y->depth > x->depth ? 1 : -1;
    return strcasecmp(x->url, y->url);
}

void AddToInsertList(const char *url, int kind, long depth)
{
    // A null or empty URL is dropped without a message.
    if (!url || !*url)
        return;
    InsertRecord *r = (InsertRecord *)calloc(1, sizeof(InsertRecord));
    char *copy = strdup(url);
    // If either allocation fails, the other is freed (free of null does nothing) and only this URL
    // is skipped.
    if (!r || !copy) {
        free(r);
        free(copy);
        Gui_Message("Unable to allocate memory.  Skipping this URL.", 1);
        return;
    }
    // Slashes are flipped on the copy before insertion, so the ordering compares the flipped text.
    // The tree owns the record and the copy until PopInsertList hands them back.
    FlipSlashes(copy, '/');
    r->url = copy;
    r->kind = kind;
    // Depth 0 or a negative depth becomes 1, the lowest depth the list holds.
    r->depth = depth < 1 ? 1 : depth;
    InsertRoot = InsertADT.Insert(InsertRoot, r, CompDepth);
}

InsertRecord *PopInsertList(void)
{
    // Before ADT_Init the function pointers are null. An empty tree has no minimum, so Pop is
    // never asked for a record that is not there.
    if (!InsertADT.Minimum || !InsertADT.Minimum(InsertRoot))
        return nullptr;
    return (InsertRecord *)InsertADT.Pop(&InsertRoot, &InsertADT, CompDepth);
}

void FreeInsertRecord(InsertRecord *record)
{
    if (!record)
        return;
    free(record->url);
    free(record);
}

int InsertListCount(void) { return InsertADT.Count ? InsertADT.Count(InsertRoot) : 0; }

static void EmptyInsertList(void)
{
    // Pops until the list is empty, freeing each record together with its URL.
    while (InsertRecord *r = PopInsertList())
        FreeInsertRecord(r);
}

// ---- defaults ----

static void DefaultTimeZone(void)
{
    time_t now = time(nullptr);
    struct tm local, gmt;
    localtime_r(&now, &local);
    gmtime_r(&now, &gmt);
    // mktime reads both broken-down times as local time, so their difference is the local offset
    // in seconds. For example, two hours east of UTC with no summer time, gmt reads as two hours
    // earlier and TimeZone becomes -7200.
    time_t a = mktime(&local);
    time_t b = mktime(&gmt);
    Settings.TimeZone = (int32_t)(b - a);
    tzset();
}

static const char *LoginName(void)
{
    // The password entry for the effective user comes first. LOGNAME is used only when there is no
    // entry, and the name is empty when neither exists.
    if (struct passwd *pw = getpwuid(geteuid()))
        return pw->pw_name;
    const char *name = getenv("LOGNAME");
    return name ? name : "";
}

// Login name, "@" and the official name of this host; empty when the host
// cannot be found.
static void DefaultUser(void)
{
    Dstrcpy(STR_USER, LoginName());
    sethostent(1);
    char name[68] = "";
    struct hostent *h = nullptr;
    // One byte is kept for the terminator, which is written even if gethostname filled the buffer
    // without one.
    bool have_name = gethostname(name, 67) == 0;
    name[67] = '\0';
    if (have_name) {
        size_t n = strlen(name);
        // Trailing white space is cut so the lookup sees the bare name.
        while (n > 0 && isspace((unsigned char)name[n - 1]))
            name[--n] = '\0';
        h = gethostbyname(name);
        if (!h) {
            // The second try appends a trailing dot, which asks for the name as fully qualified.
            std::string dotted = std::string(name) + ".";
            h = gethostbyname(dotted.c_str());
        }
    }
    // The node name from uname is the last name tried.
    if (!h) {
        struct utsname u;
        if (uname(&u) == 0)
            h = gethostbyname(u.nodename);
    }
    if (h && h->h_name) {
        Dstrcat(STR_USER, "@");
        Dstrcat(STR_USER, h->h_name);
    } else {
        // Without a host name, no partial "name@" is left behind: the user string is emptied.
        Dstrclr(STR_USER);
    }
    endhostent();
}

// The record with every field 0, the first step of the defaults.
static SettingsRecord ZeroSettings(void)
{
    // Interactive is zeroed here and ArgsDefault does not set it back. Offline is not named, so it
    // keeps its member default.
    SettingsRecord s;
    s.Sleep = s.Interactive = s.DNSLookup = s.MapType = s.RemoteMapping = 0;
    s.TimeZone = s.FileOverwrite = s.FatFormat = s.FileCaseFormat = 0;
    s.RestrictPort = s.RestrictDepth = 0;
    s.RestrictImages = s.Exclusion = s.RemoveRestricted = s.LinkChecking = 0;
    s.XObject = s.XHeaders = 0;
    s.CommentTag = 0;
    s.StopTime = 0;
    return s;
}

void ArgsDefault(void)
{
    // A "reset" line also runs this. It therefore discards every earlier setting, command
    // template, map name and queued URL, not only the numeric values.
    Settings = ZeroSettings();
    DefaultTimeZone();
    DefaultUser();
    Settings.RemoteMapping = 1;
    Settings.FileOverwrite = 1;
    Settings.FatFormat = 0;
    Settings.FileCaseFormat = 0;
    Settings.Exclusion = 1;
    Settings.RestrictImages = 0;
    Dstrcpy(STR_LOCALPATH, "/");
    LocalPathSet = 0;
    LogSetName(LOG_UPDATE, "none");
    Dstrcpy(STR_RESTRICTHOST, "yes");
    Dstrclr(STR_HOSTINEFFECT);
    Dstrcpy(STR_RESTRICTPATH, "/");
    Settings.RestrictDepth = 1;
    Settings.RemoveRestricted = 0;
    Settings.Sleep = 5;
    Settings.MapType = 1;
    // Clearing the whole buffer first keeps every byte after the name zero.
    memset(INDEX, 0, sizeof INDEX);
    strcpy(INDEX, "index.html");
    Dstrcpy(STR_ISMAP, "/cgi-bin/imagemap");
    Dstrcpy(STR_AGENT, VERSION);
    Settings.DNSLookup = 1;
    Settings.LinkChecking = 0;
    Settings.CommentTag = 'M';
    Settings.XObject = 1;
    Settings.XHeaders = 0;
    CommandInit();
    FreeMapsName();
    // Relies on PopInsertList, which returns null before InsertADT is initialised.
    EmptyInsertList();
}

// ---- files ----

int ReadLine(FILE *stream, int key)
{
    // A line ends at a newline, which is dropped, or at end of file; a carriage return stays in
    // the text. The count is 0 both for an empty line and at end of file, so callers test feof to
    // tell them apart.
    Dstrclr(key);
    int n = 0;
    int c;
    while ((c = fgetc(stream)) != EOF && c != '\n') {
        Dstrcatc(key, c);
        n++;
    }
    return n;
}

int ArgsLoad(const char *directory, const char *name, int *flag)
{
    Dstrcpy(STR_SCRATCH, directory);
    // Exactly one slash goes between the parts: "/" and "etc/.rvlnrc" give "/etc/.rvlnrc".
    if (Dstrlen(STR_SCRATCH) == 0 || Dstrpeek(STR_SCRATCH, -1) != '/')
        Dstrcat(STR_SCRATCH, "/");
    Dstrcat(STR_SCRATCH, name);
    // The path is held in its own string, so it no longer depends on STR_SCRATCH while the file is
    // read.
    std::string path = Dstrval(STR_SCRATCH);
    // A missing file is not an error; it simply adds 0 to the count.
    if (access(path.c_str(), F_OK) != 0)
        return 0;
    *flag = ProcessArgs(path.c_str(), *flag);
    return 1;
}

int ArgsInit(int argc, char **argv)
{
    static const char *const names[] = {".rvlnrc", ".ravelstanrc", "rvln.cfg", "ravelstan.cfg",
                                        "ravelsta.cfg"};
    int flag = 1;
    int count = 0;
    // On a second call, the list left by the first call is emptied before the tree is set up
    // again.
    if (InsertADT.Minimum)
        EmptyInsertList();
    ADT_Init(ADT_RB, &InsertADT);
    InsertRoot = nullptr;
    SetNames();
    // The defaults run after ADT_Init, so the EmptyInsertList call inside ArgsDefault works on an
    // initialised tree.
    ArgsDefault();
    // Files load from the most general place to the most local. Each line applies in turn, so a
    // later file overrides an earlier one.
    for (const char *n : {"etc/.rvlnrc", "etc/.ravelstanrc", "etc/local/.rvlnrc",
                          "etc/local/.ravelstanrc"})
        count += ArgsLoad("/", n, &flag);
    // An empty variable names no directory.
    for (const char *var : {"ETC", "HOME"}) {
        const char *dir = getenv(var);
        if (dir && *dir)
            for (const char *n : names)
                count += ArgsLoad(dir, n, &flag);
    }
    for (const char *n : names)
        count += ArgsLoad("./", n, &flag);
    ArgumentURLs = 0;
    // Every other argument is an environment file, read after all the searched ones. It is counted
    // even if it cannot be opened.
    for (int i = 1; i < argc; i++) {
        // Options were read by main.
        if (argv[i][0] == '-')
            continue;
        if (IsURLArgument(argv[i])) {
            ArgumentURLs++;
            continue;
        }
        flag = ProcessArgs(argv[i], flag);
        count++;
    }
    // Queued after the files, as "add" lines read last would be.
    for (int i = 1; i < argc; i++)
        if (argv[i][0] != '-' && IsURLArgument(argv[i]))
            AddToInsertList(argv[i], LINK_HTML, 1);
    // The default local path is the root directory, which a run started with
    // a URL and nothing else must not write into: it stores here instead.
    if (ArgumentURLs > 0 && !LocalPathSet)
        Dstrcpy(STR_LOCALPATH, ".");
    // Shown only when neither a file nor a URL was found.
    if (count == 0 && ArgumentURLs == 0)
        Gui_DisplayLink(-1, "  No configuration files found.");
    if (Gui_HasScreen())
        Gui_DisplayLink(-1, "");
    return flag;
}

void ArgsClose(void)
{
    CommandClose();
    LogsClose();
    FreeMapsName();
    EmptyInsertList();
}
