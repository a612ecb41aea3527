// Log files: the table of log files, the HTML frame of the two logs and the
// one writing operation every module uses.
#include "ravelstan/logs/logs.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "core/paths.h"
#include "ravelstan/apps/commands.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/net/proxy.h"
#include "ravelstan/net/tls.h"
#include "ravelstan/storage/mirrorfile.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/ui/screen.h"

char LOGNAMES[LOG_KINDS][LOG_NAME_MAX + 1];
FILE *LOGFILES[LOG_KINDS];
time_t StartTime;

namespace {

// Work strings of this module.
constexpr int STR_LOGNAME = 36;   // "loc" / "map" + INDEX before mapping
constexpr int STR_LOGMAPPED = 37; // the mapped log file name
constexpr int STR_UPDATEURL = 38; // URL text of an update line

const char *const KindNames[LOG_KINDS] = {
    "local map file", "remote map file", "", "server file",
    "mailto file", "update file", ""
};

// Set while LogsClose runs, so a signal arriving meanwhile (Abort) does not
// write the footers a second time or close a stream twice.
volatile sig_atomic_t Closing = 0;

std::string HeaderTime(time_t when)
{
    char buf[128];
    struct tm tmv;
    if (!localtime_r(&when, &tmv) || !strftime(buf, sizeof buf, "%H:%M:%S on %A, %d %B %Y", &tmv))
        return "";
    return buf;
}

// Side files are the record an interrupted run is resumed from, and they
// are written rarely: every entry reaches the file at once.
bool FlushedKind(int kind)
{
    return kind == LOG_SERVER || kind == LOG_MAILTO || kind == LOG_UPDATE;
}

// Opens an HTML log named prefix + INDEX (mapped like any local file) in the
// local directory, or in the current directory when there is none.
void OpenHtmlLog(int kind, const char *prefix, const char *created)
{
    Dstrcpy(STR_LOGNAME, prefix);
    Dstrcat(STR_LOGNAME, INDEX);
    MapPath(STR_LOGNAME, STR_LOGMAPPED);
    std::string path;
    if (Dstrlen(STR_LOCALPATH) > 0) {
        path = Dstrval(STR_LOCALPATH);
        path += "/";
    }
    path += Dstrval(STR_LOGMAPPED);
    if (LogSetName(kind, path.c_str()) == 0 && LogOpen(kind, path.c_str(), "w")) {
        std::string line = std::string(created) + path;
        Gui_DisplayLink(-1, line.c_str());
    } else {
        fprintf(stderr, "Unable to open %s: %s: %s%s", KindNames[kind], path.c_str(), strerror(errno), Gui_LineEnd());
    }
}

void OpenSideFile(int kind, const char *mode, const char *created)
{
    if (!LOGNAMES[kind][0])
        return;
    if (LogOpen(kind, LOGNAMES[kind], mode)) {
        std::string line = std::string(created) + LOGNAMES[kind];
        Gui_DisplayLink(-1, line.c_str());
    } else {
        fprintf(stderr, "Unable to open %s: %s: %s%s", KindNames[kind], LOGNAMES[kind], strerror(errno),
                Gui_LineEnd());
    }
}

}  // namespace

static constexpr bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string HtmlText(const char *text)
{
    std::string out;
    for (const char *p = text ? text : ""; *p; p++) {
        switch (*p) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (IsControl((unsigned char)*p)) {
                char hex[4];
                snprintf(hex, sizeof hex, "%%%02X", (unsigned char)*p);
                out += hex;
            } else {
                out += *p;
            }
            break;
        }
    }
    return out;
}

// The bytes HtmlText changes, in one table: every reference logged is
// looked at byte by byte.
static constexpr struct NotPlain {
    bool at[256] = {};
    constexpr NotPlain()
    {
        for (int c = 0; c < 256; c++)
            at[c] = c == '<' || c == '>' || c == '"' || IsControl((unsigned char)c);
    }
} NotPlainBytes;

int HtmlPlain(const char *text)
{
    if (!text)
        return 1;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        if (NotPlainBytes.at[*p])
            return 0;
    return 1;
}

// Schemes a log may link to: documents and addresses, nothing a browser
// would run.
static const char *const LinkSchemes[] = {"http", "https", "ftp", "gopher", "mailto", "news"};

// The scheme of a URL as a browser reads it: leading blanks and control
// characters dropped, tabs and line breaks dropped anywhere. Empty when
// there is none (a relative reference).
static std::string SchemeOf(const char *url)
{
    const unsigned char *p = (const unsigned char *)(url ? url : "");
    while (*p && (*p <= 0x20))
        p++;
    std::string scheme;
    for (; *p; p++) {
        if (*p == '\t' || *p == '\n' || *p == '\r')
            continue;
        if (*p == ':')
            return scheme;
        bool first = scheme.empty();
        if (!(isalpha(*p) || (!first && (isdigit(*p) || *p == '+' || *p == '-' || *p == '.'))))
            return "";
        scheme += (char)tolower(*p);
    }
    return "";
}

