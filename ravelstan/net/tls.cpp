// TLS through OpenSSL: one client context for the run, trusting the system's
// store (SSL_CERT_FILE and SSL_CERT_DIR override it as usual) and an optional
// CA file; one session per connected socket; the tunnel through a proxy.
#include "ravelstan/net/tls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include "ravelstan/crawl/url.h"
#include "ravelstan/net/net.h"
#include "ravelstan/net/proxy.h"

int TlsVerify = 1;
std::string TlsCAFile;

static SSL_CTX *Context = nullptr;
static std::string ContextError;
struct Session {
    SSL *ssl;
    std::string key;   // name:port the session was made for
};
static std::map<int, Session> Sessions;
// The last session of each server, offered again on the next connection so
// that a request costs no full handshake.
static std::map<std::string, SSL_SESSION *> Resumable;

bool TlsService(const URL *url)
{
    return url && url->Service && strcasecmp(url->Service, "https:") == 0;
}

static bool MakeContext(std::string &reason)
{
    if (Context)
        return true;
    if (!ContextError.empty()) {
        reason = ContextError;
        return false;
    }
    Context = SSL_CTX_new(TLS_client_method());
    if (!Context) {
        reason = ContextError = "no TLS context";
        return false;
    }
    SSL_CTX_set_min_proto_version(Context, TLS1_2_VERSION);
    // HTTP/1.0 servers end a body by closing; many skip the TLS closing alert.
    SSL_CTX_set_options(Context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_default_verify_paths(Context);
    if (!TlsCAFile.empty() && SSL_CTX_load_verify_locations(Context, TlsCAFile.c_str(), nullptr) != 1) {
        ContextError = "unable to read the CA file " + TlsCAFile;
        reason = ContextError;
        SSL_CTX_free(Context);
        Context = nullptr;
        ERR_clear_error();
        return false;
    }
    SSL_CTX_set_verify(Context, TlsVerify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    return true;
}

void TlsClose(void)
{
    for (auto &s : Sessions)
        SSL_free(s.second.ssl);
    Sessions.clear();
    for (auto &r : Resumable)
        SSL_SESSION_free(r.second);
    Resumable.clear();
    if (Context)
        SSL_CTX_free(Context);
    Context = nullptr;
    ContextError.clear();
}

bool TlsActive(int sock) { return sock >= 0 && Sessions.count(sock) != 0; }

static SSL *SessionOf(int sock)
{
    auto it = Sessions.find(sock);
    return it == Sessions.end() ? nullptr : it->second.ssl;
}

// The name as the server is addressed, without brackets or port.
static std::string ServerNameOf(const URL *url)
{
    std::string name = url->HostKey ? url->HostKey : url->Host ? url->Host : "";
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    return name;
}

static bool IsAddressLiteral(const std::string &name)
{
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// Why a handshake failed, in words.
static std::string FailureReason(SSL *ssl, int rc)
{
    long verify = SSL_get_verify_result(ssl);
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH)
        return "host name mismatch";
    if (verify != X509_V_OK)
        return X509_verify_cert_error_string(verify);
    int err = SSL_get_error(ssl, rc);
    unsigned long e = ERR_peek_last_error();
    if (e) {
        const char *text = ERR_reason_error_string(e);
        ERR_clear_error();
        if (text)
            return text;
    }
    if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_ZERO_RETURN)
        return errno ? strerror(errno) : "connection closed by the server";
    return "handshake failed";
}

// Runs one non-blocking OpenSSL step until it is done, waiting for the
// socket as it asks. Returns the step's result (> 0 done), or 0 with
// *waitFailed set when the wait ran out or the run was stopped.
template <typename Step>
static int Drive(SSL *ssl, int sock, Step step, int *waitFailed)
{
    *waitFailed = 0;
    for (;;) {
        ERR_clear_error();
        int rc = step();
        if (rc > 0)
            return rc;
        int err = SSL_get_error(ssl, rc);
        short events = err == SSL_ERROR_WANT_READ ? POLLIN : err == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!events)
            return rc;
        int w = NetWait(sock, events, NetReadTimeout);
        if (w <= 0) {
            *waitFailed = w == 0 ? ETIMEDOUT : EINTR;
            return 0;
        }
    }
}

