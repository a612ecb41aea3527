// robots.txt: the first time a server is met, its rules for this program
// (unoverridable "Forbid" patterns) or, when asked for, its rules for every
// robot (ordinary deny patterns) go into the restriction table.
#include "ravelstan/restrict/robots.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"
#include "ravelstan/net/tls.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/ui/screen.h"

static constexpr char ProductWord[] = "ravelstan";

// The line buffer the response header is read into too; its capacity bounds
// a line (a longer one is cut, its rest skipped).
static constexpr int K_LINE = 17;
static constexpr int LINE_ROOM = 8192;
// Work string for a pattern's URL text.
static constexpr int K_PATTERN = 39;
// A robots.txt is read up to this much of its body: a longer one costs time
// and memory for every rule and would only ever be a server's attack.
static constexpr long ROBOTS_MAX = 500 * 1024;
// Room for the response header in front of it.
static constexpr long ROBOTS_HEADER_ROOM = 64 * 1024;

// Where the body of the fetched file starts, and whether a read stopped at
// ROBOTS_MAX with more to come.
static long BodyStart = 0;
static bool RobotsCut = false;

// Reads the next line of the file into line; 0 at the end. The text past the
// buffer's capacity is read and dropped, so that no piece of a long line is
// ever taken for a line of its own.
static int ReadRobotsLine(URL *url, std::string &line)
{
    if (Dstrmaxlen(K_LINE) < LINE_ROOM)
        Dstrsize(K_LINE, LINE_ROOM);
    if (url->Stream && ftell(url->Stream) - BodyStart >= ROBOTS_MAX) {
        int c = getc(url->Stream);
        if (c != EOF) {
            ungetc(c, url->Stream);
            RobotsCut = true;
        }
        return 0;
    }
    int n = SReadLine(url, K_LINE, "\n");
    if (n == 0)
        return 0;
    line = Dstrval(K_LINE);
    bool complete = Dstrval(K_LINE)[n - 1] == '\n';
    while (!complete) {
        n = SReadLine(url, K_LINE, "\n");
        if (n == 0)
            break;
        complete = Dstrval(K_LINE)[n - 1] == '\n';
    }
    return 1;
}

static void TrimRight(std::string &s)
{
    while (!s.empty() && isspace((unsigned char)s.back()))
        s.pop_back();
}

static bool Begins(const std::string &s, const char *prefix)
{
    return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0;
}

// The name stands in text as a word of its own: no letter or digit touches it.
static bool NamesAgent(const std::string &text, const std::string &name)
{
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        bool before = at > 0 && isalnum((unsigned char)text[at - 1]);
        size_t end = at + name.size();
        bool after = end < text.size() && isalnum((unsigned char)text[end]);
        if (!before && !after)
            return true;
    }
    return false;
}

int ReadUserAgent(URL *url, const char *name)
{
    if (!url || !name || !*name)
        return 0;
    if (url->Stream)
        rewind(url->Stream);
    int status = ReadHeader(url, 0);
    if (status < 200 || status > 299)
        return 0;
    BodyStart = url->Stream ? ftell(url->Stream) : 0;

    static constexpr char Field[] = "user-agent:";
    std::string wanted = name;
    for (char &c : wanted)
        c = (char)tolower((unsigned char)c);

    std::string line;
    while (ReadRobotsLine(url, line)) {
        TrimRight(line);
        if (line.empty())
            continue;
        for (char &c : line)
            c = (char)tolower((unsigned char)c);
        if (line.compare(0, sizeof Field - 1, Field) != 0)
            continue;
        // Only the field's value names agents.
        if (NamesAgent(line.substr(sizeof Field - 1), wanted))
            return 1;
    }
    return 0;
}