std::string HtmlLink(const char *url)
{
    std::string shown = HtmlText(url);
    std::string scheme = SchemeOf(url);
    bool link = scheme.empty();
    for (const char *s : LinkSchemes)
        link = link || scheme == s;
    if (!link)
        return shown;
    return "<a href=\"" + shown + "\">" + shown + "</a>";
}

// One entry is formatted once, however many files it goes to. Most formats
// are text and "%s" alone: those are put together without a formatted print.
static std::string Entry;

static bool OnlyStrings(const char *format)
{
    for (const char *p = strchr(format, '%'); p; p = strchr(p + 2, '%'))
        if (p[1] != 's')
            return false;
    return true;
}

static void FormatEntry(const char *format, va_list args)
{
    Entry.clear();
    const char *first = strchr(format, '%');
    if (!first) {
        Entry.assign(format);
        return;
    }
    if (OnlyStrings(first)) {
        for (const char *p = format, *conv = first;; conv = strchr(p, '%')) {
            if (!conv) {
                Entry.append(p);
                return;
            }
            Entry.append(p, (size_t)(conv - p));
            const char *text = va_arg(args, const char *);
            Entry.append(text ? text : "(null)");
            p = conv + 2;
        }
    }
    va_list again;
    va_copy(again, args);
    char small[512];
    int n = vsnprintf(small, sizeof small, format, args);
    if (n < (int)sizeof small) {
        Entry.assign(small, n > 0 ? (size_t)n : 0);
    } else {
        Entry.resize((size_t)n + 1);
        vsnprintf(&Entry[0], Entry.size(), format, again);
        Entry.resize((size_t)n);
    }
    va_end(again);
}

static void WriteEntry(int kind, const std::string &text = Entry)
{
    FILE *f = LOGFILES[kind];
    fwrite_unlocked(text.data(), 1, text.size(), f);
    if (FlushedKind(kind))
        fflush(f);
}

int Log(int kind, const char *format, ...)
{
    if (kind < 0 || kind >= LOG_KINDS || !format)
        return -1;
    bool both = kind == LOG_BOTH;
    bool any = both ? LOGFILES[LOG_LOCAL] || LOGFILES[LOG_REMOTE] : LOGFILES[kind] != nullptr;
    if (!any)
        return both ? 0 : -1;
    va_list args;
    va_start(args, format);
    FormatEntry(format, args);
    va_end(args);
    if (!both) {
        WriteEntry(kind);
        return 0;
    }
    if (LOGFILES[LOG_LOCAL])
        WriteEntry(LOG_LOCAL);
    if (LOGFILES[LOG_REMOTE])
        WriteEntry(LOG_REMOTE);
    return 0;
}

int LogText(int kind, const std::string &text)
{
    if (kind < 0 || kind >= LOG_KINDS || kind == LOG_BOTH || !LOGFILES[kind])
        return -1;
    WriteEntry(kind, text);
    return 0;
}

int LogSetName(int kind, const char *name)
{
    if (kind < 0 || kind >= LOG_KINDS)
        return -1;
    LogClose(kind);
    LOGNAMES[kind][0] = '\0';
    if (!name || !strcasecmp(name, "none"))
        return 0;
    size_t len = strlen(name);
    if (len > (size_t)LOG_NAME_MAX) {
        // A cut name would write to some other file: refuse it instead.
        fprintf(stderr, "Warning: %s name longer than %d characters, not used: %.60s...\n\r",
                KindNames[kind][0] ? KindNames[kind] : "log file", LOG_NAME_MAX, name);
        return -1;
    }
    memcpy(LOGNAMES[kind], name, len + 1);
    return 0;
}

const char *LogGetName(int kind)
{
    if (kind < 0 || kind >= LOG_KINDS)
        return "";
    return LOGNAMES[kind];
}

int LogOpen(int kind, const char *path, const char *mode)
{
    if (kind < 0 || kind >= LOG_KINDS || kind == LOG_BOTH || !path || !mode)
        return 0;
    LogClose(kind);
    // In the mirror no link is followed and nothing but a regular file
    // written to; elsewhere the path is the user's own choice.
    if (InMirror(path)) {
        std::string why;
        LOGFILES[kind] = MirrorOpenDirect(path, mode, why);
        if (!LOGFILES[kind])
            fprintf(stderr, "  *** ERROR: %s%s", why.c_str(), Gui_LineEnd());
    } else {
        if (MkDirs(path) != 0)
            return 0;
        LOGFILES[kind] = Fopen(path, mode);
    }
    // The HTML logs take every reference of every page: written in large
    // blocks, not 4 KiB ones (the library sizes a buffer it allocates
    // itself by the file's block, whatever size is asked for).
    static char Blocks[2][1 << 16];
    if (LOGFILES[kind] && (kind == LOG_LOCAL || kind == LOG_REMOTE))
        setvbuf(LOGFILES[kind], Blocks[kind == LOG_LOCAL ? 0 : 1], _IOFBF, sizeof Blocks[0]);
    return LOGFILES[kind] != nullptr;
}

