// Proxy server settings and HTTP Basic credentials per realm (table 4) and
// per proxy realm (table 5).
#include "ravelstan/net/proxy.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/base64.h"
#include "ravelstan/net/net.h"
#include "ravelstan/ui/input.h"

char ProxyHost[PROXYHOST_MAX + 1];
uint32_t ProxyHostIP = 0xffffffffu;
int ProxyPort = 80;
int ProxyType = 0;
const char *ProxyPasswd = nullptr;

char *(*PasswdPrompt)(const char *what, const char *realm, int key) = Gui_GetPasswd;

// The prompt leaves "user:password" here.
static constexpr int K_PASSWD = 40;
// Longest answers taken: 192 characters for a realm, 191 for a proxy.
static constexpr size_t AUTH_ANSWER_MAX = 192;
static constexpr size_t PROXY_ANSWER_MAX = 191;
// Realm text shown in the prompt; the table keeps the realm whole.
static constexpr size_t REALM_SHOWN_MAX = 160;

static_assert(base64_size(AUTH_ANSWER_MAX) == 257 && base64_size(PROXY_ANSWER_MAX) <= 257);

void ProxyInit(void)
{
    ProxyHost[0] = 0;
    ProxyPort = 80;
    ProxyType = 0;
    ProxyHostIP = 0xffffffffu;
    ProxyPasswd = nullptr;
}

void ProxyClose(void) {}

int Proxy_SetHost(const char *name)
{
    uint32_t addr = 0xffffffffu;
    // A cut-down name would be another host: a name that does not fit is no proxy.
    if (name && *name && strcasecmp(name, "none") != 0 && strlen(name) <= (size_t)PROXYHOST_MAX) {
        strcpy(ProxyHost, name);
        addr = FindIP(ProxyHost);
        if (addr == 0xffffffffu)
            addr = NetResolve(ProxyHost);
    }
    ProxyHostIP = addr;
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
    return url && url->Host ? FindIP(url->Host) : 0xffffffffu;
}

int Proxy_GetPort(URL *url)
{
    if (ProxyType == 1)
        return ProxyPort;
    return url ? url->Port : 0;
}

static bool SameText(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    return strcmp(a, b) == 0;  // Base64 is case-sensitive
}

static bool IsDeclined(const char *credentials)
{
    return credentials && strcmp(credentials, AUTH_DECLINED) == 0;
}

// Clearing zeroes the whole buffer: the password does not stay behind.
static void WipeAnswer(void) { Dstrclr(K_PASSWD); }

// The realm comes from the network: shown bounded and without control
// characters, so it cannot move the cursor or rewrite the screen.
static std::string ShownRealm(const char *realm)
{
    std::string shown;
    for (const unsigned char *p = (const unsigned char *)realm; *p; p++) {
        if (shown.size() >= REALM_SHOWN_MAX) {
            shown += "...";
            break;
        }
        shown += (*p < 0x20 || *p == 0x7f) ? '?' : (char)*p;
    }
    return shown;
}

// Asks for "user:password" and stores its Base64 form for the realm in the
// table; none when declined or too long.
static const char *AskCredentials(const char *what, const char *realm, int table, size_t longest)
{
    std::string shown = ShownRealm(realm);
    PasswdPrompt(what, shown.c_str(), K_PASSWD);
    const char *answer = Dstrval(K_PASSWD);
    size_t length = strlen(answer);
    if (strcmp(answer, "-:-") == 0 || length > longest) {
        WipeAnswer();
        return nullptr;
    }
    char encoded[257];
    base64_encode(answer, encoded);
    WipeAnswer();
    InsertName(table, realm, encoded, 1);
    return FindNameString(table, realm);
}

const char *Auth_GetAuth(URL *url, const char *realm, int force)
{
    if (!url || !realm)
        return nullptr;
    if (!force && url->Auth)
        return IsDeclined(url->Auth) ? nullptr : url->Auth;
    const char *found = FindNameString(MAP_AUTH, realm);
    // A declined realm is never sent and never asked for.
    if (IsDeclined(found)) {
        url->Auth = found;
        return nullptr;
    }
    if (found && !SameText(found, url->Auth)) {
        url->Auth = found;
        return found;
    }
    // These credentials were just refused, or there are none.
    url->Auth = nullptr;
    url->Auth = AskCredentials("realm", realm, MAP_AUTH, AUTH_ANSWER_MAX);
    return url->Auth;
}

const char *Proxy_GetAuth(const char *realm, int force)
{
    // Without a proxy, credentials for one would never be sent.
    if (ProxyType != 1 || !realm)
        return nullptr;
    if (!force && ProxyPasswd)
        return ProxyPasswd;
    const char *found = FindNameString(MAP_PROXYAUTH, realm);
    if (found && !SameText(found, ProxyPasswd)) {
        ProxyPasswd = found;
        return found;
    }
    ProxyPasswd = nullptr;
    ProxyPasswd = AskCredentials("proxy realm", realm, MAP_PROXYAUTH, PROXY_ANSWER_MAX);
    return ProxyPasswd;
}

void Proxy_UseAuth(int key)
{
    if (ProxyType == 1 && ProxyPasswd) {
        Dstrcat(key, "Proxy-authorization: Basic ");
        Dstrcat(key, ProxyPasswd);
        Dstrcat(key, "\n");
    }
}

void Auth_UseAuth(URL *url, int key)
{
    if (url && url->Auth && !IsDeclined(url->Auth)) {
        Dstrcat(key, "authorization: Basic ");
        Dstrcat(key, url->Auth);
    }
}
