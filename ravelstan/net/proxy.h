// Proxy server settings and HTTP Basic credentials.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct URL;

constexpr int PROXYHOST_MAX = 64;

extern char ProxyHost[PROXYHOST_MAX + 1];  // as configured
extern uint32_t ProxyHostIP;               // network byte order, 0xffffffff when none
extern int ProxyPort;                      // 80 after ProxyInit
extern int ProxyType;                      // 0 no proxy, 1 proxy in use
extern const char *ProxyPasswd;            // Base64 proxy credentials, or none

// The declined marker: Base64 of "-:-".
inline constexpr char AUTH_DECLINED[] = "LTot";

void ProxyInit(void);
void ProxyClose(void);
// Returns 1 when a proxy is now in use, 0 otherwise.
int Proxy_SetHost(const char *name);
void Proxy_SetPort(int port);
int Proxy_isusing(void);
// Host, address and port to connect to for url: the proxy's when one is in
// use, else the URL's own.
const char *Proxy_GetHost(URL *url);
uint32_t Proxy_GetHostIP(URL *url);
int Proxy_GetPort(URL *url);
// Proxy credentials for a proxy realm; none when declined.
const char *Proxy_GetAuth(const char *realm, int force);
// Appends "Proxy-authorization: Basic ...\n" to the request in numbered string key.
void Proxy_UseAuth(int key);
// Credentials of url for realm; none when declined. Only credentials meant
// for url's server are found: those bound to it (typed at its prompt, or
// configured naming it), then configured ones without a server when the
// host restriction admits the server (Auth_Admitted).
const char *Auth_GetAuth(URL *url, const char *realm, int force);
// The server part of a bound credential's key: service, "//", host in lower
// case, ":" and port ("http://localhost:8080"). The service is part of it so
// that a credential given over one service is never found for another.
std::string Auth_ServerKey(const char *service, const char *host, int port);
// Whether configured credentials without a server may go to url's server:
// the start server, or the host or domain the host restriction keeps to.
int Auth_Admitted(URL *url);
// The start server (the first URL of the run), for Auth_Admitted.
void Auth_SetStart(URL *url);
// A configured "Authorize" (table MAP_AUTH) or "Proxy-Authorize" (MAP_PROXYAUTH)
// line: the realm may be preceded by "http://host[:port][/]", which binds
// the credentials to that server (or proxy).
void Auth_Configure(int table, const char *realm, const char *credentials);

// The credentials one document has sent: after a 401 or 407 the request is
// sent again only with a credential it has not tried, so a server cycling
// through realms cannot keep it going.
struct AuthTries {
    std::vector<std::string> sent;
};
// Notes what url's request carries (called before the first request).
void Auth_Sent(AuthTries &tries, URL *url);
// After a response of status: 1 when it asked for credentials and url now
// holds one not tried yet (which is noted), else 0.
int Auth_Retry(AuthTries &tries, URL *url, int status);
// Appends "authorization: Basic ..." (no line end) to numbered string key.
void Auth_UseAuth(URL *url, int key);

// The credentials prompt (Gui_GetPasswd); tests put their own answers here.
extern char *(*PasswdPrompt)(const char *what, const char *realm, int key);
