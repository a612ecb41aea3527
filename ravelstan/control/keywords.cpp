// Environment files: the line syntax and the keyword table.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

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

// The file and line being read, named in the warnings and errors.
static std::string CurrentFile = "(command)";
// This is 0 outside a file, so Place names the file without a line number.
static long CurrentLine = 0;

// Counts the values that Expected rejected. Nothing here resets it, so it sums over every file
// read.
int ConfigErrors = 0;

// atoi without the undefined overflow: saturates at the int range.
static long Number(const char *text)
{
    // Only leading digits are read: "12abc" gives 12, "abc" gives 0, and "99999999999" gives
    // INT_MAX. The clamp is done on the long long because long may be no wider than int.
    long long n = strtoll(text, nullptr, 10);
    if (n > INT_MAX)
        n = INT_MAX;
    if (n < INT_MIN)
        n = INT_MIN;
    return (long)n;
}

// Values are checked before they are applied: a yes/no value is one of
// true, yes, false, no.
static bool IsTrue(const char *value) { return strcasecmp(value, "true") == 0 || strcasecmp(value, "yes") == 0; }

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

static void Trim(std::string &s)
{
    // Any isspace character is removed from both ends, so a carriage return left by ReadLine on a
    // CR LF line goes too.
    size_t b = 0;
    while (b < s.size() && isspace((unsigned char)s[b]))
        b++;
    size_t e = s.size();
    while (e > b && isspace((unsigned char)s[e - 1]))
        e--;
    s = s.substr(b, e - b);
}

// "in FILE line N", the place of the line being read.
static std::string Place(void)
{
    std::string place = "in " + CurrentFile;
    if (CurrentLine > 0)
        place += " line " + std::to_string(CurrentLine);
    return place;
}

static void Warn(const char *keyword, const char *what)
{
    fprintf(stderr, "  Warning: \"%s\" %s %s.%s", keyword, what, Place().c_str(), Gui_LineEnd());
}

int ConvertTime(const char *text)
{
    if (!text)
        return 0;
    // "%d:%d": the hours skip leading white space, the colon follows at once.
    char *end;
    // Worked cases: " 2:30" gives 150, "7" gives 420, "7:" also gives 420 because the minutes stay
    // 0, and "x" gives 0.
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
    // Parts outside the int range give INT_MAX for positive hours and 0 otherwise. Within range,
    // the product below cannot overflow a long long.
    if (hours > INT_MAX || hours < INT_MIN || minutes > INT_MAX || minutes < INT_MIN)
        return hours > 0 ? INT_MAX : 0;
    long long total = hours * 60 + minutes;
    // A negative total, such as "-1:30" giving -30, becomes 0.
    if (total < 0)
        return 0;
    return total > INT_MAX ? INT_MAX : (int)total;
}

