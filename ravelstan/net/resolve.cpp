// The system resolver, IPv4 only: the program needs the first address of a
// name. Kept on its own so that tests can stand in a resolver of their own.
#include "ravelstan/net/net.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

uint32_t NetResolve(const char *name)
{
    if (!name || !*name)
        return 0xffffffffu;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return 0xffffffffu;
    uint32_t addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return addr;
}
