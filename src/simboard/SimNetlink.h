// The simulated board's netlink: each socket is one end of a local
// sequenced-packet pair, so message boundaries hold as on netlink, a read
// notifier or poll wakes on it and a short buffer cuts the message. Tests
// broadcast messages to the sockets bound to a protocol and group, as the
// kernel multicasts them, and arm one-shot faults on socket and bind.
#pragma once

#include "platform/Netlink.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quellmar::sim {

class SimNetlink : public NetlinkSource {
public:
    ~SimNetlink() override;

    // Sends one message to every socket of the protocol bound to a group
    // mask that holds group (a bit mask, 1 for group 1); returns the number
    // of sockets reached.
    int broadcast(int protocol, uint32_t group, const std::string& message);
    // A kernel uevent on group 1: "action@devpath", then ACTION=, DEVPATH=,
    // SUBSYSTEM= and the extra "KEY=value" entries, each ending in NUL.
    int sendUevent(const std::string& action, const std::string& devpath, const std::string& subsystem,
                   const std::vector<std::string>& extra = {});
    // A link message (RTM_NEWLINK 16 or RTM_DELLINK 17) of the named
    // interface on RTMGRP_LINK: netlink header, interface header and the
    // IFLA_IFNAME attribute.
    int sendLink(uint16_t type, const std::string& interfaceName, int interfaceIndex = 2);

    // The next socket or bind fails with error.
    void failNextSocket(int error);
    void failNextBind(int error);
    size_t socketCount() const;

    int socket(int protocol) override;
    int bind(int fd, uint32_t groups) override;
    ssize_t receive(int fd, void* buffer, size_t size, int flags) override;
    int close(int fd) override;

private:
    struct Socket {
        int protocol = 0;
        uint32_t groups = 0;
        bool bound = false;
        int peer = -1; // the board's end
    };

    mutable std::mutex m_Mutex; // guards everything below
    std::map<int, Socket> m_Sockets;
    int m_FailSocket = 0;
    int m_FailBind = 0;
};

} // namespace quellmar::sim