void AddUpdateToInsertList(const char *text)
{
    if (!text)
        return;
    // The depth is the leading number of the text. With no number it is 0, which AddToInsertList
    // raises to 1.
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
    // Only space and tab count as blanks. With first set, the loop stops at the first blank;
    // otherwise it keeps the last one seen. The blank itself belongs to neither part, so "a  b"
    // split at the first blank gives "a" and " b".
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

// Apply switches on these ids, while KeywordName and the search use the table order below, so the
// two orders need not match.
enum Keyword {
    K_RESET, K_INTERACTIVE, K_INDEX, K_ISMAP, K_MAPTYPE, K_USER, K_LOCALPATH, K_LINKCHECKING,
    K_COMMENTTAG, K_RESTRICTIMAGES, K_RESTRICTHOST, K_RESTRICTPATH, K_RESTRICTDEPTH,
    K_RESTRICTSTOPTIME, K_RESTRICTDURATION, K_REMOVERESTRICTED, K_SLEEP, K_REMOTEMAPPING,
    K_FILEOVERWRITE, K_FATFORMAT, K_FILECASEFORMAT, K_DNSLOOKUP, K_PROXYHOST, K_PROXYPORT,
    K_EXCLUSION, K_ALLOW, K_DENY, K_ADD, K_UPDATE, K_SERVERFILE, K_MAILTOFILE, K_UPDATEFILE,
    K_MAPFILE, K_SPOOF, K_COMMAND_DEFAULT, K_COMMAND_HTML, K_COMMAND_IMAGE, K_COMMAND_MAP,
    K_COMMAND_PIPE, K_COMMAND_URL, K_COMMAND_PATTERN, K_AUTHORIZE, K_PROXY_AUTHORIZE,
    K_XOBJECT, K_XHEADERS, K_TIMEOUT, K_TLSCAFILE, K_TLSVERIFY, K_OFFLINE
};

// What a value must look like; anything else stops the run before it starts.
enum ValueKind { V_TEXT, V_BOOL, V_NUMBER, V_TIME, V_MAPTYPE, V_COMMENTTAG, V_OVERWRITE, V_CASE };

// Searched in order with case ignored, so the mixed-case names match any spelling, and the first
// matching entry wins. An entry with no kind takes V_TEXT, which accepts any value.
static constexpr struct {
    const char *name;
    Keyword id;
    ValueKind value = V_TEXT;
} Keywords[] = {
    {"reset", K_RESET},
    {"interactive", K_INTERACTIVE, V_BOOL},
    {"index", K_INDEX},
    {"ismap", K_ISMAP},
    {"maptype", K_MAPTYPE, V_MAPTYPE},
    {"user", K_USER},
    {"localpath", K_LOCALPATH},
    {"linkchecking", K_LINKCHECKING, V_BOOL},
    {"commenttag", K_COMMENTTAG, V_COMMENTTAG},
    {"restrictimages", K_RESTRICTIMAGES, V_BOOL},
    {"restricthost", K_RESTRICTHOST, V_BOOL},
    {"restrictpath", K_RESTRICTPATH},
    {"restrictdepth", K_RESTRICTDEPTH, V_NUMBER},
    {"restrictstoptime", K_RESTRICTSTOPTIME, V_TIME},
    {"restrictduration", K_RESTRICTDURATION, V_TIME},
    {"removerestricted", K_REMOVERESTRICTED, V_BOOL},
    {"sleep", K_SLEEP, V_NUMBER},
    {"remotemapping", K_REMOTEMAPPING, V_BOOL},
    {"fileoverwrite", K_FILEOVERWRITE, V_OVERWRITE},
    {"Fatformat", K_FATFORMAT, V_BOOL},
    {"FileCaseFormat", K_FILECASEFORMAT, V_CASE},
    {"DNSLookup", K_DNSLOOKUP, V_BOOL},
    {"proxyhost", K_PROXYHOST},
    {"proxyport", K_PROXYPORT, V_NUMBER},
    {"exclusion", K_EXCLUSION, V_BOOL},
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
    {"x_OBJECT", K_XOBJECT, V_BOOL},
    {"x_HEADERS", K_XHEADERS, V_BOOL},
    {"timeout", K_TIMEOUT, V_NUMBER},
    {"tlscafile", K_TLSCAFILE},
    {"tlsverify", K_TLSVERIFY, V_BOOL},
    {"offline", K_OFFLINE, V_BOOL},
};

const char *KeywordName(int index)
{
    constexpr int count = sizeof Keywords / sizeof Keywords[0];
    // An index outside the table gives null, which marks the end for callers.
    return index >= 0 && index < count ? Keywords[index].name : nullptr;
}

static void SetLogName(const char *keyword, int kind, const char *value)
{
    // A name over the limit leaves the earlier name in place.
    if (strlen(value) > (size_t)LOG_NAME_MAX) {
        Warn(keyword, "file name longer than 254 characters ignored");
        return;
    }
    LogSetName(kind, value);
}

static void SetCommand(const char *keyword, int slot, const char *value)
{
    // The same rule holds for command templates: the slot keeps what it had.
    if (strlen(value) > (size_t)CMD_TEMPLATE_MAX) {
        Warn(keyword, "command longer than 512 characters ignored");
        return;
    }
    CommandSetType(slot, value);
}

static void SetPattern(const char *keyword, int kind, const std::string &value)
{
    std::string pattern, command;
    // The pattern is the first word and the command is everything after it: "*.gif convert %s"
    // gives pattern "*.gif" and command "convert %s". The value arrives trimmed, so the pattern is
    // never empty.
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
    // The split is at the last blank, so a realm may contain blanks but the credentials may not.
    // "My Realm  user:pw" gives realm "My Realm" once its trailing blanks go, and credentials
    // "user:pw".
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
        fprintf(stderr, "  Warning: \"mapfile\" parameters missing %s.%s", Place().c_str(), Gui_LineEnd());
        return;
    }
    // Only a space separates the words, and a one-word value maps that name to itself. Blanks
    // after the space are skipped, so "a.htm   b.htm" maps a.htm to b.htm.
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
    // The mapping is also written to the update log as a mapfile line.
    std::string from = Dstrval(STR_MAPWORD1), to = Dstrval(STR_MAPWORD2);
    InsertName(MAP_FILE, from.c_str(), to.c_str(), 1);
    Log(LOG_UPDATE, "mapfile %s %s\n", from.c_str(), to.c_str());
}

