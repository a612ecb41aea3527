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

inline std::string ReadWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteWhole(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline void RemoveAll(const std::string &path)
{
    DIR *d = opendir(path.c_str());
    if (d) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                RemoveAll(path + "/" + n);
        }
        closedir(d);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

class RestrictTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        DstrInit();
        SetNames();
        Settings = SettingsRecord{};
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
        InsertName(MAP_SERVICE, "http:", "http:", 1);
        RestrictionNameReady = 0;
        Html = nullptr;
        NetInit();
        char tmpl[] = "/tmp/restricttestXXXXXX";
        dir = mkdtemp(tmpl);
        LogOpen(LOG_LOCAL, (dir + "/local.html").c_str(), "w");
    }

    void TearDown() override
    {
        LogClose(LOG_LOCAL);
        RemoveAll(dir);
        Html = nullptr;
        NetClose();
        FreeMapsName();
        DstrClose();
    }

    std::string Logged()
    {
        if (LOGFILES[LOG_LOCAL])
            fflush(LOGFILES[LOG_LOCAL]);
        return ReadWhole(dir + "/local.html");
    }

    // A record made by hand: no name lookup, no robots fetch.
    static URL *Make(const char *host, int port, const char *path, int depth = 1,
                     const char *service = "http:", const char *local = nullptr)
    {
        URL *u = static_cast<URL *>(calloc(1, sizeof(URL)));
        u->Socket = -1;
        u->Port = port;
        u->Host = host;
        u->HostKey = host;
        u->Service = service;
        u->Path = strdup(path);
        std::string name = std::string("/mirror/") + (host ? host : "") + path;
        u->LocalName = strdup(local ? local : name.c_str());
        u->RemoteName = strdup("");
        u->ReferrerFile = strdup("");
        u->Depth = depth;
        u->Size = -1;
        return u;
    }

    // A record whose response file holds text.
    static URL *Response(const std::string &text, const char *host = "h", int port = 80)
    {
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
        for (int i = 0; GetName(i, MAP_RESTRICT, key, nullptr, &type); i++)
            if (strcasecmp(key, pattern) == 0)
                return type;
        return 0;
    }

    static int Count()
    {
        int n = 0, type;
        while (GetName(n, MAP_RESTRICT, nullptr, nullptr, &type))
            n++;
        return n;
    }
};

// The scripted server, started for one test and stopped with it.
class ScriptServer {
public:
    int port = 0;

    bool Start(const std::string &base, const std::string &routes,
               const std::map<std::string, std::string> &files)
    {
        std::string sdir = base + "/server";
        mkdir(sdir.c_str(), 0755);
        WriteWhole(sdir + "/routes", routes);
        for (auto &f : files)
            WriteWhole(sdir + "/" + f.first, f.second);
        record = base + "/record";
        std::string portFile = base + "/port";
        std::string script = std::string(TEST_SOURCE_DIR) + "/tools/scriptserver.py";
        std::string parent = std::to_string(getpid());
        pid = fork();
        if (pid == 0) {
            execlp("python3", "python3", script.c_str(), "--dir", sdir.c_str(), "--record",
                   record.c_str(), "--port-file", portFile.c_str(), "--max-seconds", "60",
                   "--parent-pid", parent.c_str(), (char *)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && pid > 0; i++) {  // at most 10 seconds
            std::string p = ReadWhole(portFile);
            if (!p.empty()) {  // written whole, by rename
                port = atoi(p.c_str());
                return port > 0;
            }
            int st;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            usleep(50000);
        }
        return false;
    }

    std::string Request(int n) const
    {
        char name[16];
        snprintf(name, sizeof name, "/%03d", n);
        return ReadWhole(record + name);
    }

    int Requests() const
    {
        int n = 0;
        for (;;) {
            char name[16];
            snprintf(name, sizeof name, "/%03d", n + 1);
            if (access((record + name).c_str(), F_OK) != 0)
                return n;
            n++;
        }
    }

    ~ScriptServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    std::string record;
    pid_t pid = -1;
};
