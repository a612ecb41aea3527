// Helpers of the tests that run the screen on a pseudo-terminal.
#pragma once

#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>

// Whether the terminal type has a terminfo entry on this machine.
inline bool KnownTerminal(const char *term)
{
    for (const char *dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"}) {
        std::string path = std::string(dir) + "/" + term[0] + "/" + term;
        if (access(path.c_str(), R_OK) == 0)
            return true;
    }
    return false;
}

// Reads the master side until marker appears; false after 10 seconds.
inline bool ReadUntil(int fd, std::string &out, const std::string &marker)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.find(marker) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
}