static int Apply(Keyword id, const char *keyword, const std::string &text, int flag)
{
    const char *v = text.c_str();
    switch (id) {
    // Everything read so far is discarded, including queued URLs.
    case K_RESET: ArgsDefault(); break;
    // This is the only keyword that changes the returned flag.
    case K_INTERACTIVE: flag = IsTrue(v) ? 1 : 0; break;
    case K_INDEX:
        if (text.size() > (size_t)INDEX_MAX)
            Warn(keyword, "value cut to 79 characters");
        // Clearing before strncpy keeps the buffer terminated when the value is cut to INDEX_MAX
        // characters.
        memset(INDEX, 0, sizeof INDEX);
        strncpy(INDEX, v, INDEX_MAX);
        break;
    case K_ISMAP: Dstrcpy(STR_ISMAP, v); break;
    case K_MAPTYPE: Settings.MapType = strcasecmp(v, "cern") == 0 ? 2 : 1; break;
    case K_USER: Dstrcpy(STR_USER, v); break;
    case K_LOCALPATH:
        Dstrcpy(STR_LOCALPATH, v);
        LocalPathSet = 1;
        break;
    case K_LINKCHECKING: Settings.LinkChecking = IsTrue(v); break;
    case K_COMMENTTAG: Settings.CommentTag = strcasecmp(v, "strict") == 0 ? 'S' : 'M'; break;
    case K_RESTRICTIMAGES: Settings.RestrictImages = IsTrue(v); break;
    case K_RESTRICTHOST: Dstrcpy(STR_RESTRICTHOST, IsTrue(v) ? "yes" : "no"); break;
    case K_RESTRICTPATH: Dstrcpy(STR_RESTRICTPATH, v); break;
    // Expected has already checked for a whole number, so Number sees only an optional sign and
    // digits.
    case K_RESTRICTDEPTH: Settings.RestrictDepth = (int32_t)Number(v); break;
    case K_RESTRICTSTOPTIME: RestStopTime = ConvertTime(v); break;
    case K_RESTRICTDURATION: RestDuration = ConvertTime(v); break;
    case K_REMOVERESTRICTED: Settings.RemoveRestricted = IsTrue(v); break;
    case K_SLEEP: Settings.Sleep = (int32_t)Number(v); break;
    case K_REMOTEMAPPING: Settings.RemoteMapping = IsTrue(v); break;
    case K_FILEOVERWRITE:
        // "always", "true" and "yes" give 2, "modified" gives 1, and anything else gives 0.
        // Expected lets "true" and "false" through but rejects "yes" before this runs.
        Settings.FileOverwrite = !strcasecmp(v, "always") || IsTrue(v) ? 2 : !strcasecmp(v, "modified") ? 1 : 0;
        break;
    // A true value selects 8.3 names (3); a false one selects long names (0).
    case K_FATFORMAT: Settings.FatFormat = IsTrue(v) ? 3 : 0; break;
    case K_FILECASEFORMAT:
        // "upper" gives 2, "lower" gives 1, and "none" gives 0.
        Settings.FileCaseFormat = strcasecmp(v, "upper") == 0 ? 2 : strcasecmp(v, "lower") == 0 ? 1 : 0;
        break;
    case K_DNSLOOKUP: Settings.DNSLookup = IsTrue(v); break;
    case K_PROXYHOST:
        // A host name over the limit turns the proxy off rather than keeping an earlier host.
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
        // The pattern is stored as both key and value; an empty value adds nothing.
        if (*v)
            InsertName(MAP_RESTRICT, v, v, RESTRICT_ALLOW);
        break;
    case K_DENY:
        if (*v)
            InsertName(MAP_RESTRICT, v, v, RESTRICT_DENY);
        break;
    // An add line queues the URL as an html link at depth 1.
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
        // Sets both the connect and the read wait: "0" or "-5" gives 60, and "30" gives 30.
        NetConnectTimeout = NetReadTimeout = seconds >= 1 ? (int)seconds : 60;
        break;
    }
    // A value of "none" stores an empty file name.
    case K_TLSCAFILE: TlsCAFile = strcasecmp(v, "none") == 0 ? "" : v; break;
    case K_TLSVERIFY: TlsVerify = IsTrue(v); break;
    case K_OFFLINE: Settings.Offline = IsTrue(v); break;
    }
    return flag;
}

