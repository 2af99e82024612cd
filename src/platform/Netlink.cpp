/*
 * Passes netlink calls straight to the socket API and picks the source the process uses. The
 * choice is made afresh at each netlinkSource() call, so a source installed later serves the next
 * call, while a reference already handed out stays with the old one.
 */
#include "platform/Netlink.h"

#include "platform/DeviceIo.h"

#include <atomic>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quellmar {

int SocketNetlinkSource::socket(int protocol)
{
    // The leading :: reaches the C library's function; the bare name would find this member.
    return ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
}

int SocketNetlinkSource::bind(int fd, uint32_t groups)
{
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;
    address.nl_groups = groups;
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

ssize_t SocketNetlinkSource::receive(int fd, void* buffer, size_t size, int flags)
{
    return ::recv(fd, buffer, size, flags);
}

int SocketNetlinkSource::close(int fd)
{
    return ::close(fd);
}

namespace {

// Atomic, so one thread can look the source up while another installs one.
std::atomic<NetlinkSource*> g_Installed{nullptr};
std::atomic<NetlinkSourceFactory> g_Sim{nullptr};

} // namespace

NetlinkSource& netlinkSource()
{
    if (NetlinkSource* source = g_Installed.load())
        return *source;
    if (simBoardRequested()) {
        if (NetlinkSourceFactory factory = g_Sim.load())
            return *factory();
    }
    static SocketNetlinkSource sockets;
    return sockets;
}

void setNetlinkSource(NetlinkSource* source)
{
    g_Installed.store(source);
}

void registerSimNetlinkFactory(NetlinkSourceFactory factory)
{
    g_Sim.store(factory);
}

} // namespace quellmar
