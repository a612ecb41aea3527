// Server resolution: every URL gets one canonical server, remembered in name
// table 0 together with the servers' dotted addresses.
#include "ravelstan/net/net.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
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
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/restrict/robots.h"
#include "ravelstan/ui/screen.h"

// Scratch string carrying a table-0 value.
static constexpr int K_VALUE = 30;

// Dotted address of the host resolved last, "" when none was looked up, or
// the host name itself when resolution failed.
static std::string AddressText;

const char *NetAddressText() { return AddressText.c_str(); }

void NetInit()
{
    AddressText.clear();
    LastRequestEnd = 0;
    ProxyInit();
}

void NetClose()
{
    ProxyClose();
}

char *NetDotted(uint32_t addr, char *buf)
{
    in_addr in{};
    in.s_addr = addr;
    buf[0] = 0;
    inet_ntop(AF_INET, &in, buf, NET_DOTTED_MAX);
    return buf;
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

    // A server met before.
    url->HostKey = FindNameString(MAP_SERVERKEY, Dstrval(hostKey));
    if (url->HostKey) {
        int type = FindName(MAP_SERVER, Dstrval(hostKey), 1, K_VALUE);
        if (type != SERVER_NOTHANDLED) {
            std::string met = Dstrval(hostKey);
            Dstrcpy(hostKey, Dstrval(K_VALUE));
            url->Host = FindNameString(MAP_SERVER, Dstrval(hostKey));
            if (!url->Host)
                url->Host = FindNameString(MAP_SERVER, met.c_str());
            *known = true;
            return type;
        }
    }

    // A new server is counted, whatever its lookup gives.
    Gstats(STAT_SERVERS, 1);

    if (IsRestrictedService(url)) {
        // Not an http: server; checked again when met through http:.
        status = SERVER_NOTHANDLED;
        AddressText.clear();
    } else if (!Settings.DNSLookup) {
        // Without lookups the name stands for itself.
        AddressText.clear();
    } else {
        // Look the address up.
        for (char *p = Dstrval(hostKey); *p; p++)
            *p = (char)tolower((unsigned char)*p);
        uint32_t addr = FindIP(Dstrval(hostKey));
        if (addr == 0xffffffffu)
            addr = NetResolve(Dstrval(hostKey));
        if (addr != 0xffffffffu) {
            char dotted[NET_DOTTED_MAX];
            AddressText = NetDotted(addr, dotted);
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
    if (!AddressText.empty() && AddressText != host) {
        InsertName(MAP_SERVER, AddressText.c_str(), host.c_str(), SERVER_OK);
        if (!IsRestrictedDepth(url->Depth) && !IsRestrictedHost(url))
            GetRobots(url);
    }
    return status;
}

int ServerName(URL *url, int hostKey)
{
    bool known;
    return ServerNameRun(url, hostKey, &known);
}
