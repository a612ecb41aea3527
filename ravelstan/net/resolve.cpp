// The system resolver: every address of a name, IPv6 and IPv4, in the order
// the resolver gives them. Kept on its own so that tests can stand in a
// resolver of their own.
#include "ravelstan/net/net.h"

#include <cstring>
#include <netdb.h>
#include <string>

std::vector<NetAddress> NetResolve(const char *name)
{
    std::vector<NetAddress> found;
    if (!name || !*name)
        return found;
    std::string host = name;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return found;
    for (addrinfo *a = res; a; a = a->ai_next) {
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        NetAddress one{};
        memcpy(&one.sa, a->ai_addr, a->ai_addrlen);
        one.len = a->ai_addrlen;
        found.push_back(one);
    }
    freeaddrinfo(res);
    return found;
}
