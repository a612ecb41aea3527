// TCP connections to servers and proxies.
#include "ravelstan/net/net.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

#include "ravelstan/crawl/url.h"
#include "ravelstan/control/control.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/names/names.h"
#include "ravelstan/net/proxy.h"
#include "ravelstan/net/tls.h"
#include "ravelstan/restrict/restrict.h"
#include "ravelstan/ui/screen.h"

// Seconds that ConnectBounded allows each address attempt in Connect before it gives up on that
// address with ETIMEDOUT.
int NetConnectTimeout = 60;

void SetNonBlocking(int sock, bool on)
{
    // Reads the current flags first so that only O_NONBLOCK changes. If F_GETFL fails, the socket
    // is left as it was.
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags >= 0)
        fcntl(sock, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

int NetWait(int sock, short events, int seconds)
{
    // In slices of a second: keys and the stop time act during a long wait.
    time_t deadline = time(nullptr) + seconds;
    for (;;) {
        Gui_FlushOutput();
        time_t left = deadline - time(nullptr);
        // Each poll waits at most one second. With seconds = 3 there are three one-second polls,
        // after which the deadline check returns 0. Once no time is left, the poll does not block
        // at all.
        int slice = left <= 0 ? 0 : left > 1 ? 1000 : (int)left * 1000;
        pollfd p{sock, events, 0};
        int n = poll(&p, 1, slice);
        // An interrupted poll is retried without consulting IsRunning or the deadline first; the
        // next pass recomputes the slice.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n > 0)
            return 1;
        // The deadline is checked before the run state, so an expired wait reports 0 even when the
        // run has also stopped.
        if (time(nullptr) >= deadline)
            return 0;
        // A stopped run returns -1, the same value as a poll error, so callers treat both as
        // failure.
        if (!IsRunning())
            return -1;
    }
}

ssize_t NetSendAll(int sock, const char *data, size_t len)
{
    // A socket with a TLS session hands the whole buffer to TlsSend and returns its result
    // unchanged.
    if (TlsActive(sock))
        return TlsSend(sock, data, len);
    size_t sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t w = send(sock, data + sent, len - sent, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        // On a non-blocking socket, the code waits up to NetReadTimeout for room to write. A
        // timeout or a stopped run gives -1, even if part of the data already went out.
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (NetWait(sock, POLLOUT, NetReadTimeout) <= 0)
                return -1;
            continue;
        }
        // A zero-byte write counts as failure, so the loop cannot spin without making progress.
        if (w <= 0)
            return -1;
        sent += (size_t)w;
    }
    return (ssize_t)sent;
}

void NetCloseSocket(int sock)
{
    if (sock < 0)
        return;
    // The TLS session is ended before close, while the descriptor still refers to this connection.
    TlsEnd(sock);
    close(sock);
}

int Disconnect(URL *url)
{
    if (!url)
        return 0;
    // Both fields are reset (Stream to nullptr, Socket to -1), so a second Disconnect does
    // nothing. Connect relies on this when it calls Disconnect first.
    if (url->Stream) {
        ReleaseTmpStream(url->Stream);
        url->Stream = nullptr;
    }
    if (url->Socket >= 0) {
        NetCloseSocket(url->Socket);
        url->Socket = -1;
    }
    return 0;
}

ssize_t Recv(int sock, char *buf, size_t size)
{
    if (TlsActive(sock))
        return TlsRecv(sock, buf, size);
    return read(sock, buf, size);
}

char *NetAddressString(const NetAddress &address, char *buf)
{
    // Address families other than IPv4 and IPv6 produce an empty string.
    buf[0] = 0;
    if (address.sa.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&address.sa)->sin_addr, buf, NET_ADDRESS_MAX);
    else if (address.sa.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&address.sa)->sin6_addr, buf,
                  NET_ADDRESS_MAX);
    return buf;
}

// Addresses of the names connected to in this run.
static std::unordered_map<std::string, std::vector<NetAddress>> known;

void NetForgetAddresses(void) { known.clear(); }

const std::vector<NetAddress> &NetLookup(const char *name)
{
    // Names are lowercased, so "Example.COM" and "example.com" share one entry. A null name is
    // looked up as "".
    std::string key = name ? name : "";
    for (char &c : key)
        c = (char)tolower((unsigned char)c);
    auto it = known.find(key);
    // An empty cached result is not reused: a name that failed to resolve is asked of NetResolve
    // again on every call.
    if (it != known.end() && !it->second.empty())
        return it->second;
    std::vector<NetAddress> found = NetResolve(key.c_str());
    // The returned reference points into the map and stays valid until NetForgetAddresses clears
    // it.
    return known[key] = std::move(found);
}

