// What every ravelstan fuzz target shares: a quiet process, a fresh string
// table and name tables per input, no name lookups and no way out to the
// network.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"
#include "ravelstan/net/proxy.h"
#include "ravelstan/storage/naming.h"

// An input must never reach a real server: no name resolves (this stands in
// for the resolver of the library) and every connection attempt fails.
std::vector<NetAddress> NetResolve(const char *)
{
    return {};
}

extern "C" int connect(int, const struct sockaddr *, socklen_t)
{
    errno = ENETUNREACH;
    return -1;
}

namespace fuzzenv {

inline std::string &Scratch()
{
    static std::string dir;
    return dir;
}

inline char *NoPrompt(const char *, const char *, int key)
{
    return Dstrcpy(key, "-:-");
}

// Once per process: screen text and logs go nowhere, a scratch mirror folder
// that nothing is written into (stored copies go to memory streams).
inline void Once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!freopen("/dev/null", "w", stdout))
        abort();
    char tmpl[] = "/tmp/ravelstan-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    Scratch() = tmpl;
    atexit([] { rmdir(Scratch().c_str()); });
    PasswdPrompt = NoPrompt;
    ADT_Init(ADT_RB, &InsertADT);  // as ArgsInit sets up the insert list
    InsertRoot = nullptr;
    LogOpen(LOG_LOCAL, "/dev/null", "w");
    LogOpen(LOG_REMOTE, "/dev/null", "w");
}

// Per input: the state a run starts with.
inline void Begin()
{
    DstrInit();
    Once();  // opening the logs uses the string table
    SetNames();
    Settings = SettingsRecord{};
    Settings.Sleep = 0;
    Settings.DNSLookup = 0;
    Settings.Interactive = 0;
    Settings.RestrictDepth = 0;
    strcpy(INDEX, "index.html");
    strcpy(INDEX_MAPPED, "index.html");
    Dstrcpy(STR_LOCALPATH, (Scratch() + "/m").c_str());
    Dstrcpy(STR_USER, "fuzz@example.org");
    Dstrcpy(STR_AGENT, VERSION);
    Dstrcpy(STR_RESTRICTHOST, "yes");
    Dstrclr(STR_HOSTINEFFECT);
    Dstrcpy(STR_RESTRICTPATH, "/");
    Dstrclr(STR_ROBOTSNAME);
    Dstrclr(STR_BASE);
    Dstrsize(STR_LINE, 8192);
    InsertName(MAP_SERVICE, "http:", "http:", 1);
    InsertName(MAP_FILE, "..", "..", 1);
    NetInit();
}

// Per input: everything queued or interned is freed again.
inline void End()
{
    while (Html)
        RemoveURL(1);
    while (Images)
        RemoveURL(2);
    while (Maps)
        RemoveURL(3);
    NetClose();
    FreeMapsName();
    DstrClose();
}

// A read-only stream over the input.
inline FILE *Stream(const uint8_t *data, size_t size)
{
    if (size == 0)
        return fopen("/dev/null", "r");
    return fmemopen(const_cast<uint8_t *>(data), size, "r");
}

}  // namespace fuzzenv
