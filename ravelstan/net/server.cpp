// Server resolution: every URL gets one canonical server, remembered in name
// table 0 together with the servers' dotted addresses.
#include "ravelstan/net/net.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <set>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/proxy.h"
#include "ravelstan/net/tls.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/restrict/robots.h"
#include "ravelstan/ui/screen.h"

// Scratch string carrying a table-0 value.
static constexpr int K_VALUE = 30;

// Dotted address of the host resolved last, "" when none was looked up, or
// the host name itself when resolution failed.
static std::string AddressText;

const char *NetAddressText() { return AddressText.c_str(); }

// Robots rules are read once per server and scheme ("https://host"), for
// servers entered with an address of their own.
static std::set<std::string> RobotsDecided;
static std::set<std::string> AddressedServers;

void NetInit()
{
    AddressText.clear();
    RobotsDecided.clear();
    AddressedServers.clear();
    NetForgetAddresses();
    LastRequestEnd = 0;
    ProxyInit();
}

void NetClose()
{
    ProxyClose();
    TlsClose();
}

static void RobotsFor(URL *url)
{
    std::string key = std::string(url->Service ? url->Service : "") + "//" + (url->Host ? url->Host : "");
    for (char &c : key)
        c = (char)tolower((unsigned char)c);
    if (!RobotsDecided.insert(key).second)
        return;
    if (!IsRestrictedDepth(url->Depth) && !IsRestrictedHost(url))
        GetRobots(url);
}

// Whether the crawl may fetch from the host: a host it would refuse (and
// not even link-check) is neither looked up nor asked for its robots rules.
static bool HostWanted(URL *url, const char *host)
{
    if (Settings.LinkChecking)
        return true;
    const char *kept = url->Host;
    url->Host = host;
    bool wanted = !IsRestrictedHost(url);
    url->Host = kept;
    return wanted;
}

