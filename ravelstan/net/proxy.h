// Proxy server settings and HTTP Basic credentials.
#pragma once

#include <cstdint>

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
// Credentials of url for realm; none when declined.
const char *Auth_GetAuth(URL *url, const char *realm, int force);
// Appends "authorization: Basic ..." (no line end) to numbered string key.
void Auth_UseAuth(URL *url, int key);

// The credentials prompt (Gui_GetPasswd); tests put their own answers here.
extern char *(*PasswdPrompt)(const char *what, const char *realm, int key);