uint32_t NetFirstIPv4(const char *name)
{
    const std::vector<NetAddress> &all = NetLookup(name);
    for (const NetAddress &a : all)
        if (a.sa.ss_family == AF_INET)
            return reinterpret_cast<const sockaddr_in *>(&a.sa)->sin_addr.s_addr;
    // 0 means the name resolved but only to IPv6 addresses. 0xffffffff means it did not resolve at
    // all.
    return all.empty() ? 0xffffffffu : 0;
}

// Connects with a time limit a socket opened non-blocking; it is left
// blocking. 0, or -1 with errno set (ETIMEDOUT when the limit passed).
static int ConnectBounded(int sock, const NetAddress &address, int seconds)
{
    int rc = connect(sock, reinterpret_cast<const sockaddr *>(&address.sa), address.len);
    // EINTR is handled like EINPROGRESS: the connection attempt carries on, and its outcome is
    // awaited below.
    if (rc < 0 && errno != EINPROGRESS && errno != EINTR)
        return -1;
    if (rc < 0) {
        int w = NetWait(sock, POLLOUT, seconds);
        if (w == 0)
            errno = ETIMEDOUT;
        if (w <= 0)
            return -1;
        // SO_ERROR gives the final result of the non-blocking connect once the socket becomes
        // writable.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            return -1;
        if (err) {
            errno = err;
            return -1;
        }
    }
    // A new socket has no other status flag to keep.
    fcntl(sock, F_SETFL, 0);
    return 0;
}

int Connect(URL *url)
{
    Disconnect(url);
    const char *host = url->Host ? url->Host : "";

    // This shortcut is skipped when a proxy is in use, because the name looked up is then the
    // proxy's, not the server's.
    if (!Proxy_isusing() && url->Host && FindName(MAP_SERVER, url->Host, 1, -1) == SERVER_UNRESOLVED) {
        std::string line = std::string("  *** Previously unresolved host: ") + host;
        Gui_DisplayLink(-1, line.c_str());
        Log(LOG_BOTH, "<br><B>Previously unresolved host: %s</B>\n", host);
        return -1;
    }

    // Every address of the server (or the proxy), tried in the resolver's order.
    const char *target = Proxy_GetHost(url);
    int port = Proxy_GetPort(url);
    const std::vector<NetAddress> &addresses = NetLookup(target);
    if (addresses.empty()) {
        std::string line = std::string("  *** Unable to resolve host: ") + host;
        Gui_DisplayLink(-1, line.c_str());
        Log(LOG_BOTH, "<br><B>Unable to resolve host: %s</B>\n", host);
        return -1;
    }

    int sock = -1;
    bool timedOut = false, opened = false;
    char shown[NET_ADDRESS_MAX] = "";
    for (const NetAddress &one : addresses) {
        // The port is set on a copy, so the cached address stays unchanged.
        NetAddress address = one;
        if (address.sa.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6 *>(&address.sa)->sin6_port = htons((uint16_t)port);
        else
            reinterpret_cast<sockaddr_in *>(&address.sa)->sin_port = htons((uint16_t)port);
        // shown keeps the text of the most recent address tried, for use in the failure message.
        NetAddressString(address, shown);
        sock = socket(address.sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // If socket() fails for one address family, the next address is tried. opened stays false
        // only when every socket() call failed.
        if (sock < 0)
            continue;
        opened = true;
        // The request follows the TLS handshake's last flight at once: small
        // writes in a row must not wait for the server's delayed
        // acknowledgement. A plain request goes out in one write.
        if (TlsService(url)) {
            int nodelay = 1;
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
        }
        if (ConnectBounded(sock, address, NetConnectTimeout) == 0)
            break;
        // Only the last attempt decides whether the timed-out message is shown.
        timedOut = errno == ETIMEDOUT;
        close(sock);
        sock = -1;
        if (Running != 0 || IsRestrictedTime())
            break;
    }
    if (!opened) {
        Gui_DisplayLink(-1, "  *** Error opening socket");
        return -1;
    }
    if (sock < 0) {
        std::string line = "  *** Unable to connect to ";
        line += Proxy_isusing() ? "proxy server" : "host";
        line += ": ";
        line += target ? target : "";
        line += " (";
        line += shown;
        line += ") on port ";
        line += std::to_string(port);
        Gui_DisplayLink(-1, line.c_str());
        Log(LOG_BOTH, "<br><font color=RED>%s</font>\n", line.c_str());
        if (timedOut) {
            Gui_DisplayLink(-1, "  *** Connection timed out.");
            Log(LOG_BOTH, "<br><font color=red>*** Connection timed out.</font>\n");
        }
    }
    // url->Socket is set even when it is -1, so callers can read the outcome either from it or
    // from the return value.
    url->Socket = sock;
    return sock;
}
