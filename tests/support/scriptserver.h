// Test support shared by the suites that talk to the scripted HTTP server of
// the test tree: whole-file helpers and the server's start and stop.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The scripted server, started for one test and stopped with it.
class ScriptServer {
public:
    std::string dir;
    int port = 0;

    // routes: the routes file; files: reply files by name.
    bool Start(const std::string &base, const std::string &routes,
               const std::map<std::string, std::string> &files)
    {
        // Routes and reply files are written into base/server before the fork, so they already
        // exist when the script starts; the port file, the record directory, the test's own pid
        // and a 60 second cap are passed to the script on its command line.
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
            // Reached only when python3 cannot be executed; the child then ends at once, and the
            // wait loop below sees that and returns false instead of waiting out the full time.
            _exit(127);
        }
        // The loop polls every 50 ms, at most 200 times, which is 10 seconds in all. The first
        // non-empty read of the port file decides the result, and atoi turns text that is not a
        // number into 0, which fails the port > 0 check.
        for (int i = 0; i < 200 && pid > 0; i++) {  // at most 10 seconds
            std::string p = ReadFile(portFile);
            if (!p.empty()) {
                port = atoi(p.c_str());
                return port > 0;
            }
            int st;
            // A child that has already ended is reaped here and pid becomes -1, so the destructor
            // does not signal a process that is gone.
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            usleep(50000);
        }
        // On a timeout pid stays positive, so the destructor still stops and reaps the child.
        return false;
    }

    // The n-th request received (1 first), "" when there is none.
    std::string Request(int n) const
    {
        // Recorded requests are files named by a three-digit, zero-padded number, so n = 7 reads
        // record/007. A missing file gives an empty string through ReadFile.
        char name[16];
        snprintf(name, sizeof name, "/%03d", n);
        return ReadFile(record + name);
    }

    int Requests() const
    {
        // Counting starts at 001 and stops at the first number with no file, so a gap ends the
        // count.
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
        // The destructor signals and then blocks until the child is reaped; it does nothing when
        // Start never forked or already saw the child end.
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
