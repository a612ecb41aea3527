// HTTP/1.0 requests: the pause between requests, the request text, and the
// copy of the whole response into a temporary file.
#include "ravelstan/net/net.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/dstr.h"
#include "ravelstan/control/config.h"
#include "ravelstan/control/control.h"
#include "ravelstan/crawl/stats.h"
#include "ravelstan/crawl/url.h"
#include "ravelstan/logs/logs.h"
#include "ravelstan/net/proxy.h"
#include "ravelstan/net/tls.h"
#include "ravelstan/storage/naming.h"
#include "ravelstan/ui/screen.h"

int NetReadTimeout = 60;
long NetResponseLimit = 0;
int NetResponseLimited = 0;
time_t LastRequestEnd = 0;

static constexpr int K_REQUEST = 25;
static constexpr int K_TARGET = 26;
// Header-only copies stop at the first line feed once this much is stored.
static constexpr long HEADER_ONLY_MAX = 24576;

static char RecvBuffer[NET_BLOCK];

// Text taken from documents goes into the request line and header; control
// characters in it would end a line early and forge header lines, and a
// space would split the request line.
static void CatRequestText(int key, const char *text)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p <= 0x20 || *p == 0x7f) {
            char esc[4];
            snprintf(esc, sizeof esc, "%%%02X", *p);
            Dstrcat(key, esc);
        } else {
            Dstrcatc(key, *p);
        }
    }
}

int MakeCommand(URL *url, int key, const char *method)
{
    int headerOnly = 0;
    Dstrclr(key);

    // The method word.
    if (Dstrlen(STR_LOCALPATH) == 0 && strcasecmp(method, "GET") == 0 && CheckExt(url->LocalName) != 0) {
        Dstrcat(key, "HEAD ");
        headerOnly = 1;
    } else if (url->Flags & URL_CHECKONLY) {
        Dstrcat(key, "HEAD ");
        headerOnly = 1;
    } else if (strcmp(method, "_HEAD_") == 0) {
        Dstrcat(key, "GET ");
        headerOnly = 1;
    } else {
        Dstrcat(key, method);
        Dstrcat(key, " ");
        headerOnly = strcasecmp(method, "HEAD") == 0;
    }

    // The request target. Through a tunnel the request goes to the
    // server itself, as without a proxy.
    const bool forwarded = Proxy_isusing() && !TlsService(url);
    if (forwarded)
        ExpandURL(url, K_TARGET);
    else
        Dstrcpy(K_TARGET, url->Path ? url->Path : "/");
    CatRequestText(key, Dstrval(K_TARGET));
    Dstrcat(key, " HTTP/1.0\r\n");

    // Proxy credentials (a tunnel carries them in its CONNECT).
    if (forwarded)
        Proxy_UseAuth(key);

    // What is accepted, who asks, from where, of which server, and the
    // user's address.
    Dstrcat(key, "Accept: */*\r\n");
    Dstrcat(key, "User-Agent: ");
    if (strcmp(Dstrval(STR_AGENT), VERSION) != 0) {
        Dstrcat(key, Dstrval(STR_AGENT));
    } else {
        Dstrcat(key, VERSION);
        Dstrcat(key, " for ");
        Dstrcat(key, Platform);
    }
    Dstrcat(key, "\r\n");
    // A page reached over TLS is not named to a server over plain HTTP.
    if (url->Referrer && (TlsService(url) || strncasecmp(url->Referrer, "https:", 6) != 0)) {
        Dstrcat(key, "Referer: ");
        CatRequestText(key, url->Referrer);
        Dstrcat(key, "\r\n");
    }
    Dstrcat(key, "Host: ");
    Dstrcat(key, url->HostKey ? url->HostKey : "");
    if (url->Port != ServicePort(url->Service)) {
        Dstrcat(key, ":");
        Dstrcati(key, url->Port);
    }
    Dstrcat(key, "\r\n");
    Dstrcat(key, "From: ");
    Dstrcat(key, Dstrval(STR_USER));
    Dstrcat(key, "\r\n");

    // The local copy's time; LocalTime is already shifted to show GMT.
    if (url->LocalTime > 0 && (url->Flags & URL_UPDATE)) {
        char date[80];
        time_t t = url->LocalTime;
        struct tm tmv;
        if (localtime_r(&t, &tmv) && strftime(date, sizeof date, "If-Modified-Since: %a, %d %b %Y %T GMT", &tmv)) {
            Dstrcat(key, date);
            Dstrcat(key, "\r\n");
        }
    }

    // Credentials.
    if (url->Auth && strcmp(url->Auth, AUTH_DECLINED) != 0) {
        Auth_UseAuth(url, key);
        Dstrcat(key, "\r\n");
    }

    // The empty line that ends the request.
    Dstrcat(key, "\r\n");
    return headerOnly;
}

