// Common set-up of the restriction tests: fresh tables and strings, the HTML
// logs in a scratch folder, records made by hand, and the scripted server.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/queue.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/net.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/restrict/robots.h"
#include "tests/support/scriptserver.h"

// Each test starts from freshly set-up strings, name maps and Settings, and its log goes to its
// own temporary folder.
class RestrictTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        // The settings below are written after DstrInit and SetNames, so set-up work done by those
        // calls does not overwrite them.
        DstrInit();
        SetNames();
        Settings = SettingsRecord{};
        // Sleeping, name lookups and prompts are off, so no test waits, resolves or asks.
        Settings.Sleep = 0;
        Settings.DNSLookup = 0;
        Settings.Interactive = 0;
        strcpy(INDEX, "index.html");
        Dstrcpy(STR_LOCALPATH, "/mirror");
        Dstrcpy(STR_USER, "tester@example.org");
        Dstrcpy(STR_AGENT, VERSION);
        Dstrcpy(STR_RESTRICTHOST, "yes");
        Dstrclr(STR_HOSTINEFFECT);
        Dstrcpy(STR_RESTRICTPATH, "/");
        Dstrclr(STR_ROBOTSNAME);
        Dstrclr(STR_BASE);
        Dstrsize(STR_LINE, 8192);
        // http: is registered as a service before NetInit, with value 1.
        InsertName(MAP_SERVICE, "http:", "http:", 1);
        // Cleared so the restriction name is made anew in each test.
        RestrictionNameReady = 0;
        Html = nullptr;
        NetInit();
        char tmpl[] = "/tmp/restricttestXXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place, and dir keeps the resulting unique path.
        dir = mkdtemp(tmpl);
        LogOpen(LOG_LOCAL, (dir + "/local.html").c_str(), "w");
    }

    void TearDown() override
    {
        // The log is closed before its folder is removed.
        LogClose(LOG_LOCAL);
        RemoveTree(dir);
        Html = nullptr;
        NetClose();
        FreeMapsName();
        DstrClose();
    }

    std::string Logged()
    {
        // Flushing first lets the file read see every line written so far.
        if (LOGFILES[LOG_LOCAL])
            fflush(LOGFILES[LOG_LOCAL]);
        return ReadFile(dir + "/local.html");
    }

    // A record made by hand: no name lookup, no robots fetch.
    static URL *Make(const char *host, int port, const char *path, int depth = 1,
                     const char *service = "http:", const char *local = nullptr)
    {
        // calloc zeroes every other field; Socket -1 marks that no socket is open.
        URL *u = static_cast<URL *>(calloc(1, sizeof(URL)));
        u->Socket = -1;
        u->Port = port;
        u->Host = host;
        u->HostKey = host;
        u->Service = service;
        u->Path = strdup(path);
        // A null host gives "/mirror/" followed directly by the path.
        std::string name = std::string("/mirror/") + (host ? host : "") + path;
        u->LocalName = strdup(local ? local : name.c_str());
        // RemoteName and ReferrerFile get empty heap strings rather than null.
        u->RemoteName = strdup("");
        u->ReferrerFile = strdup("");
        u->Depth = depth;
        // Size -1, the same value Make gives every record.
        u->Size = -1;
        return u;
    }

    // A record whose response file holds text.
    static URL *Response(const std::string &text, const char *host = "h", int port = 80)
    {
        // The stream is rewound after writing, so reads start at the first byte of text.
        URL *u = Make(host, port, "/robots.txt");
        u->Stream = tmpfile();
        fwrite(text.data(), 1, text.size(), u->Stream);
        rewind(u->Stream);
        return u;
    }

    static int Type(const char *pattern)
    {
        // The stored pattern itself, not the first one that covers it.
        char key[NAME_BUFSIZE];
        int type;
        // Walks MAP_RESTRICT by index until GetName fails, comparing keys without regard to case;
        // 0 means the pattern is not stored.
        for (int i = 0; GetName(i, MAP_RESTRICT, key, nullptr, &type); i++)
            if (strcasecmp(key, pattern) == 0)
                return type;
        return 0;
    }

    static int Count()
    {
        int n = 0, type;
        // Counts entries by index until GetName reports none.
        while (GetName(n, MAP_RESTRICT, nullptr, nullptr, &type))
            n++;
        return n;
    }
};
