// Proxy server settings and HTTP Basic credentials per realm (table 4) and
// per proxy realm (table 5).
#include "ravelstan/net/proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/crawl/queue.h"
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

static void ForgetStart(void);

void ProxyInit(void)
{
    ForgetStart();
    ProxyHost[0] = 0;
    ProxyPort = 80;
    ProxyType = 0;
    ProxyHostIP = 0xffffffffu;
    ProxyPasswd = nullptr;
}

void ProxyClose(void) {}

int Proxy_SetHost(const char *name)
{
    // Credentials of one proxy are not for another.
    ProxyPasswd = nullptr;
    uint32_t addr = 0xffffffffu;
    // A cut-down name would be another host: a name that does not fit is no proxy.
    if (name && *name && strcasecmp(name, "none") != 0 && strlen(name) <= (size_t)PROXYHOST_MAX) {
        strcpy(ProxyHost, name);
        addr = FindIP(ProxyHost);
        if (addr == 0xffffffffu)
            addr = NetFirstIPv4(ProxyHost);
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

void Proxy_SetPort(int port)
{
    if (port != ProxyPort)
        ProxyPasswd = nullptr;
    ProxyPort = port;
}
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

// Asks for "user:password" and stores its Base64 form in the table under
// key (the realm bound to the server that asked); none when declined or too
// long.
static const char *AskCredentials(const char *what, const char *realm, const std::string &key, int table,
                                  size_t longest)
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
    InsertName(table, key.c_str(), encoded, 1);
    return FindNameString(table, key.c_str());
}

std::string Auth_ServerKey(const char *service, const char *host, int port)
{
    std::string key = service && *service ? service : "http:";
    key += "//";
    for (const char *p = host ? host : ""; *p; p++)
        key += (char)tolower((unsigned char)*p);
    key += ':';
    key += std::to_string(port);
    return key;
}

static std::string Bound(const std::string &server, const char *realm)
{
    return server + " " + realm;
}

// The start server, once the restrictions are set up.
static struct {
    bool known = false;
    std::string service, host, hostKey;
    int port = 0;
} Start;

static void ForgetStart(void) { Start.known = false; }

void Auth_SetStart(URL *url)
{
    Start.known = url && url->Host;
    if (!Start.known)
        return;
    Start.service = url->Service ? url->Service : "http:";
    Start.host = url->Host;
    Start.hostKey = url->HostKey ? url->HostKey : url->Host;
    Start.port = url->Port;
}

static bool NamedAs(URL *url, const char *host)
{
    return (url->Host && strcasecmp(url->Host, host) == 0) ||
           (url->HostKey && strcasecmp(url->HostKey, host) == 0);
}

int Auth_Admitted(URL *url)
{
    if (!url || !url->Host)
        return 0;
    const char *service = url->Service ? url->Service : "http:";
    if (!Start.known) {
        // Before the restrictions are set up only the first URL is being
        // admitted, and the servers met meanwhile are its own.
        return Html == nullptr;
    }
    if (strcasecmp(service, Start.service.c_str()) != 0)
        return 0;
    const char *restriction = Dstrval(STR_HOSTINEFFECT);
    if (!*restriction || strcasecmp(restriction, "none") == 0)
        return (NamedAs(url, Start.host.c_str()) || NamedAs(url, Start.hostKey.c_str())) &&
               url->Port == Start.port;
    if (restriction[0] == '.') {
        size_t rlen = strlen(restriction), hlen = strlen(url->Host);
        return hlen > rlen && strcasecmp(url->Host + hlen - rlen, restriction) == 0;
    }
    return NamedAs(url, restriction) && url->Port == Settings.RestrictPort;
}

// The credentials the table holds for realm on url's server.
static const char *FindAuth(URL *url, const char *realm)
{
    const char *service = url->Service ? url->Service : "http:";
    for (const char *host : {url->Host, url->HostKey}) {
        if (!host)
            continue;
        const char *found =
            FindNameString(MAP_AUTH, Bound(Auth_ServerKey(service, host, url->Port), realm).c_str());
        if (found)
            return found;
    }
    return Auth_Admitted(url) ? FindNameString(MAP_AUTH, realm) : nullptr;
}

const char *Auth_GetAuth(URL *url, const char *realm, int force)
{
    if (!url || !realm)
        return nullptr;
    if (!force && url->Auth)
        return IsDeclined(url->Auth) ? nullptr : url->Auth;
    const char *found = FindAuth(url, realm);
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
    std::string key = Bound(Auth_ServerKey(url->Service, url->Host, url->Port), realm);
    url->Auth = AskCredentials("realm", realm, key, MAP_AUTH, AUTH_ANSWER_MAX);
    return url->Auth;
}

static std::string ProxyKey(void) { return Auth_ServerKey("http:", ProxyHost, ProxyPort); }

const char *Proxy_GetAuth(const char *realm, int force)
{
    // Without a proxy, credentials for one would never be sent.
    if (ProxyType != 1 || !realm)
        return nullptr;
    if (!force && ProxyPasswd)
        return ProxyPasswd;
    std::string key = Bound(ProxyKey(), realm);
    const char *found = FindNameString(MAP_PROXYAUTH, key.c_str());
    if (!found)
        found = FindNameString(MAP_PROXYAUTH, realm);
    if (found && !SameText(found, ProxyPasswd)) {
        ProxyPasswd = found;
        return found;
    }
    ProxyPasswd = nullptr;
    ProxyPasswd = AskCredentials("proxy realm", realm, key, MAP_PROXYAUTH, PROXY_ANSWER_MAX);
    return ProxyPasswd;
}

// "http://host[:port][/]" (or https) as a whole word: the server key, or
// empty when the word is not of that form.
static std::string ServerWord(const std::string &word)
{
    std::string service;
    size_t at;
    if (strncasecmp(word.c_str(), "http://", 7) == 0) {
        service = "http:";
        at = 7;
    } else if (strncasecmp(word.c_str(), "https://", 8) == 0) {
        service = "https:";
        at = 8;
    } else {
        return "";
    }
    size_t end = word.find_first_of(":/", at);
    std::string host = word.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (host.empty())
        return "";
    long port = service == "https:" ? 443 : 80;
    if (end != std::string::npos && word[end] == ':') {
        size_t digits = end + 1;
        while (digits < word.size() && isdigit((unsigned char)word[digits]))
            digits++;
        if (digits == end + 1 || digits - end > 6)
            return "";
        port = strtol(word.c_str() + end + 1, nullptr, 10);
        end = digits < word.size() ? digits : std::string::npos;
    }
    if (end != std::string::npos && word.compare(end, std::string::npos, "/") != 0)
        return "";
    if (port <= 0 || port > 65535)
        return "";
    return Auth_ServerKey(service.c_str(), host.c_str(), (int)port);
}

void Auth_Configure(int table, const char *realm, const char *credentials)
{
    std::string text = realm ? realm : "";
    size_t blank = text.find_first_of(" \t");
    if (blank != std::string::npos) {
        std::string server = ServerWord(text.substr(0, blank));
        size_t rest = text.find_first_not_of(" \t", blank);
        if (!server.empty() && rest != std::string::npos) {
            InsertName(table, Bound(server, text.c_str() + rest).c_str(), credentials, 2);
            return;
        }
    }
    InsertName(table, text.c_str(), credentials, 2);
}

static void Note(AuthTries &tries, char kind, const char *credentials)
{
    if (credentials)
        tries.sent.push_back(std::string(1, kind) + credentials);
}

static bool Tried(const AuthTries &tries, char kind, const char *credentials)
{
    std::string entry = std::string(1, kind) + credentials;
    return std::find(tries.sent.begin(), tries.sent.end(), entry) != tries.sent.end();
}

void Auth_Sent(AuthTries &tries, URL *url)
{
    tries.sent.clear();
    Note(tries, 'a', url && url->Auth && !IsDeclined(url->Auth) ? url->Auth : nullptr);
    Note(tries, 'p', ProxyType == 1 ? ProxyPasswd : nullptr);
}

int Auth_Retry(AuthTries &tries, URL *url, int status)
{
    if (!url || (status != 401 && status != 407))
        return 0;
    const char *auth = url->Auth && !IsDeclined(url->Auth) ? url->Auth : nullptr;
    const char *proxy = ProxyType == 1 ? ProxyPasswd : nullptr;
    bool fresh = (auth && !Tried(tries, 'a', auth)) || (proxy && !Tried(tries, 'p', proxy));
    if (!fresh)
        return 0;
    if (auth && !Tried(tries, 'a', auth))
        Note(tries, 'a', auth);
    if (proxy && !Tried(tries, 'p', proxy))
        Note(tries, 'p', proxy);
    return 1;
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