unsigned long TmpStreamCount = 0;

FILE *TmpStream(void)
{
    FILE *stream = BodyStreamOpen();
    if (stream)
        TmpStreamCount++;
    return stream;
}

void ReleaseTmpStream(FILE *stream)
{
    if (stream)
        fclose(stream);
}

// The start of a response that was read before the copy (a proxy's refusal
// of a tunnel), and whether the last copy ended at the time limit.
static std::string ResponseStart;
static bool TimedOut = false;

// What the transfer line shows: how much of the response has come, of how
// much when the header gave a Content-Length, and how fast.
struct Progress {
    std::string head;   // the response's start, until its header is complete
    long length = -1;   // header and body bytes, when known
    bool headDone = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    void Add(const char *bytes, size_t n)
    {
        if (headDone)
            return;
        head.append(bytes, std::min(n, (size_t)16384));
        size_t end = head.find("\r\n\r\n");
        size_t skip = 4;
        if (end == std::string::npos) {
            end = head.find("\n\n");
            skip = 2;
        }
        if (end == std::string::npos) {
            headDone = head.size() >= 16384;
            return;
        }
        headDone = true;
        for (size_t at = 0; at < end;) {
            size_t eol = head.find('\n', at);
            if (eol == std::string::npos || eol > end)
                eol = end;
            if (strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0) {
                char *stop = nullptr;
                long long body = strtoll(head.c_str() + at + 15, &stop, 10);
                if (stop != head.c_str() + at + 15 && body >= 0 && body < LONG_MAX / 2)
                    length = (long)(end + skip + body);
            }
            at = eol + 1;
        }
        head.clear();
    }

    void Show(long total) const
    {
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        Gui_DisplayProgress(0, total, length, seconds.count());
    }
};

// A server close by answers within microseconds, sooner than a sleeping
// process is woken: while its recent answers came that fast, the next bytes
// are asked for in a short loop before the wait (once per response past its
// first bytes, should the loop come out empty).
namespace {
constexpr std::chrono::microseconds SpinTime{50};
constexpr std::chrono::microseconds SpinWhenAnswersIn{100};
std::chrono::microseconds AnswerTime{0};  // average of the last answers

// Bytes read, 0 at the end, -1 (errno EAGAIN) when none came in time.
ssize_t SpinForBytes(int sock, std::chrono::steady_clock::time_point since, bool spin)
{
    auto until = since + SpinTime;
    ssize_t n;
    do
        n = recv(sock, RecvBuffer, sizeof RecvBuffer, MSG_DONTWAIT);
    while (spin && n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < until);
    if (n < 0 && errno == EWOULDBLOCK)
        errno = EAGAIN;
    return n;
}

void NoteAnswer(std::chrono::steady_clock::time_point asked)
{
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked);
    AnswerTime = (AnswerTime * 3 + took) / 4;
}
} // namespace

