// Environment files: the line syntax and the keyword table.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/apps/commands.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"
#include "ravelstan/net/proxy.h"
#include "ravelstan/net/tls.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/ui/screen.h"

// The file being read, named in the warnings about values that do not fit.
static std::string CurrentFile = "(command)";

// atoi without the undefined overflow: saturates at the int range.
static long Number(const char *text)
{
    long long n = strtoll(text, nullptr, 10);
    if (n > INT_MAX)
        n = INT_MAX;
    if (n < INT_MIN)
        n = INT_MIN;
    return (long)n;
}

static bool IsTrue(const char *value) { return strcasecmp(value, "true") == 0; }

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

static void Trim(std::string &s)
{
    size_t b = 0;
    while (b < s.size() && isspace((unsigned char)s[b]))
        b++;
    size_t e = s.size();
    while (e > b && isspace((unsigned char)s[e - 1]))
        e--;
    s = s.substr(b, e - b);
}

static void Warn(const char *keyword, const char *what)
{
    fprintf(stderr, "  Warning: \"%s\" %s in %s.\n", keyword, what, CurrentFile.c_str());
}

int ConvertTime(const char *text)
{
    if (!text)
        return 0;
    // "%d:%d": the hours skip leading white space, the colon follows at once.
    char *end;
    const char *p = text;
    while (isspace((unsigned char)*p))
        p++;
    long long hours = strtoll(p, &end, 10);
    if (end == p)
        return 0;
    long long minutes = 0;
    if (*end == ':') {
        const char *q = end + 1;
        char *mend;
        long long m = strtoll(q, &mend, 10);
        if (mend != q)
            minutes = m;
    }
    if (hours > INT_MAX || hours < INT_MIN || minutes > INT_MAX || minutes < INT_MIN)
        return hours > 0 ? INT_MAX : 0;
    long long total = hours * 60 + minutes;
    if (total < 0)
        return 0;
    return total > INT_MAX ? INT_MAX : (int)total;
}

void AddUpdateToInsertList(const char *text)
{
    if (!text)
        return;
    long depth = Number(text);
    const char *p = text;
    while (*p && !isspace((unsigned char)*p))
        p++;
    while (isspace((unsigned char)*p))
        p++;
    static constexpr struct {
        const char *word;
        int kind;
    } kinds[] = {{"map ", LINK_UPDATE_MAP}, {"html ", LINK_UPDATE_HTML}, {"image ", LINK_UPDATE_IMAGE}};
    for (const auto &k : kinds) {
        size_t n = strlen(k.word);
        if (strncasecmp(p, k.word, n) == 0) {
            AddToInsertList(p + n, k.kind, depth);
            return;
        }
    }
}

// Splits "first rest" at the first blank (first) or the last blank (!first).
// false when there is no blank.
static bool Split(const std::string &value, bool first, std::string &a, std::string &b)
{
    size_t at = std::string::npos;
    for (size_t i = 0; i < value.size(); i++)
        if (IsBlank(value[i])) {
            at = i;
            if (first)
                break;
        }
    if (at == std::string::npos)
        return false;
    a = value.substr(0, at);
    b = value.substr(at + 1);
    return true;
}

enum Keyword {
    K_RESET, K_INTERACTIVE, K_INDEX, K_ISMAP, K_MAPTYPE, K_USER, K_LOCALPATH, K_LINKCHECKING,
    K_COMMENTTAG, K_RESTRICTIMAGES, K_RESTRICTHOST, K_RESTRICTPATH, K_RESTRICTDEPTH,
    K_RESTRICTSTOPTIME, K_RESTRICTDURATION, K_REMOVERESTRICTED, K_SLEEP, K_REMOTEMAPPING,
    K_FILEOVERWRITE, K_FATFORMAT, K_FILECASEFORMAT, K_DNSLOOKUP, K_PROXYHOST, K_PROXYPORT,
    K_EXCLUSION, K_ALLOW, K_DENY, K_ADD, K_UPDATE, K_SERVERFILE, K_MAILTOFILE, K_UPDATEFILE,
    K_MAPFILE, K_SPOOF, K_COMMAND_DEFAULT, K_COMMAND_HTML, K_COMMAND_IMAGE, K_COMMAND_MAP,
    K_COMMAND_PIPE, K_COMMAND_URL, K_COMMAND_PATTERN, K_AUTHORIZE, K_PROXY_AUTHORIZE,
    K_XOBJECT, K_XHEADERS, K_TIMEOUT, K_TLSCAFILE, K_TLSVERIFY
};