// Words a value may be, by kind; the first word of each list is what the
// manual page names.
static const char *const *Words(ValueKind kind)
{
    // Each list ends with null, where Expected's loop stops. Text, number and time kinds get null
    // here, because Expected handles them before asking.
    static const char *const boolean[] = {"true", "false", "yes", "no", nullptr};
    static const char *const maptype[] = {"ncsa", "cern", nullptr};
    static const char *const commenttag[] = {"normal", "strict", nullptr};
    static const char *const overwrite[] = {"always", "modified", "never", "true", "false", nullptr};
    static const char *const filecase[] = {"none", "upper", "lower", nullptr};
    switch (kind) {
    case V_BOOL: return boolean;
    case V_MAPTYPE: return maptype;
    case V_COMMENTTAG: return commenttag;
    case V_OVERWRITE: return overwrite;
    case V_CASE: return filecase;
    default: return nullptr;
    }
}

// Skips the digits at p; false when there are none.
static bool Digits(const char *&p)
{
    // p is moved past the digits through the reference, so the caller carries on from the first
    // non-digit.
    if (!isdigit((unsigned char)*p))
        return false;
    while (isdigit((unsigned char)*p))
        p++;
    return true;
}

static bool IsWholeNumber(const char *p)
{
    // One optional sign, then digits to the end: "+12" and "-3" pass, while "", "+" and "1.5" do
    // not. The range is not checked here; Number saturates later.
    if (*p == '+' || *p == '-')
        p++;
    return Digits(p) && *p == '\0';
}

// hours, or hours:minutes
static bool IsTime(const char *p)
{
    // "7" and "7:30" pass; "7:", ":30", "-1" and "7:30:00" do not.
    if (!Digits(p))
        return false;
    if (*p == ':' && !Digits(++p))
        return false;
    return *p == '\0';
}

// What the value should have been, or empty when it is fine.
static std::string Expected(ValueKind kind, const char *value)
{
    switch (kind) {
    case V_TEXT: return "";
    case V_NUMBER: return IsWholeNumber(value) ? "" : "a whole number";
    case V_TIME: return IsTime(value) ? "" : "a time as hours:minutes";
    default: break;
    }
    // Only kinds with a word list reach this point, so words is not null here.
    const char *const *words = Words(kind);
    std::vector<std::string> offered;
    for (int i = 0; words[i]; i++) {
        // Case is ignored, so "YES" is accepted for a yes/no value.
        if (strcasecmp(value, words[i]) == 0)
            return "";
        offered.push_back(words[i]);
    }
    // The first words are what to write; the others are accepted as well
    // (older files say true for always).
    if (kind == V_OVERWRITE || kind == V_BOOL)
        offered.resize(kind == V_BOOL ? 2 : 3);
    std::string list;
    for (size_t i = 0; i < offered.size(); i++)
        list += (i == 0 ? "" : i + 1 == offered.size() ? " or " : ", ") + offered[i];
    return list;
}

static size_t EditDistance(const std::string &a, const std::string &b)
{
    // Keeps one row of the Levenshtein table with case ignored. row[j] holds the distance from the
    // first i characters of a to the first j of b. diagonal keeps the previous row's value at j-1
    // before it is overwritten.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t above = row[j];
            bool same = tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 1]);
            // Takes the cheapest of deletion, insertion or substitution; "slep" against "sleep"
            // ends at 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

