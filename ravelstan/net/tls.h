// TLS for "https:" URLs: the session on a connected socket, and the tunnel
// through a proxy ("CONNECT host:port").
#pragma once

#include <string>
#include <sys/types.h>

struct URL;

// 1: server certificates and host names are verified (keyword "tlsverify").
extern int TlsVerify;
// A CA file trusted besides the system's (keyword "tlscafile"); "" for none.
extern std::string TlsCAFile;

// Whether the URL is fetched over TLS ("https:").
bool TlsService(const URL *url);
// Starts TLS on the URL's connected socket: the name sent (SNI) and checked
// against the certificate is the server's name as met. 0, or -1 with the
// reason ("certificate has expired", "host name mismatch", "timed out", ...).
int TlsStart(URL *url, std::string &reason);
// Asks the proxy on the URL's socket for a tunnel to the server. 0 when it is
// open; 1 when the proxy refused: its reply header is in reply (the rest is
// still on the socket); -1 on a broken connection or time-out (reason set).
int TlsTunnel(URL *url, std::string &reply, std::string &reason);
bool TlsActive(int sock);
// As read(2); -1 with errno EAGAIN when more must arrive first.
ssize_t TlsRecv(int sock, char *buf, size_t size);
// Writes all of buf (waiting at most the time limit); bytes written or -1.
ssize_t TlsSend(int sock, const char *buf, size_t size);
// Bytes already decrypted and waiting to be read.
int TlsPending(int sock);
// Ends the session of a socket that is about to be closed.
void TlsEnd(int sock);
// Frees the context and the kept sessions.
void TlsClose(void);