static constexpr struct {
    const char *name;
    Keyword id;
} Keywords[] = {
    {"reset", K_RESET},
    {"interactive", K_INTERACTIVE},
    {"index", K_INDEX},
    {"ismap", K_ISMAP},
    {"maptype", K_MAPTYPE},
    {"user", K_USER},
    {"localpath", K_LOCALPATH},
    {"linkchecking", K_LINKCHECKING},
    {"commenttag", K_COMMENTTAG},
    {"restrictimages", K_RESTRICTIMAGES},
    {"restricthost", K_RESTRICTHOST},
    {"restrictpath", K_RESTRICTPATH},
    {"restrictdepth", K_RESTRICTDEPTH},
    {"restrictstoptime", K_RESTRICTSTOPTIME},
    {"restrictduration", K_RESTRICTDURATION},
    {"removerestricted", K_REMOVERESTRICTED},
    {"sleep", K_SLEEP},
    {"remotemapping", K_REMOTEMAPPING},
    {"fileoverwrite", K_FILEOVERWRITE},
    {"Fatformat", K_FATFORMAT},
    {"FileCaseFormat", K_FILECASEFORMAT},
    {"DNSLookup", K_DNSLOOKUP},
    {"proxyhost", K_PROXYHOST},
    {"proxyport", K_PROXYPORT},
    {"exclusion", K_EXCLUSION},
    {"allow", K_ALLOW},
    {"deny", K_DENY},
    {"add", K_ADD},
    {"update", K_UPDATE},
    {"server-file", K_SERVERFILE},
    {"mailto-file", K_MAILTOFILE},
    {"update-file", K_UPDATEFILE},
    {"mapfile", K_MAPFILE},
    {"spoof", K_SPOOF},
    {"Command_default", K_COMMAND_DEFAULT},
    {"Command_html", K_COMMAND_HTML},
    {"Command_image", K_COMMAND_IMAGE},
    {"Command_map", K_COMMAND_MAP},
    {"Command_pipe", K_COMMAND_PIPE},
    {"Command_url", K_COMMAND_URL},
    {"Command_pattern", K_COMMAND_PATTERN},
    {"Authorize", K_AUTHORIZE},
    {"Proxy-Authorize", K_PROXY_AUTHORIZE},
    {"x_OBJECT", K_XOBJECT},
    {"x_HEADERS", K_XHEADERS},
    {"timeout", K_TIMEOUT},
    {"tlscafile", K_TLSCAFILE},
    {"tlsverify", K_TLSVERIFY},
};

static void SetLogName(const char *keyword, int kind, const char *value)
{
    if (strlen(value) > (size_t)LOG_NAME_MAX) {
        Warn(keyword, "file name longer than 254 characters ignored");
        return;
    }
    LogSetName(kind, value);
}

static void SetCommand(const char *keyword, int slot, const char *value)
{
    if (strlen(value) > (size_t)CMD_TEMPLATE_MAX) {
        Warn(keyword, "command longer than 512 characters ignored");
        return;
    }
    CommandSetType(slot, value);
}

static void SetPattern(const char *keyword, int kind, const std::string &value)
{
    std::string pattern, command;
    if (!Split(value, true, pattern, command)) {
        Warn(keyword, "needs a pattern and a command; line ignored");
        return;
    }
    Trim(command);
    CommandSetString(kind, pattern.c_str(), command.c_str());
}

static void SetAuth(const char *keyword, int table, const std::string &value)
{
    std::string realm, credentials;
    if (!Split(value, false, realm, credentials)) {
        Warn(keyword, "needs a realm and credentials; line ignored");
        return;
    }
    while (!realm.empty() && isspace((unsigned char)realm.back()))
        realm.pop_back();
    Auth_Configure(table, realm.c_str(), credentials.c_str());
}