static void UnknownKeyword(const std::string &keyword)
{
    // The keyword is printed through Gui_Printable, as the file may hold any bytes.
    std::string printable = Gui_Printable(keyword.c_str());
    const char *closest = nullptr;
    // A suggestion needs a distance of at most 2 that is also under half the keyword's length.
    // Because the test is strict less-than, the earlier table entry wins a tie. "slep" (distance
    // 1, length 4) suggests "sleep", while "ad" (distance 1 to "add", length 2) gets none.
    size_t best = 3;
    for (const auto &k : Keywords) {
        size_t d = EditDistance(keyword, k.name);
        if (d < best && d * 2 < keyword.size()) {
            best = d;
            closest = k.name;
        }
    }
    if (closest)
        fprintf(stderr, "  Warning: unknown keyword \"%s\" %s ignored; did you mean \"%s\"?%s",
                printable.c_str(), Place().c_str(), closest, Gui_LineEnd());
    else
        fprintf(stderr, "  Warning: unknown keyword \"%s\" %s ignored.%s", printable.c_str(), Place().c_str(),
                Gui_LineEnd());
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
    // Blank lines, and lines whose first non-blank character is '#', are skipped. A '#' later on a
    // line is part of the value.
    if (p == s.size() || s[p] == '#')
        return flag;
    size_t end = p;
    while (end < s.size() && !isspace((unsigned char)s[end]))
        end++;
    // The keyword is cut to KEYWORD_MAX characters. Every keyword is shorter than that, so a
    // longer word matches none and is reported as unknown.
    std::string keyword = s.substr(p, std::min(end - p, (size_t)KEYWORD_MAX));
    // One trailing colon is allowed, so "sleep: 5" reads as "sleep".
    if (!keyword.empty() && keyword.back() == ':')
        keyword.pop_back();
    std::string value = s.substr(end);
    Trim(value);
    // One pair of enclosing double quotes is removed after trimming. A value that is a lone quote
    // character becomes empty, since its first and last characters are the same.
    if (!value.empty() && value.front() == '"' && value.back() == '"')
        value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    for (const auto &k : Keywords) {
        if (strcasecmp(keyword.c_str(), k.name) != 0)
            continue;
        // The value is checked before anything is applied. A bad value leaves the setting
        // unchanged and counts an error, and the search stops at the first matching name.
        std::string expected = Expected(k.value, value.c_str());
        if (!expected.empty()) {
            fprintf(stderr, "ERROR: \"%s\" %s expects %s, not \"%s\".%s", k.name, Place().c_str(),
                    expected.c_str(), Gui_Printable(value.c_str()).c_str(), Gui_LineEnd());
            ConfigErrors++;
            return flag;
        }
        return Apply(k.id, k.name, value, flag);
    }
    UnknownKeyword(keyword);
    return flag;
}

int ProcessArgs(const char *path, int flag)
{
    std::string file = path ? path : "";
    FILE *f = Fopen(file.c_str(), "r");
    if (!f) {
        // errno is read at once, before the display call can change it.
        std::string reason = strerror(errno);
        Gui_DisplayLink(-1, ("Unable to open environment file: " + file + ": " + reason).c_str());
        return -1;
    }
    Gui_DisplayLink(-1, ("  Configuring from: " + file).c_str());
    // The outer file and line are saved and put back afterwards, so warnings for lines applied
    // after this file name the right place.
    std::string previous = CurrentFile;
    long previousLine = CurrentLine;
    CurrentFile = file;
    CurrentLine = 0;
    for (;;) {
        int n = ReadLine(f, STR_LINE);
        // ReadLine gives 0 for an empty line too. Stopping only when nothing was read and the
        // stream is at end or in error keeps empty lines counted and still applies a last line
        // that has no newline.
        if (n == 0 && (feof(f) || ferror(f)))
            break;
        CurrentLine++;
        // Each line sees the flag left by the line before it.
        flag = ProcessLine(Dstrval(STR_LINE), flag);
    }
    fclose(f);
    CurrentFile = previous;
    CurrentLine = previousLine;
    return flag;
}
