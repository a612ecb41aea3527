// Restriction rules: stop time, host or domain, path, depth, service, and
// the allow, deny and robots patterns of name table 3.
#include "ravelstan/restrict/restrict.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/proxy.h"

// Work string for the URL text looked up in the pattern table. Callers hold
// their own results in 22, 41 and 42 while they ask.
static constexpr int K_EXPANDED = 39;

int RestrictionNameReady = 0;

int IsRestrictedTime(void)
{
    return Settings.StopTime != 0 && time(nullptr) >= Settings.StopTime;
}

static bool SameHost(const char *a, const char *b)
{
    return strcasecmp(a ? a : "", b ? b : "") == 0;
}

static bool SameService(const char *a, const char *b)
{
    return strcasecmp(a ? a : "http:", b ? b : "http:") == 0;
}

int IsRestrictedHost(URL *url)
{
    const char *restriction = Dstrval(STR_HOSTINEFFECT);
    if (!*restriction || strcasecmp(restriction, "none") == 0)
        return 0;
    if (!url || !url->Host)
        return 0;

    if (restriction[0] != '.') {
        // Links are held to the server of the page they were found in; a
        // starting URL to the restriction itself. A server's http: and
        // https: sides are one site, whatever their ports.
        if (Html)
            return !(SameHost(url->Host, Html->Host) &&
                     (url->Port == Html->Port || !SameService(url->Service, Html->Service)));
        bool otherSide = url->Port == ServicePort(url->Service) &&
                         Settings.RestrictPort == (url->Port == 443 ? 80 : url->Port == 80 ? 443 : -1);
        return !(SameHost(url->Host, restriction) && (url->Port == Settings.RestrictPort || otherSide));
    }

    size_t rlen = strlen(restriction);
    size_t hlen = strlen(url->Host);
    if (rlen >= hlen)
        return 1;
    return strcasecmp(url->Host + hlen - rlen, restriction) != 0;
}

int IsRestrictedPath(const char *path)
{
    const char *restriction = Dstrval(STR_RESTRICTPATH);
    if (restriction[0] != '/')
        return 0;
    // The path restriction binds only on the restricted host.
    if (Html && !SameHost(Html->Host, Dstrval(STR_HOSTINEFFECT)))
        return 0;
    if (!path)
        path = "";
    size_t rlen = strlen(restriction);
    if (strncmp(path, restriction, rlen) == 0)
        return 0;
    // A directory named without its trailing '/' is still that directory.
    if (rlen > 1 && restriction[rlen - 1] == '/' && strncmp(path, restriction, rlen - 1) == 0) {
        char next = path[rlen - 1];
        if (next == 0 || next == '?' || next == '#')
            return 0;
    }
    return 1;
}

int IsRestrictedDepth(long depth)
{
    return Settings.RestrictDepth > 0 && depth > Settings.RestrictDepth;
}

int IsRestrictedService(URL *url)
{
    return url == nullptr || url->Service == nullptr ||
           (strcasecmp(url->Service, "http:") != 0 && strcasecmp(url->Service, "https:") != 0);
}

int IsRestrictedLocalFile(URL *url)
{
    if (!url || !url->LocalName)
        return 0;
    int type = FindName(MAP_RESTRICT, url->LocalName, 0, -1);
    return type == RESTRICT_DENY || type == RESTRICT_ROBOTS;
}

int IsRestrictedURL(URL *url)
{
    if (!url)
        return -1;
    // Copied: the lookup may reuse the work string.
    std::string text = ExpandURL(url, K_EXPANDED);
    int type = FindName(MAP_RESTRICT, text.c_str(), 0, -1);
    if (type == RESTRICT_DENY || type == RESTRICT_ROBOTS)
        return 1;
    if (type == RESTRICT_ALLOW)
        return 0;
    return -1;
}

int IsRestricted(URL *url)
{
    if (!url)
        return 1;
    int rule = IsRestrictedURL(url);
    if (rule == 1)
        return 1;
    if (rule == 0)
        return IsRestrictedDepth(url->Depth) || IsRestrictedLocalFile(url);
    return IsRestrictedHost(url) || IsRestrictedPath(url->Path) || IsRestrictedDepth(url->Depth) ||
           IsRestrictedLocalFile(url);
}

void InitRestrictionName(void)
{
    const char *client = Dstrval(STR_AGENT);
    Dstrclr(STR_ROBOTSNAME);
    if (strcmp(client, VERSION) != 0) {
        size_t n = strcspn(client, " \t\r\n\v\f/\\");
        Dstrncpy(STR_ROBOTSNAME, client, (int)n);
        if (!RestrictionNameReady)
            Log(LOG_BOTH, "<BR>Spoofing under the client name \"%s\" with restriction name \"%s\"<BR>\n",
                Dstrval(STR_AGENT), Dstrval(STR_ROBOTSNAME));
    }
    RestrictionNameReady = 1;
}

std::string HostRestrictionText(void)
{
    std::string host = Dstrval(STR_HOSTINEFFECT);
    if (host.empty())
        return Dstrval(STR_RESTRICTHOST);
    if (host == "none")
        return "none (every host)";
    if (host[0] != '.' && Settings.RestrictPort != 0 && Settings.RestrictPort != 80)
        host += ":" + std::to_string(Settings.RestrictPort);
    return host;
}

void InitRestrictions(void)
{
    // The host restriction in effect.
    std::string answer = Dstrval(STR_RESTRICTHOST);
    if (strcasecmp(answer.c_str(), "n") == 0 || strcasecmp(answer.c_str(), "no") == 0) {
        Dstrcpy(STR_HOSTINEFFECT, "none");
    } else {
        if (strcasecmp(answer.c_str(), "y") == 0 || strcasecmp(answer.c_str(), "yes") == 0) {
            Dstrcpy(STR_HOSTINEFFECT, Html && Html->Host ? Html->Host : "");
            Settings.RestrictPort = Html ? Html->Port : 80;
        } else if (size_t colon = answer.find(':'); colon != std::string::npos) {
            Dstrcpy(STR_HOSTINEFFECT, answer.substr(0, colon).c_str());
            Settings.RestrictPort = atoi(answer.c_str() + colon + 1);
        } else {
            Dstrcpy(STR_HOSTINEFFECT, answer.c_str());
            Settings.RestrictPort = 80;
        }
        Dstrcpy(STR_RESTRICTHOST, "yes");
    }
    Auth_SetStart(Html);

    // The path restriction: "y" keeps the starting document's directory,
    // with its '/' so that a sibling sharing its first letters stays out.
    char first = Dstrval(STR_RESTRICTPATH)[0];
    if (first == 'y' || first == 'Y') {
        std::string path = Html && Html->Path ? Html->Path : "";
        size_t slash = path.rfind('/');
        path = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
        Dstrcpy(STR_RESTRICTPATH, path.c_str());
    } else if (first == 'n' || first == 'N') {
        Dstrcpy(STR_RESTRICTPATH, "/");
    }

    // The restriction name, unless the first server's robots rules made it.
    if (!RestrictionNameReady)
        InitRestrictionName();
}