static void MapFile(const std::string &value)
{
    if (value.empty()) {
        fputs("  Warning: \"mapfile\" parameters missing.\n", stderr);
        return;
    }
    size_t space = value.find(' ');
    if (space == std::string::npos) {
        Dstrcpy(STR_MAPWORD1, value.c_str());
        Dstrcpy(STR_MAPWORD2, value.c_str());
    } else {
        Dstrcpy(STR_MAPWORD1, value.substr(0, space).c_str());
        size_t rest = space + 1;
        while (rest < value.size() && isspace((unsigned char)value[rest]))
            rest++;
        Dstrcpy(STR_MAPWORD2, value.substr(rest).c_str());
    }
    std::string from = Dstrval(STR_MAPWORD1), to = Dstrval(STR_MAPWORD2);
    InsertName(MAP_FILE, from.c_str(), to.c_str(), 1);
    Log(LOG_UPDATE, "mapfile %s %s\n", from.c_str(), to.c_str());
}

static int Apply(Keyword id, const char *keyword, const std::string &text, int flag)
{
    const char *v = text.c_str();
    switch (id) {
    case K_RESET: ArgsDefault(); break;
    case K_INTERACTIVE: flag = IsTrue(v) ? 1 : 0; break;
    case K_INDEX:
        if (text.size() > (size_t)INDEX_MAX)
            Warn(keyword, "value cut to 79 characters");
        memset(INDEX, 0, sizeof INDEX);
        strncpy(INDEX, v, INDEX_MAX);
        break;
    case K_ISMAP: Dstrcpy(STR_ISMAP, v); break;
    case K_MAPTYPE: Settings.MapType = strcasecmp(v, "cern") == 0 ? 2 : 1; break;
    case K_USER: Dstrcpy(STR_USER, v); break;
    case K_LOCALPATH: Dstrcpy(STR_LOCALPATH, v); break;
    case K_LINKCHECKING: Settings.LinkChecking = IsTrue(v); break;
    case K_COMMENTTAG: Settings.CommentTag = strcasecmp(v, "strict") == 0 ? 'S' : 'M'; break;
    case K_RESTRICTIMAGES: Settings.RestrictImages = IsTrue(v); break;
    case K_RESTRICTHOST: Dstrcpy(STR_RESTRICTHOST, IsTrue(v) ? "yes" : "no"); break;
    case K_RESTRICTPATH: Dstrcpy(STR_RESTRICTPATH, v); break;
    case K_RESTRICTDEPTH: Settings.RestrictDepth = (int32_t)Number(v); break;
    case K_RESTRICTSTOPTIME: RestStopTime = ConvertTime(v); break;
    case K_RESTRICTDURATION: RestDuration = ConvertTime(v); break;
    case K_REMOVERESTRICTED: Settings.RemoveRestricted = IsTrue(v); break;
    case K_SLEEP: Settings.Sleep = (int32_t)Number(v); break;
    case K_REMOTEMAPPING: Settings.RemoteMapping = IsTrue(v); break;
    case K_FILEOVERWRITE: {
        int c = tolower((unsigned char)v[0]);
        Settings.FileOverwrite = c == 't' ? 2 : c == 'm' ? 1 : 0;
        break;
    }
    case K_FATFORMAT: Settings.FatFormat = IsTrue(v) ? 3 : 0; break;
    case K_FILECASEFORMAT:
        Settings.FileCaseFormat = strcasecmp(v, "upper") == 0 ? 2 : strcasecmp(v, "lower") == 0 ? 1 : 0;
        break;
    case K_DNSLOOKUP: Settings.DNSLookup = IsTrue(v); break;
    case K_PROXYHOST:
        if (text.size() > (size_t)PROXYHOST_MAX) {
            Warn(keyword, "host name too long; no proxy");
            Proxy_SetHost("none");
            break;
        }
        // "none" switches the proxy off, as it does every name-valued setting.
        if (!Proxy_SetHost(v) && strcasecmp(v, "none") != 0 && *v)
            fprintf(stderr,
                    "ERROR: unable to resolve proxy host name: %s\nWARNING: assuming no proxy "
                    "server.\n",
                    v);
        break;
    case K_PROXYPORT: Proxy_SetPort((int)Number(v)); break;
    case K_EXCLUSION: Settings.Exclusion = IsTrue(v); break;
    // An empty pattern would match every URL.
    case K_ALLOW:
        if (*v)
            InsertName(MAP_RESTRICT, v, v, RESTRICT_ALLOW);
        break;
    case K_DENY:
        if (*v)
            InsertName(MAP_RESTRICT, v, v, RESTRICT_DENY);
        break;
    case K_ADD: AddToInsertList(v, LINK_HTML, 1); break;
    case K_UPDATE: AddUpdateToInsertList(v); break;
    case K_SERVERFILE: SetLogName(keyword, LOG_SERVER, v); break;
    case K_MAILTOFILE: SetLogName(keyword, LOG_MAILTO, v); break;
    case K_UPDATEFILE: SetLogName(keyword, LOG_UPDATE, v); break;
    case K_MAPFILE: MapFile(text); break;
    case K_SPOOF: Dstrcpy(STR_AGENT, v); break;
    case K_COMMAND_DEFAULT: SetCommand(keyword, CMD_DEFAULT, v); break;
    case K_COMMAND_HTML: SetCommand(keyword, CMD_HTML, v); break;
    case K_COMMAND_IMAGE: SetCommand(keyword, CMD_IMAGE, v); break;
    case K_COMMAND_MAP: SetCommand(keyword, CMD_MAP, v); break;
    case K_COMMAND_PIPE: SetCommand(keyword, CMD_PIPE, v); break;
    case K_COMMAND_URL: SetPattern(keyword, CMD_FOUND, text); break;
    case K_COMMAND_PATTERN: SetPattern(keyword, CMD_RETRIEVED, text); break;
    case K_AUTHORIZE: SetAuth(keyword, MAP_AUTH, text); break;
    case K_PROXY_AUTHORIZE: SetAuth(keyword, MAP_PROXYAUTH, text); break;
    case K_XOBJECT: Settings.XObject = IsTrue(v); break;
    case K_XHEADERS: Settings.XHeaders = IsTrue(v); break;
    case K_TIMEOUT: {
        // A wait must end: below one second the default stays.
        long seconds = Number(v);
        NetConnectTimeout = NetReadTimeout = seconds >= 1 ? (int)seconds : 60;
        break;
    }
    case K_TLSCAFILE: TlsCAFile = strcasecmp(v, "none") == 0 ? "" : v; break;
    case K_TLSVERIFY: TlsVerify = IsTrue(v); break;
    }
    return flag;
}