int TlsStart(URL *url, std::string &reason)
{
    int sock = url->Socket;
    if (!MakeContext(reason))
        return -1;
    SSL *ssl = SSL_new(Context);
    if (!ssl) {
        reason = "no TLS session";
        return -1;
    }
    std::string name = ServerNameOf(url);
    if (IsAddressLiteral(name)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, name.c_str());
        SSL_set1_host(ssl, name.c_str());
    }
    std::string key = name + ":" + std::to_string(url->Port);
    if (auto r = Resumable.find(key); r != Resumable.end())
        SSL_set_session(ssl, r->second);
    SSL_set_fd(ssl, sock);
    SetNonBlocking(sock, true);
    int waitFailed = 0;
    int rc = Drive(ssl, sock, [&] { return SSL_connect(ssl); }, &waitFailed);
    if (rc <= 0) {
        reason = waitFailed == ETIMEDOUT ? "timed out" : waitFailed ? "stopped" : FailureReason(ssl, rc);
        SSL_free(ssl);
        ERR_clear_error();
        SetNonBlocking(sock, false);
        return -1;
    }
    Sessions[sock] = Session{ssl, key};
    return 0;
}

ssize_t TlsRecv(int sock, char *buf, size_t size)
{
    SSL *ssl = SessionOf(sock);
    if (!ssl) {
        errno = EBADF;
        return -1;
    }
    size_t got = 0;
    ERR_clear_error();
    if (SSL_read_ex(ssl, buf, size, &got) == 1)
        return (ssize_t)got;
    switch (SSL_get_error(ssl, 0)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    default:
        ERR_clear_error();
        errno = EIO;
        return -1;
    }
}

ssize_t TlsSend(int sock, const char *buf, size_t size)
{
    SSL *ssl = SessionOf(sock);
    if (!ssl)
        return -1;
    size_t sent = 0;
    while (sent < size) {
        size_t n = 0;
        int waitFailed = 0;
        int rc = Drive(ssl, sock, [&] { return SSL_write_ex(ssl, buf + sent, size - sent, &n); }, &waitFailed);
        if (rc <= 0) {
            ERR_clear_error();
            return -1;
        }
        sent += n;
    }
    return (ssize_t)sent;
}

int TlsPending(int sock)
{
    SSL *ssl = SessionOf(sock);
    return ssl ? SSL_pending(ssl) : 0;
}

void TlsEnd(int sock)
{
    auto it = Sessions.find(sock);
    if (it == Sessions.end())
        return;
    // A TLS 1.3 server hands its session ticket after the handshake: the
    // session as it stands now is the one worth offering again.
    SSL *ssl = it->second.ssl;
    // Closed on purpose, without an alert: OpenSSL would otherwise take the
    // session for a broken one and refuse to offer it again.
    SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_SENT_SHUTDOWN);
    SSL_SESSION *session = SSL_get1_session(ssl);
    if (session && SSL_SESSION_is_resumable(session)) {
        SSL_SESSION *&kept = Resumable[it->second.key];
        if (kept)
            SSL_SESSION_free(kept);
        kept = session;
    } else if (session) {
        SSL_SESSION_free(session);
    }
    SSL_free(ssl);
    Sessions.erase(it);
}

int TlsTunnel(URL *url, std::string &reply, std::string &reason)
{
    int sock = url->Socket;
    std::string target = (url->HostKey ? url->HostKey : url->Host ? url->Host : "") + std::string(":") +
                         std::to_string(url->Port);
    std::string request = "CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n";
    if (ProxyPasswd)
        request += std::string("Proxy-authorization: Basic ") + ProxyPasswd + "\r\n";
    request += "\r\n";
    if (NetSendAll(sock, request.data(), request.size()) < 0) {
        reason = "the proxy closed the connection";
        return -1;
    }
    // The proxy's header, read byte by byte: what follows it belongs to the
    // server, or to the proxy's refusal.
    reply.clear();
    while (reply.size() < 65536) {
        int w = NetWait(sock, POLLIN, NetReadTimeout);
        if (w <= 0) {
            reason = w == 0 ? "timed out" : "stopped";
            return -1;
        }
        char c;
        ssize_t n = recv(sock, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply += c;
        if (reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "\n\n") == 0)
            break;
        if (reply.size() >= 4 && reply.compare(reply.size() - 4, 4, "\r\n\r\n") == 0)
            break;
    }
    int status = 0;
    size_t space = reply.find(' ');
    if (reply.compare(0, 5, "HTTP/") == 0 && space != std::string::npos)
        status = atoi(reply.c_str() + space + 1);
    if (status >= 200 && status <= 299)
        return 0;
    if (reply.empty()) {
        reason = "the proxy closed the connection";
        return -1;
    }
    return 1;
}
