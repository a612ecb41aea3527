// The URL record: one per document the program knows about, and the
// parsing, resolution and expansion of references.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

// Bits of URL::Flags
constexpr uint32_t URL_UPDATE = 1;        // fetch only if modified
constexpr uint32_t URL_SCRIPT = 2;        // "&{" script entity: no service, no server
constexpr uint32_t URL_NEWSERVER = 4;     // first meeting with this server
constexpr uint32_t URL_CHECKONLY = 8;     // restricted, queued for link checking
constexpr uint32_t URL_NOREDIRECT = 16;   // a Location header is not followed
constexpr uint32_t URL_MOVED = 32;        // the response was a followed redirection
constexpr uint32_t URL_CUTSHORT = 64;     // the body ended before its announced length

struct URL {
    int32_t Port;               // TCP port
    int32_t Socket;             // connection, -1 when not connected
    FILE *Stream;               // the retrieved response, none until retrieval
    const char *Host;           // shared: canonical server name (table 0 value)
    const char *HostKey;        // shared: server key as first entered in table 0
    const char *ServerType;     // shared: Server header value (table 8)
    char *Path;                 // owned: path and query
    char *LocalName;            // owned: local file name
    char *RemoteName;           // owned: "/" host [":" port] path, for the remote log
    const char *Referrer;       // shared: referring document's URL (table 2), or none
    char *ReferrerFile;         // owned: local name of the referring document
    int32_t Depth;              // link depth, 1 for a starting URL
    URL *Next;                  // next record in its queue
    const char *ContentType;    // shared: Content-Type (table 6)
    const char *Service;        // shared: scheme with colon, "http:" (table 7)
    const char *Auth;           // shared: Basic credentials for this server
    time_t ModTime;             // modification time of the document
    time_t LocalTime;           // time of an existing local copy, 0 when none
    time_t Elapsed;             // request start, then transfer duration (s)
    int32_t Size;               // bytes of the document, -1 until known
    int32_t Status;             // HTTP status, 400 until read, -401 auth refused
    uint32_t Flags;             // URL_* bits
    int32_t Redirects;          // redirections followed to reach this document
};

// A document reached through this many redirections is not followed further.
constexpr int REDIRECT_MAX = 20;

// Known services and their default ports; both end with an empty entry.
extern const char *const KnownServiceName[];
extern const int KnownServicePort[];
// Services whose references carry no server; ends with an empty entry.
extern const char *const NoServerServiceLinks[];

// Set while a moved document's new location is queued: the new location is
// the same document, so it keeps its parent's depth instead of going one
// level deeper (a start page that moves must not fall outside depth 1).
extern int URLSameDepth;
// Set with it: the redirections followed to reach the new location.
extern int URLRedirects;

// New record filled from text (resolved against the base or the parent);
// none when memory runs out.
URL *AllocURL(const char *text, URL *parent);
// Disconnects and frees the record with its owned texts; none is ignored.
void FreeURL(URL *url);
// (Re)fills the record from a reference text; returns it.
URL *FillURL(URL *url, const char *text, URL *parent);
// Writes the record's URL text into numbered string key; returns its buffer.
char *ExpandURL(URL *url, int key);

// Length of the scheme the text begins with, 0 if none.
int HasService(const char *text);
// The shared text of a service name ("http:"), kept in the service table.
const char *InternService(const char *service);
// Offset just behind "//" after an optional scheme, 0 if none.
int HasHost(const char *text);
// Default port of a service ("http:" -> 80), 0 if unknown.
int ServicePort(const char *service);
// 1 when the record's service carries no server (mailto:, news:, javascript:).
int NoServerService(const URL *url);
