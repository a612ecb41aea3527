// Network layer: server resolution, connections, line reading and the
// HTTP/1.0 client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/types.h>

struct URL;

// Server statuses kept as the type of table-0 elements.
constexpr int SERVER_OK = 1;            // resolved or not looked up
constexpr int SERVER_NOTHANDLED = 2;    // service not handled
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
// One read on the socket.
ssize_t Recv(int sock, char *buf, size_t size);
// Reads one line (up to a terminator, the end or a full buffer) into a
// numbered string without growing it; returns the characters read.
int SReadLine(URL *url, int key, const char *terms);
// As SReadLine, but joins lines until the text ends at a terminator outside
// any unclosed "&{" ... "};" entity.
int SReadLineSkip(URL *url, int key, const char *terms);
// First IPv4 address of a name from the system resolver (network byte
// order), 0xffffffff when none.
uint32_t NetResolve(const char *name);
// Dotted form of an address into buf (NET_DOTTED_MAX bytes); returns buf.
constexpr int NET_DOTTED_MAX = 16;
char *NetDotted(uint32_t addr, char *buf);
// The address text of the last resolution (dotted address, failed name or "").
const char *NetAddressText();

// Seconds a connection attempt may take before it is given up.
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
// The temporary file of a response: one spare file is kept and emptied for
// the next response instead of making a new file for every document.
FILE *TmpStream(void);
void ReleaseTmpStream(FILE *stream);
// Counts the temporary files handed out, so a body is known by more than
// its stream's address.
extern unsigned long TmpStreamCount;
// Parses the response header from url->Stream; returns the status.
int ReadHeader(URL *url, int report);
// An HTTP date (three text forms or numeric) to seconds since the epoch.
time_t ScanTime(const char *text);
// Header-only request; final status, 0 without a connection.
int GetMeta(URL *url);

// Seconds without data after which a transfer is given up (120).
extern int NetReadTimeout;
// End of the last request (seconds since the epoch), 0 at start.
extern time_t LastRequestEnd;
// Size of a receive block.
constexpr int NET_BLOCK = 16384;
