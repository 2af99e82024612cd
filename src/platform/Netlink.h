// Netlink sockets: the kernel's uevents (NETLINK_KOBJECT_UEVENT, the USB
// drive and the charger) and link messages (NETLINK_ROUTE, RTMGRP_LINK).
// The production form is the socket itself; the simulated board's form
// (simboard/SimNetlink.h) hands out one end of a socket pair, so a
// QSocketNotifier and poll work on it unchanged and tests push messages
// into it. Calls and errno as POSIX. Plain C++ without Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace quellmar {

class NetlinkSource {
public:
    virtual ~NetlinkSource() = default;
    // A raw netlink socket of the protocol (NETLINK_ROUTE 0,
    // NETLINK_KOBJECT_UEVENT 15), close-on-exec; -1 with errno.
    virtual int socket(int protocol) = 0;
    // Binds with port id 0 (the kernel assigns it) to the multicast groups
    // in the mask (1 for RTMGRP_LINK, 0xF for the uevent groups 1 to 4).
    virtual int bind(int fd, uint32_t groups) = 0;
    // One message (one datagram), as recv(2); a message longer than size is
    // cut.
    virtual ssize_t receive(int fd, void* buffer, size_t size, int flags) = 0;
    virtual int close(int fd) = 0;
};

class SocketNetlinkSource : public NetlinkSource {
public:
    int socket(int protocol) override;
    int bind(int fd, uint32_t groups) override;
    ssize_t receive(int fd, void* buffer, size_t size, int flags) override;
    int close(int fd) override;
};

// The process-wide source: the one installed with setNetlinkSource, else
// the simulated board's when QUELLMAR_BOARD=sim and it was registered, else
// the sockets.
NetlinkSource& netlinkSource();
void setNetlinkSource(NetlinkSource* source); // not owned; nullptr: default

using NetlinkSourceFactory = NetlinkSource* (*)();
void registerSimNetlinkFactory(NetlinkSourceFactory factory);

} // namespace quellmar
