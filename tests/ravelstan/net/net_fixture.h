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

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline void RemoveTree(const std::string &path)
{
    DIR *d = opendir(path.c_str());
    if (d) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..")
                continue;
            RemoveTree(path + "/" + n);
        }
        closedir(d);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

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

// The scripted server, started for one test and stopped with it.
class ScriptServer {
public:
    std::string dir;
    int port = 0;

    // routes: the routes file; files: reply files by name.
    bool Start(const std::string &base, const std::string &routes,
               const std::map<std::string, std::string> &files)
    {
        dir = base + "/server";
        mkdir(dir.c_str(), 0755);
        WriteFile(dir + "/routes", routes);
        for (auto &f : files)
            WriteFile(dir + "/" + f.first, f.second);
        record = base + "/record";
        std::string portFile = base + "/port";
        std::string script = std::string(TEST_SOURCE_DIR) + "/tools/scriptserver.py";
        std::string parent = std::to_string(getpid());
        pid = fork();
        if (pid == 0) {
            execlp("python3", "python3", script.c_str(), "--dir", dir.c_str(), "--record",
                   record.c_str(), "--port-file", portFile.c_str(), "--max-seconds", "60",
                   "--parent-pid", parent.c_str(), (char *)nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && pid > 0; i++) {  // at most 10 seconds
            std::string p = ReadFile(portFile);
            if (!p.empty()) {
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

    // The n-th request received (1 first), "" when there is none.
    std::string Request(int n) const
    {
        char name[16];
        snprintf(name, sizeof name, "/%03d", n);
        return ReadFile(record + name);
    }

    int Requests() const
    {
        int n = 0;
        while (access((record + "/" + Num(n + 1)).c_str(), F_OK) == 0)
            n++;
        return n;
    }

    std::string Url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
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
    static std::string Num(int n)
    {
        char b[16];
        snprintf(b, sizeof b, "%03d", n);
        return b;
    }
};

// The request text for a GET of path on the scripted server.
inline std::string PlainGet(const std::string &method, const std::string &path, int port,
                            const std::string &extra = "")
{
    return method + " " + path + " HTTP/1.0\r\nAccept: */*\r\nUser-Agent: Ravelstan/3.500 for Solaris\r\n" +
           "Host: 127.0.0.1:" + std::to_string(port) + "\r\nFrom: tester@example.org\r\n" + extra + "\r\n";
}