int ProcessLine(const char *line, int flag)
{
    if (!line)
        return flag;
    // Handlers may reuse the line buffer: work on a copy.
    std::string s = line;
    size_t p = 0;
    while (p < s.size() && isspace((unsigned char)s[p]))
        p++;
    if (p == s.size() || s[p] == '#')
        return flag;
    size_t end = p;
    while (end < s.size() && !isspace((unsigned char)s[end]))
        end++;
    std::string keyword = s.substr(p, std::min(end - p, (size_t)KEYWORD_MAX));
    if (!keyword.empty() && keyword.back() == ':')
        keyword.pop_back();
    std::string value = s.substr(end);
    Trim(value);
    if (!value.empty() && value.front() == '"' && value.back() == '"')
        value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    for (const auto &k : Keywords)
        if (strcasecmp(keyword.c_str(), k.name) == 0)
            return Apply(k.id, k.name, value, flag);
    return flag;
}

int ProcessArgs(const char *path, int flag)
{
    std::string file = path ? path : "";
    FILE *f = Fopen(file.c_str(), "r");
    if (!f) {
        Gui_DisplayLink(-1, ("Unable to open environment file: " + file).c_str());
        return -1;
    }
    Gui_DisplayLink(-1, ("  Configuring from: " + file).c_str());
    std::string previous = CurrentFile;
    CurrentFile = file;
    for (;;) {
        int n = ReadLine(f, STR_LINE);
        if (n == 0 && (feof(f) || ferror(f)))
            break;
        flag = ProcessLine(Dstrval(STR_LINE), flag);
    }
    fclose(f);
    CurrentFile = previous;
    return flag;
}