void LogClose(int kind)
{
    if (kind < 0 || kind >= LOG_KINDS || kind == LOG_STDOUT)
        return;
    FILE *f = LOGFILES[kind];
    LOGFILES[kind] = nullptr;  // before fclose: a re-entering close finds nothing
    if (f)
        fclose(f);
}

void LogsOpen(void)
{
    StartTime = time(nullptr);
    static const int toClose[] = {LOG_LOCAL, LOG_REMOTE, LOG_UPDATE, LOG_SERVER, LOG_MAILTO};
    for (int kind : toClose)
        LogClose(kind);
    LOGFILES[LOG_STDOUT] = stdout;

    if (Dstrlen(STR_LOCALPATH) > 0)
        OpenHtmlLog(LOG_LOCAL, "loc", "Creating: Local map file: ");
    if (Settings.RemoteMapping)
        OpenHtmlLog(LOG_REMOTE, "map", "Creating: Remote map file: ");
    OpenSideFile(LOG_UPDATE, "w", "Creating: Update file: ");
    OpenSideFile(LOG_SERVER, "a", "Appending: Server file: ");
    OpenSideFile(LOG_MAILTO, "a", "Appending: mailto file: ");

    std::string started = HeaderTime(StartTime);
    Log(LOG_BOTH, "<html>\n");
    Log(LOG_LOCAL, "<head>\n<title>%s Local Logfile</title>\n</head>\n", VERSION);
    Log(LOG_REMOTE, "<head>\n<title>%s Remote Logfile</title>\n</head>\n", VERSION);
    Log(LOG_BOTH, "<body bgcolor=#FFFFFF>\n");
    Log(LOG_LOCAL, "<H1>%s</H1>\n<H2>Downloads from %s</H2>\n", VERSION, started.c_str());
    Log(LOG_REMOTE, "<H1>%s</H1>\n<H2>Remote site(s) mapping from %s</H2>\n", VERSION,
        started.c_str());
    Log(LOG_BOTH, "<!-- %s for %s -->\n", VERSION, Platform);
    Log(LOG_BOTH, "<B>Started by %s</B>\n", Dstrval(STR_USER));
    if (Proxy_isusing())
        Log(LOG_BOTH, "<BR>Using proxy server: %s:%d\n", ProxyHost, (int)ProxyPort);
    if (Settings.StopTime)
        Log(LOG_BOTH, "<BR>Automatic stopping at: %s\n", HeaderTime(Settings.StopTime).c_str());
    Log(LOG_BOTH, "<BR>Unretrieved links are %s.\n",
        Settings.RemoveRestricted ? "removed" : "expanded");
    if (!TlsVerify) {
        Log(LOG_BOTH, "<BR><font color=RED>Warning: server certificates are not verified (tlsverify false).</font>\n");
        Gui_DisplayLink(-1, "  Warning: server certificates are not verified (tlsverify false).");
    }
    CommandDump();
    Log(LOG_BOTH, "<hr>\n<ul>\n");
}

void LogsClose(void)
{
    if (Closing)
        return;
    Closing = 1;
    Log(LOG_BOTH, "</ul>\n");
    Gstats_close();
    Log(LOG_BOTH, "</body>\n</html>\n");
    for (int kind = LOG_LOCAL; kind <= LOG_UPDATE; kind++)
        LogClose(kind);
    Closing = 0;
}

std::string PlainText(const char *text)
{
    std::string out;
    for (const char *p = text ? text : ""; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (IsControl(c)) {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::string UpdateLine(URL *url, int type)
{
    if (!url)
        return "";
    const char *word = type == LINK_IMAGE ? "image" : type == LINK_MAP ? "map" : "html";
    // The update file is read back as configuration: a line break inside a
    // URL would become a line of its own there.
    return "update " + std::to_string((long)url->Depth) + " " + word + " " +
           PlainText(ExpandURL(url, STR_UPDATEURL)) + "\n";
}

void LogUpdate(URL *url, int type)
{
    if (!url || !LOGFILES[LOG_UPDATE])
        return;
    Log(LOG_UPDATE, "%s", UpdateLine(url, type).c_str());
}

void DisplayQueue(void)
{
    long depth, atDepth, html, images, maps;
    QueueCounts(&depth, &atDepth, &html, &images, &maps);
    Gui_DisplayQueue(depth, atDepth + images + maps, html, images, maps);
}
