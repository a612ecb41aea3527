// The bound of the crawl benchmark: fetches every path of a list from one
// server over HTTP/1.0, one connection per request, and stores each body
// under a folder; no parsing, no logs, no queue.
//
//   fetch_store HOST PORT LIST OUTDIR
//
// LIST holds one root-relative path a line (the query kept in the request,
// '?' written '_' in the file name). Prints the documents stored.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Creates each parent folder of path by cutting the string at every '/' after the first character.
// A leading '/' is skipped, and the last component is never created. Worked example:
// "out/a/b.html" makes "out", then "out/a". mkdir failures, such as a folder that already exists,
// are ignored.
static void MakeDirs(std::string path)
{
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/') {
            path[i] = 0;
            mkdir(path.c_str(), 0755);
            path[i] = '/';
        }
}

// Fetches one path over a new connection and closes it on every path out. Returns false on a
// socket error, a short write, a reply not starting "HTTP/", a reply with no blank line, or a
// status not starting with '2'.
static bool Fetch(const sockaddr_in &addr, const std::string &host, const std::string &path, std::string &body)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(s, (const sockaddr *)&addr, sizeof addr) != 0) {
        close(s);
        return false;
    }
    std::string req = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
    // A partial write counts as failure; it is not retried.
    if (write(s, req.data(), req.size()) != (ssize_t)req.size()) {
        close(s);
        return false;
    }
    std::string resp;
    char buf[16384];
    ssize_t n;
    // Reads until the server closes the connection or a read fails. A read interrupted by a signal
    // (EINTR) is retried.
    while ((n = read(s, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            resp.append(buf, (size_t)n);
    close(s);
    size_t end = resp.find("\r\n\r\n");
    if (resp.compare(0, 5, "HTTP/") != 0 || end == std::string::npos)
        return false;
    // The status is the character after the first space. Worked example: "HTTP/1.0 200 OK" passes,
    // and "HTTP/1.0 404 Not Found" fails.
    size_t sp = resp.find(' ');
    if (sp == std::string::npos || resp.compare(sp + 1, 1, "2") != 0)
        return false;
    // The body is everything after the first blank line, kept as received.
    body.assign(resp, end + 4, std::string::npos);
    return true;
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: fetch_store HOST PORT LIST OUTDIR\n");
        return 2;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)atoi(argv[2]));
    if (inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1) {
        fprintf(stderr, "fetch_store: an IPv4 address is wanted\n");
        return 2;
    }
    // The Host header repeats the address and port exactly as given on the command line.
    std::string host = std::string(argv[1]) + ":" + argv[2];
    FILE *list = fopen(argv[3], "r");
    if (!list) {
        perror(argv[3]);
        return 2;
    }
    std::string out = argv[4];
    char line[4096];
    long stored = 0, failed = 0;
    std::string body;
    while (fgets(line, sizeof line, list)) {
        std::string path = line;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
            path.pop_back();
        if (path.empty())
            continue;
        if (!Fetch(addr, host, path, body)) {
            failed++;
            continue;
        }
        // The path is appended to OUTDIR directly, so its leading '/' serves as the separator. '?'
        // becomes '_': "/q?x=1" is stored as OUTDIR/q_x=1.
        std::string file = out + path;
        for (char &c : file)
            if (c == '?')
                c = '_';
        // A path ending in '/' is stored as index.html inside that folder.
        if (file.back() == '/')
            file += "index.html";
        MakeDirs(file);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, body.data(), body.size()) != (ssize_t)body.size())
            failed++;
        else
            stored++;
        if (fd >= 0)
            close(fd);
    }
    fclose(list);
    printf("%ld\n", stored);
    if (failed)
        fprintf(stderr, "fetch_store: %ld failed\n", failed);
    // The stored count goes to stdout; the exit status is 1 if any path failed.
    return failed ? 1 : 0;
}
