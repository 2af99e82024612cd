// What the kernel says of this process's own TCP connections: whether the
// no-delay option (TCP_NODELAY) is on for each connected socket on a port,
// read with getsockopt on the descriptor itself, whichever object or
// thread of the process holds it. A test of a server looks at the sockets
// it accepted (local port: the server's), a test of a client at the ones it
// opened to a peer (peer port: the peer's).
#pragma once

#include <QList>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

namespace tcpnodelay {

enum class Side { Local, Peer };

inline quint16 portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// The option's value (0 or 1) for each connected TCP socket whose port on
// the given side is port, in descriptor order.
inline QList<int> values(quint16 port, Side side)
{
    QList<int> found;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return found;
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = std::atoi(entry->d_name);
        struct stat info;
        if (fd == own || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        int type = 0;
        socklen_t size = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue; // a listener, or not connected
        if (local.ss_family != AF_INET && local.ss_family != AF_INET6)
            continue;
        if (portOf(side == Side::Local ? local : peer) != port)
            continue;
        int on = -1;
        size = sizeof on;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0)
            found << (on ? 1 : 0);
    }
    ::closedir(fds);
    return found;
}

} // namespace tcpnodelay
