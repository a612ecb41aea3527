// Common set-up of the network tests: fresh tables and strings, logs in a
// scratch folder, and the scripted HTTP server of the test tree.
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
#include "ravelstan/net/proxy.h"
#include "tests/support/scriptserver.h"


// The zone offset the way start-up computes it.
inline void ComputeTimeZone()
{
    tzset();
    time_t now = time(nullptr);
    struct tm l, g;
    localtime_r(&now, &l);
    gmtime_r(&now, &g);
    Settings.TimeZone = (int32_t)(mktime(&g) - mktime(&l));
}

class NetTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        DstrInit();
        SetNames();
        Settings = SettingsRecord{};
        Settings.Sleep = 0;
        Settings.DNSLookup = 0;
        strcpy(INDEX, "index.html");
        Dstrcpy(STR_LOCALPATH, "/mirror");
        Dstrcpy(STR_USER, "tester@example.org");
        Dstrcpy(STR_AGENT, VERSION);
        Dstrclr(STR_BASE);
        Dstrsize(STR_LINE, 8192);
        InsertName(MAP_SERVICE, "http:", "http:", 1);
        Html = nullptr;
        NetInit();
        NetReadTimeout = 120;
        NetConnectTimeout = 60;
        ComputeTimeZone();
        char tmpl[] = "/tmp/nettestXXXXXX";
        dir = mkdtemp(tmpl);
        LogOpen(LOG_LOCAL, (dir + "/local.html").c_str(), "w");
        LogOpen(LOG_SERVER, (dir + "/servers.txt").c_str(), "w");
    }

    void TearDown() override
    {
        LogClose(LOG_LOCAL);
        LogClose(LOG_SERVER);
        RemoveTree(dir);
        // References queued by redirections and scans belong to the queues.
        while (Html || Images || Maps) {
            RemoveURL(1);
            RemoveURL(2);
            RemoveURL(3);
        }
        NetClose();
        FreeMapsName();
        DstrClose();
    }

    std::string Logged(int kind = LOG_LOCAL)
    {
        if (LOGFILES[kind])
            fflush(LOGFILES[kind]);
        return ReadFile(dir + (kind == LOG_LOCAL ? "/local.html" : "/servers.txt"));
    }

    // A record whose response file holds text.
    URL *WithResponse(const char *ref, const std::string &text)
    {
        URL *u = AllocURL(ref, nullptr);
        u->Stream = tmpfile();
        fwrite(text.data(), 1, text.size(), u->Stream);
        rewind(u->Stream);
        return u;
    }

    static std::string Rest(FILE *f)
    {
        std::string s;
        int c;
        while ((c = getc(f)) != EOF)
            s += (char)c;
        return s;
    }
};


// The request text for a GET of path on the scripted server.
inline std::string PlainGet(const std::string &method, const std::string &path, int port,
                            const std::string &extra = "")
{
    return method + " " + path + " HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Ravelstan/3.500 for Solaris\r\n" +
           "Host: 127.0.0.1:" + std::to_string(port) + "\r\nFrom: tester@example.org\r\n" + extra + "\r\n";
}
