// TCP connections to servers and proxies.
#include "ravelstan/net/net.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/proxy.h"
#include "ravelstan/ui/screen.h"

// A connection attempt that hangs is given up after this many seconds.
int NetConnectTimeout = 60;

int Disconnect(URL *url)
{
    if (!url)
        return 0;
    if (url->Stream) {
        ReleaseTmpStream(url->Stream);
        url->Stream = nullptr;
    }
    if (url->Socket >= 0) {
        close(url->Socket);
        url->Socket = -1;
    }
    return 0;
}

ssize_t Recv(int sock, char *buf, size_t size)
{
    return read(sock, buf, size);
}

// Connects with a time limit; the socket is left blocking. 0 or -1.
static int ConnectBounded(int sock, const sockaddr_in *sa, int seconds)
{
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    int rc = connect(sock, reinterpret_cast<const sockaddr *>(sa), sizeof *sa);
    if (rc < 0 && errno != EINPROGRESS && errno != EINTR)
        return -1;
    if (rc < 0) {
        time_t deadline = time(nullptr) + seconds;
        for (;;) {
            time_t left = deadline - time(nullptr);
            if (left < 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            Gui_FlushOutput();
            pollfd p{sock, POLLOUT, 0};
            int n = poll(&p, 1, (int)left * 1000 + 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            break;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            return -1;
        if (err) {
            errno = err;
            return -1;
        }
    }
    return fcntl(sock, F_SETFL, flags) < 0 ? -1 : 0;
}

int Connect(URL *url)
{
    Disconnect(url);
    const char *host = url->Host ? url->Host : "";

    if (!Proxy_isusing() && url->Host && FindName(MAP_SERVER, url->Host, 1, -1) == SERVER_UNRESOLVED) {
        std::string line = std::string("  *** Previously unresolved host: ") + host;
        Gui_DisplayLink(-1, line.c_str());
        Log(LOG_BOTH, "<br><B>Previously unresolved host: %s</B>\n", host);
        return -1;
    }

    uint32_t addr = Proxy_GetHostIP(url);
    int port = Proxy_GetPort(url);
    if (addr == 0xffffffffu) {
        addr = NetResolve(Proxy_GetHost(url));
        if (addr == 0xffffffffu) {
            std::string line = std::string("  *** Unable to resolve host: ") + host;
            Gui_DisplayLink(-1, line.c_str());
            Log(LOG_BOTH, "<br><B>Unable to resolve host: %s</B>\n", host);
            return -1;
        }
    }

    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        Gui_DisplayLink(-1, "  *** Error opening socket");
        return -1;
    }

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = addr;
    if (ConnectBounded(sock, &sa, NetConnectTimeout) < 0) {
        char dotted[NET_DOTTED_MAX];
        const char *target = Proxy_GetHost(url);
        std::string line = "  *** Unable to connect to ";
        line += Proxy_isusing() ? "proxy server" : "host";
        line += ": ";
        line += target ? target : "";
        line += " (";
        line += NetDotted(addr, dotted);
        line += ") on port ";
        line += std::to_string(port);
        Gui_DisplayLink(-1, line.c_str());
        Log(LOG_BOTH, "<br><font color=RED>%s</font>\n", line.c_str());
        close(sock);
        sock = -1;
    }
    url->Socket = sock;
    return sock;
}