// The host as an address is written: without the brackets of an IPv6 literal.
static std::string Unbracketed(const std::string &host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

static int ServerNameRun(URL *url, int hostKey, bool *known)
{
    int status = SERVER_OK;
    *known = false;

    // No host.
    if (Dstrlen(hostKey) == 0) {
        url->HostKey = nullptr;
        url->Host = nullptr;
        return status;
    }

    // The server met last, as the table held it then: nearly every
    // reference of a page names the page's own server.
    static struct {
        std::string Name;
        unsigned long Changes = 0;
        const char *HostKey = nullptr, *Host = nullptr;
        std::string Value;
        int Type = 0;
    } Last;
    if (Last.HostKey && Last.Changes == MapChanges[MAP_SERVER] && Last.Name == Dstrval(hostKey)) {
        url->HostKey = Last.HostKey;
        Dstrcpy(hostKey, Last.Value.c_str());
        url->Host = Last.Host;
        *known = true;
        if (Last.Type == SERVER_OK && url->Host && !AddressedServers.empty() && !IsRestrictedService(url) &&
            AddressedServers.count(url->Host))
            RobotsFor(url);
        return Last.Type;
    }

    // A server met before. One left unresolved because the crawl would
    // not fetch from it is looked up once a URL on it is wanted.
    bool counted = false;
    url->HostKey = FindNameString(MAP_SERVERKEY, Dstrval(hostKey));
    if (url->HostKey) {
        int type = FindName(MAP_SERVER, Dstrval(hostKey), 1, K_VALUE);
        counted = type == SERVER_DEFERRED;
        if (counted && (!Settings.DNSLookup || IsRestrictedService(url) || !HostWanted(url, Dstrval(K_VALUE))))
            type = SERVER_OK;
        if (type != SERVER_NOTHANDLED && type != SERVER_DEFERRED) {
            std::string met = Dstrval(hostKey);
            Dstrcpy(hostKey, Dstrval(K_VALUE));
            url->Host = FindNameString(MAP_SERVER, Dstrval(hostKey));
            if (!url->Host)
                url->Host = FindNameString(MAP_SERVER, met.c_str());
            *known = true;
            // Kept when nothing but the table decided it.
            if (!counted) {
                Last.Name = met;
                Last.Changes = MapChanges[MAP_SERVER];
                Last.HostKey = url->HostKey;
                Last.Host = url->Host;
                Last.Value = Dstrval(hostKey);
                Last.Type = type;
            }
            // Met before through the other scheme: its rules for this one.
            if (type == SERVER_OK && url->Host && !AddressedServers.empty() && !IsRestrictedService(url) &&
                AddressedServers.count(url->Host))
                RobotsFor(url);
            return type;
        }
    }

    // A new server is counted, whatever its lookup gives (once).
    if (!counted)
        Gstats(STAT_SERVERS, 1);

    if (IsRestrictedService(url)) {
        // Not an http: server; checked again when met through http:.
        status = SERVER_NOTHANDLED;
        AddressText.clear();
    } else if (!Settings.DNSLookup) {
        // Without lookups the name stands for itself.
        AddressText.clear();
    } else if (!HostWanted(url, Dstrval(hostKey))) {
        status = SERVER_DEFERRED;
        AddressText.clear();
    } else {
        // Look the address up.
        for (char *p = Dstrval(hostKey); *p; p++)
            *p = (char)tolower((unsigned char)*p);
        char shown[NET_ADDRESS_MAX];
        uint32_t addr = FindIP(Dstrval(hostKey));
        if (addr != 0xffffffffu) {
            in_addr in{};
            in.s_addr = addr;
            AddressText = inet_ntop(AF_INET, &in, shown, sizeof shown) ? shown : "";
        } else if (const auto &all = NetLookup(Dstrval(hostKey)); !all.empty()) {
            AddressText = NetAddressString(all.front(), shown);
        } else if (!strchr(Dstrval(hostKey), '.')) {
            // A short name: try it as www.<name>.com.
            std::string shortName = Dstrval(hostKey);
            std::string longName = "www." + shortName + ".com";
            Dstrcpy(hostKey, longName.c_str());
            Gstats(STAT_SERVERS, -1);
            Log(LOG_BOTH, "<br><B>Unable to resolve host: %s.  Trying: %s</B>\n",
                shortName.c_str(), longName.c_str());
            bool longKnown = false;
            status = ServerNameRun(url, hostKey, &longKnown);
            // The long name was met before: no lookup was made, so the
            // address text says nothing about it; file the URL under it.
            if (longKnown)
                return status;
            if (status == SERVER_UNRESOLVED)
                Dstrcpy(hostKey, shortName.c_str());
        } else if (!Proxy_isusing()) {
            // An unknown name, and no proxy to resolve it.
            std::string line = std::string("  Unable to resolve host: ") + Dstrval(hostKey);
            Gui_DisplayLink(-1, line.c_str());
            Log(LOG_BOTH, "<br><B>Unable to resolve host: %s</B>\n", Dstrval(hostKey));
            status = SERVER_UNRESOLVED;
            AddressText = Dstrval(hostKey);
            Gstats(STAT_BADSERVERS, 1);
        } else {
            // The proxy resolves names.
            AddressText.clear();
        }
    }

    // Another name of a known server. A failed name stands in the address
    // text as itself; it must not be taken for its own alias.
    if (!AddressText.empty() && AddressText != Dstrval(hostKey) &&
        FindName(MAP_SERVER, AddressText.c_str(), 1, K_VALUE) != 0) {
        std::string canonical = Dstrval(K_VALUE);
        std::string host = Dstrval(hostKey);
        InsertName(MAP_SERVER, host.c_str(), canonical.c_str(), SERVER_OK);
        url->HostKey = FindNameString(MAP_SERVERKEY, host.c_str());
        Dstrcpy(hostKey, canonical.c_str());
        url->Host = FindNameString(MAP_SERVER, canonical.c_str());
        if (!url->Host)
            url->Host = FindNameString(MAP_SERVER, host.c_str());
        return SERVER_OK;
    }

    // A new server.
    std::string host = Dstrval(hostKey);
    InsertName(MAP_SERVER, host.c_str(), host.c_str(), status);
    url->HostKey = FindNameString(MAP_SERVERKEY, host.c_str());
    url->Host = FindNameString(MAP_SERVER, host.c_str());
    url->Flags |= URL_NEWSERVER;

    // Its address entry, and its robots rules.
    if (!AddressText.empty() && AddressText != Unbracketed(host)) {
        InsertName(MAP_SERVER, AddressText.c_str(), host.c_str(), SERVER_OK);
        AddressedServers.insert(url->Host ? url->Host : host);
        RobotsFor(url);
    }
    return status;
}

int ServerName(URL *url, int hostKey)
{
    bool known;
    return ServerNameRun(url, hostKey, &known);
}