int ReadDisallow(URL *url, int type)
{
    if (!url)
        return 0;
    int count = 0;
    std::string line;
    std::string saved = url->Path ? url->Path : "/robots.txt";
    while (ReadRobotsLine(url, line)) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        TrimRight(line);
        if (line.empty())
            continue;
        if (count == 0 && Begins(line, "User-Agent:"))
            continue;
        if (!Begins(line, "Disallow:"))
            break;
        size_t at = strlen("Disallow:");
        while (at < line.size() && isspace((unsigned char)line[at]))
            at++;
        if (at == line.size())
            continue;

        char *path = strdup(line.c_str() + at);
        if (!path)
            break;
        free(url->Path);
        url->Path = path;
        std::string pattern = ExpandURL(url, K_PATTERN);
        if (pattern.find('*') == std::string::npos)
            pattern += '*';
        InsertName(MAP_RESTRICT, pattern.c_str(), pattern.c_str(), type);
        Log(LOG_BOTH, "<BR>robots.txt restriction: %s %s\n", type == RESTRICT_DENY ? "Disallow" : "Forbid",
            HtmlText(pattern.c_str()).c_str());
        count++;
    }
    // The record is read again from the start by ReadUserAgent, which must
    // see it as the robots file.
    char *path = strdup(saved.c_str());
    if (path) {
        free(url->Path);
        url->Path = path;
    }
    return count;
}

// The request record for /robots.txt on the URL's server.
static URL *RobotsRecord(URL *url)
{
    URL *r = static_cast<URL *>(calloc(1, sizeof(URL)));
    if (!r)
        return nullptr;
    r->Port = url->Port;
    r->Host = url->Host;
    r->HostKey = url->HostKey;
    r->Service = InternService(TlsService(url) ? "https:" : "http:");
    r->Socket = -1;
    r->Path = strdup("/robots.txt");
    r->LocalName = strdup("");
    r->RemoteName = strdup("");
    r->ReferrerFile = strdup("");
    if (!r->Path || !r->LocalName || !r->RemoteName || !r->ReferrerFile) {
        FreeURL(r);
        return nullptr;
    }
    return r;
}

void GetRobots(URL *url)
{
    if (!url || !url->Host)
        return;
    // A spoofed client's records must count on the very first server too.
    if (!RestrictionNameReady)
        InitRestrictionName();

    URL *robots = RobotsRecord(url);
    if (!robots)
        return;

    // A local directory of "/" keeps the request a GET (a mapping run would
    // send HEAD for a file that is not HTML).
    std::string localPath = Dstrval(STR_LOCALPATH);
    Dstrcpy(STR_LOCALPATH, "/");
    NetResponseLimit = ROBOTS_HEADER_ROOM + ROBOTS_MAX;
    int sent = SendCommand(robots, "GET");
    NetResponseLimit = 0;
    bool limited = NetResponseLimited;
    Dstrcpy(STR_LOCALPATH, localPath.c_str());

    if (sent == -1) {
        Gui_DisplayLink(-1, "  *** Error during connection of robots.txt");
        Log(LOG_BOTH, "  *** Error during connection of robots.txt<br>\n");
        FreeURL(robots);
        return;
    }

    // Each search reads the header again; without a file (any status but
    // 2xx) one reading is enough, and a challenge is not met three times.
    RobotsCut = false;
    std::string restrictionName = Dstrval(STR_ROBOTSNAME);
    bool mine = ReadUserAgent(robots, ProductWord);
    bool found = robots->Status >= 200 && robots->Status <= 299;
    if (!mine && found && !restrictionName.empty())
        mine = ReadUserAgent(robots, restrictionName.c_str());
    if (mine)
        ReadDisallow(robots, RESTRICT_ROBOTS);
    else if (found && Settings.Exclusion && ReadUserAgent(robots, "*"))
        ReadDisallow(robots, RESTRICT_DENY);
    if (found && (RobotsCut || limited))
        Log(LOG_BOTH, "<BR>robots.txt longer than 500 KiB: the rest is ignored.\n");

    Disconnect(robots);
    FreeURL(robots);
}
