// Network layer: server resolution, connections, line reading and the
// HTTP/1.0 client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/socket.h>
#include <sys/types.h>
#include <vector>

struct URL;

// Server statuses kept as the type of table-0 elements.
constexpr int SERVER_OK = 1;            // resolved or not looked up
constexpr int SERVER_NOTHANDLED = 2;    // service not handled
constexpr int SERVER_DEFERRED = 3;      // not looked up: no URL on it was wanted yet
constexpr int SERVER_UNRESOLVED = 10;   // name could not be resolved

// --- resolution and connection ---
void NetInit();
void NetClose();
// Finds or enters the server whose name is in numbered string hostKey; sets
// url->Host and url->HostKey, may rewrite the string to the canonical name.
int ServerName(URL *url, int hostKey);
// Connects to the URL's server (or the proxy); returns the socket or -1.
int Connect(URL *url);
// Closes the URL's Stream and Socket; returns 0.
int Disconnect(URL *url);
// One read on the socket (decrypted on a TLS connection; -1 with errno
// EAGAIN when a TLS record is not complete yet).
ssize_t Recv(int sock, char *buf, size_t size);
// Waits, in slices that let keys and the stop time act, until the socket is
// ready for events: 1 ready, 0 the seconds passed, -1 error or run stopped.
int NetWait(int sock, short events, int seconds);
// Writes all of data (over TLS when the socket has a session); -1 on failure.
ssize_t NetSendAll(int sock, const char *data, size_t len);
void SetNonBlocking(int sock, bool on);
// Ends a socket's TLS session, if any, and closes it.
void NetCloseSocket(int sock);
// Reads one line (up to a terminator, the end or a full buffer) into a
// numbered string without growing it; returns the characters read.
int SReadLine(URL *url, int key, const char *terms);
// As SReadLine, but joins lines until the text ends at a terminator outside
// any unclosed "&{" ... "};" entity.
int SReadLineSkip(URL *url, int key, const char *terms);
// One address of a server: IPv6 or IPv4, with its length.
struct NetAddress {
    sockaddr_storage sa;
    socklen_t len;
};
// Addresses of a name from the system resolver, in the resolver's order
// (IPv6 and IPv4); a literal address, bracketed or not, is itself. Empty
// when none. Kept in a file of its own so that tests stand in their own.
std::vector<NetAddress> NetResolve(const char *name);
// The addresses to connect to for a name: asked of NetResolve once per run.
const std::vector<NetAddress> &NetLookup(const char *name);
void NetForgetAddresses(void);
// First IPv4 address of a name (network byte order); 0 when the name has
// IPv6 addresses only, 0xffffffff when none.
uint32_t NetFirstIPv4(const char *name);
// Text form of an address ("127.0.0.1", "::1") into buf; returns buf.
constexpr int NET_ADDRESS_MAX = 64;
char *NetAddressString(const NetAddress &address, char *buf);
// The address text of the last resolution (address, failed name or "").
const char *NetAddressText();

// Seconds a connection attempt, or a wait for the next bytes of a response,
// may take before the document is given up (keyword "timeout").
extern int NetConnectTimeout;

// --- HTTP/1.0 request and response ---
// Sends one request ("GET", "HEAD" or "_HEAD_") and copies the response into
// url->Stream. Returns the request bytes written, -1 without a connection or
// 500 when the response cannot be stored.
int SendCommand(URL *url, const char *method);
// Builds the request into numbered string key; 1 when only the header is wanted.
int MakeCommand(URL *url, int key, const char *method);
// Copies the response into a new temporary file; bytes stored or -1.
int ReadToTmpFile(URL *url, int headerOnly);
// The stream a response is kept in (in memory, in a temporary file when
// large), and its release.
FILE *TmpStream(void);
void ReleaseTmpStream(FILE *stream);
// A new empty body stream, read and written like a file (BodyStreamOpen,
// body.cpp).
FILE *BodyStreamOpen(void);
// Closes every body stream still open (a run that ends in the middle).
void BodyStreamsClose(void);
// Counts the temporary files handed out, so a body is known by more than
// its stream's address.
extern unsigned long TmpStreamCount;
// Parses the response header from url->Stream; returns the status.
int ReadHeader(URL *url, int report);
// An HTTP date (three text forms or numeric) to seconds since the epoch.
time_t ScanTime(const char *text);
// Header-only request; final status, 0 without a connection.
int GetMeta(URL *url);

// Seconds without data after which a transfer is given up.
extern int NetReadTimeout;
// When above 0, a response is stored up to this many bytes and the transfer
// ends there (NetResponseLimited is then set); robots.txt is read so.
extern long NetResponseLimit;
extern int NetResponseLimited;
// End of the last request (seconds since the epoch), 0 at start.
extern time_t LastRequestEnd;
// Size of a receive block.
constexpr int NET_BLOCK = 16384;