int ReadToTmpFile(URL *url, int headerOnly)
{
    const auto asked = std::chrono::steady_clock::now();
    TimedOut = false;
    Progress progress;
    url->Stream = TmpStream();
    if (!url->Stream) {
        fprintf(stderr, "Error opening temporary file: %s%s", strerror(errno), Gui_LineEnd());
        return -1;
    }
    long total = (long)ResponseStart.size();
    fwrite(ResponseStart.data(), 1, ResponseStart.size(), url->Stream);
    ResponseStart.clear();
    int feeds = 0;
    NetResponseLimited = 0;
    // Once bytes have come, the rest or the end is usually there already.
    const bool plain = !TlsActive(url->Socket);
    bool flowing = false, spin = AnswerTime <= SpinWhenAnswersIn;
    auto since = asked;
    for (;;) {
        ssize_t n = -1;
        if (plain && (flowing || spin)) {
            n = SpinForBytes(url->Socket, since, spin);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            spin = spin && n >= 0;
        }
        // Bytes already decrypted are not seen by a wait on the socket.
        if (n < 0 && !TlsPending(url->Socket)) {
            int ready = NetWait(url->Socket, POLLIN | POLLPRI, NetReadTimeout);
            if (ready == 0) {
                Gui_DisplayLink(-1, "  *** Connection timed out.");
                Log(LOG_BOTH, "<br><font color=red>*** Connection timed out.</font>\n");
                TimedOut = true;
                break;
            }
            if (ready < 0)
                break;
        }
        if (n < 0)
            n = Recv(url->Socket, RecvBuffer, sizeof RecvBuffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        if (!flowing)
            NoteAnswer(asked);
        flowing = true;
        since = std::chrono::steady_clock::now();

        bool cut = false;
        ssize_t keep = n;
        if (headerOnly) {
            for (ssize_t i = 0; i < n; i++) {
                char c = RecvBuffer[i];
                if (c == '\n') {
                    feeds++;
                    if ((feeds >= 2 && total > 2) || total > HEADER_ONLY_MAX) {
                        keep = i + 1;
                        cut = true;
                        break;
                    }
                } else if (c != '\r') {
                    feeds = 0;
                }
            }
        }
        if (NetResponseLimit > 0 && total + keep > NetResponseLimit) {
            keep = NetResponseLimit - total;
            fwrite(RecvBuffer, 1, (size_t)keep, url->Stream);
            total += keep;
            NetResponseLimited = 1;
            break;
        }
        fwrite(RecvBuffer, 1, (size_t)keep, url->Stream);
        if (cut) {
            total += keep - 1;
            break;
        }
        total += n;
        progress.Add(RecvBuffer, (size_t)n);
        progress.Show(total);
        while (IsPaused())
            sleep(1);
        if (!IsRunning())
            break;
    }
    NetCloseSocket(url->Socket);
    url->Socket = -1;
    rewind(url->Stream);
    return total > INT_MAX ? INT_MAX : (int)total;
}

// A TLS connection that could not be made: said on the screen and in the
// logs with its reason.
static void SecureFailed(URL *url, const std::string &reason)
{
    std::string line = "  *** Secure connection to ";
    line += url->Host ? url->Host : "";
    line += " on port " + std::to_string(url->Port) + " failed: " + reason;
    Gui_DisplayLink(-1, line.c_str());
    std::string shown = HtmlText(line.c_str());
    Log(LOG_BOTH, "<br><font color=RED>%s</font>\n", shown.c_str());
    Disconnect(url);
}

int SendCommand(URL *url, const char *method)
{
    // The pause between requests.
    while (time(nullptr) - LastRequestEnd < Settings.Sleep && IsRunning()) {
        Gui_FlushOutput();
        sleep(1);
    }

    int headerOnly = MakeCommand(url, K_REQUEST, method);
    time_t start = time(nullptr);
    url->Elapsed = start;
    if (Connect(url) == -1)
        return -1;
    if (url->Socket < 0)
        return 500;

    // Over TLS: through the proxy's tunnel when there is one. A proxy that
    // refuses the tunnel answers in place of the server.
    int refused = 0;
    if (TlsService(url)) {
        std::string reason;
        refused = Proxy_isusing() ? TlsTunnel(url, ResponseStart, reason) : 0;
        if (refused != 1)
            ResponseStart.clear();
        if (refused == -1 || (refused == 0 && TlsStart(url, reason) < 0)) {
            ResponseStart.clear();
            SecureFailed(url, reason);
            LastRequestEnd = time(nullptr);
            return -1;
        }
    }

    ssize_t sent = 0;
    if (refused != 1) {
        // The request is small; a short write is finished off rather than lost.
        sent = NetSendAll(url->Socket, Dstrval(K_REQUEST), (size_t)Dstrlen(K_REQUEST));
        if (sent < 0) {
            Disconnect(url);
            return -1;
        }
    }

    url->Size = ReadToTmpFile(url, headerOnly);
    url->Elapsed = time(nullptr) - start;
    if (url->Size == -1) {
        url->Size = 0;
        LastRequestEnd = time(nullptr);
        return 500;
    }
    LastRequestEnd = time(nullptr);
    // A response that stopped coming is no document.
    if (TimedOut) {
        Disconnect(url);
        return -1;
    }
    if (!headerOnly)
        Gui_DisplaySize(1, url->Size);
    Gstats(STAT_BYTES, url->Size);
    return (int)sent;
}
