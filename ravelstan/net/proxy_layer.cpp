// Temporary stand-in for proxy use and Basic authentication: proxy settings
// work, credentials are never known (every challenge is declined).
#include "ravelstan/net/proxy.h"

#include <cstring>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"

// Keeps the proxy settings in globals and tells each request where to connect: the proxy's host,
// address and port while ProxyType is 1, otherwise the URL's own. Proxy_SetHost turns the proxy on
// only when it finds an address for the name, trying FindIP first. Credential lookups here return
// nothing, so only credentials already held go into requests.
char ProxyHost[PROXYHOST_MAX + 1];
uint32_t ProxyHostIP = 0xffffffffu;
int ProxyPort = 80;
int ProxyType = 0;
const char *ProxyPasswd = nullptr;

void ProxyInit(void)
{
    ProxyPort = 80;
    ProxyType = 0;
    ProxyHostIP = 0xffffffffu;
    ProxyPasswd = nullptr;
}

void ProxyClose(void) {}

int Proxy_SetHost(const char *name)
{
    uint32_t addr = 0xffffffffu;
    // An empty name or "none" (in any case) keeps addr at 0xffffffff, so the proxy is switched off
    // and 0 is returned.
    if (name && *name && strcasecmp(name, "none") != 0) {
        addr = FindIP(name);
        strncpy(ProxyHost, name, PROXYHOST_MAX);
        ProxyHost[PROXYHOST_MAX] = 0;
        if (addr == 0xffffffffu)
            addr = NetResolve(ProxyHost);
    }
    ProxyHostIP = addr;
    // Without an address, any proxy credentials are dropped along with the proxy.
    if (addr == 0xffffffffu) {
        ProxyType = 0;
        ProxyPasswd = nullptr;
    } else {
        ProxyType = 1;
    }
    return ProxyType;
}

void Proxy_SetPort(int port) { ProxyPort = port; }
int Proxy_isusing(void) { return ProxyType == 1; }

const char *Proxy_GetHost(URL *url)
{
    if (ProxyType == 1)
        return ProxyHost;
    return url && url->Host ? url->Host : "";
}

uint32_t Proxy_GetHostIP(URL *url)
{
    if (ProxyType == 1)
        return ProxyHostIP;
    return url ? FindIP(url->Host) : 0xffffffffu;
}

int Proxy_GetPort(URL *url)
{
    if (ProxyType == 1)
        return ProxyPort;
    return url ? url->Port : 0;
}

const char *Proxy_GetAuth(const char *, int) { return nullptr; }

void Proxy_UseAuth(int key)
{
    if (ProxyType == 1 && ProxyPasswd) {
        Dstrcat(key, "Proxy-authorization: Basic ");
        Dstrcat(key, ProxyPasswd);
        Dstrcat(key, "\n");
    }
}

const char *Auth_GetAuth(URL *, const char *, int) { return nullptr; }

void Auth_UseAuth(URL *url, int key)
{
    // The declined marker "LTot" stands for no credentials and is never sent as a header.
    if (url && url->Auth && strcmp(url->Auth, AUTH_DECLINED) != 0) {
        Dstrcat(key, "authorization: Basic ");
        Dstrcat(key, url->Auth);
    }
}
