/* Preloaded into the viewer by its tests: notes every IPv4 and IPv6 socket, connection and datagram
 * the program makes, one line each in the file named by VEXA_CONNECT_PROBE_LOG, then lets the call
 * go on as usual. Local sockets (the X server, D-Bus) are not noted. */

#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int isInternet(int family)
{
    return family == AF_INET || family == AF_INET6;
}

static void note(const char* call, const struct sockaddr* address, int family)
{
    const char* path = getenv("VEXA_CONNECT_PROBE_LOG");
    if (path == NULL)
        return;
    char host[INET6_ADDRSTRLEN] = "-";
    unsigned port = 0;
    if (address != NULL && address->sa_family == AF_INET)
    {
        const struct sockaddr_in* v4 = (const struct sockaddr_in*)address;
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof(host));
        port = ntohs(v4->sin_port);
    }
    else if (address != NULL && address->sa_family == AF_INET6)
    {
        const struct sockaddr_in6* v6 = (const struct sockaddr_in6*)address;
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof(host));
        port = ntohs(v6->sin6_port);
    }
    char line[128];
    const int length =
        snprintf(line, sizeof(line), "%s %s %s %u\n", call, family == AF_INET6 ? "inet6" : "inet", host, port);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (length > 0 && write(fd, line, (size_t)length) < 0)
    {
        /* nothing to do: the probe must not change what the program sees */
    }
    close(fd);
}

int socket(int domain, int type, int protocol)
{
    int (*real)(int, int, int) = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
    if (isInternet(domain))
        note("socket", NULL, domain);
    return real(domain, type, protocol);
}

int connect(int fd, const struct sockaddr* address, socklen_t length)
{
    int (*real)(int, const struct sockaddr*, socklen_t) =
        (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    if (address != NULL && isInternet(address->sa_family))
        note("connect", address, address->sa_family);
    return real(fd, address, length);
}

ssize_t sendto(int fd, const void* buffer, size_t length, int flags, const struct sockaddr* address,
               socklen_t addressLength)
{
    ssize_t (*real)(int, const void*, size_t, int, const struct sockaddr*, socklen_t) =
        (ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "sendto");
    if (address != NULL && isInternet(address->sa_family))
        note("sendto", address, address->sa_family);
    return real(fd, buffer, length, flags, address, addressLength);
}
