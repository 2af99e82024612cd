/*
 * Replaces kernel netlink with local socket pairs. The reader gets one end as its descriptor, and
 * the map, keyed by that descriptor, keeps the other end with the protocol and groups. A socket
 * receives nothing until bind has marked it; after that, broadcast picks the matching sockets and
 * writes to their peers. The uevent and link senders only build the bytes and leave delivery to
 * broadcast.
 */
#include "simboard/SimNetlink.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quellmar::sim {

// Closes both ends of each pair still open, the reader's descriptor included.
SimNetlink::~SimNetlink()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& entry : m_Sockets) {
        ::close(entry.first);
        ::close(entry.second.peer);
    }
}

int SimNetlink::socket(int protocol)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The armed error is cleared as it is reported, so the next call works again.
    if (m_FailSocket) {
        errno = m_FailSocket;
        m_FailSocket = 0;
        return -1;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    Socket s;
    s.protocol = protocol;
    s.peer = fds[1];
    m_Sockets[fds[0]] = s;
    return fds[0];
}

int SimNetlink::bind(int fd, uint32_t groups)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Sockets.find(fd);
    // Tested before the armed fault, so a descriptor from elsewhere does not use the fault up.
    if (it == m_Sockets.end()) {
        errno = ENOTSOCK;
        return -1;
    }
    if (m_FailBind) {
        errno = m_FailBind;
        m_FailBind = 0;
        return -1;
    }
    it->second.groups = groups;
    it->second.bound = true;
    return 0;
}

ssize_t SimNetlink::receive(int fd, void* buffer, size_t size, int flags)
{
    // Takes no lock: a blocking read under the mutex would keep broadcast from sending the message
    // it waits for.
    return ::recv(fd, buffer, size, flags);
}

int SimNetlink::close(int fd)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Sockets.find(fd);
    // A descriptor not in the map is simply closed.
    if (it == m_Sockets.end())
        return ::close(fd);
    ::close(it->second.peer);
    m_Sockets.erase(it);
    return ::close(fd);
}

int SimNetlink::broadcast(int protocol, uint32_t group, const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    int reached = 0;
    for (const auto& entry : m_Sockets) {
        const Socket& s = entry.second;
        // Groups are compared as bits: a socket bound with 5 gets messages for 1 and for 4, and
        // one bound with 0 gets none.
        if (!s.bound || s.protocol != protocol || !(s.groups & group))
            continue;
        // As the kernel, a reader that does not keep up loses messages
        // (ENOBUFS there); the send never waits.
        if (::send(s.peer, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            ++reached;
    }
    return reached;
}

int SimNetlink::sendUevent(const std::string& action, const std::string& devpath, const std::string& subsystem,
                           const std::vector<std::string>& extra)
{
    std::string message = action + "@" + devpath;
    // Appended as a character, because NUL in a C string would end it; size() then counts the
    // separators in the message sent.
    message += '\0';
    for (const std::string& entry : {"ACTION=" + action, "DEVPATH=" + devpath, "SUBSYSTEM=" + subsystem}) {
        message += entry;
        message += '\0';
    }
    for (const std::string& entry : extra) {
        message += entry;
        message += '\0';
    }
    return broadcast(NETLINK_KOBJECT_UEVENT, 1, message);
}

// For "eth0" the name takes 5 bytes with its NUL, the attribute 4 + 5 = 9, padded to 12. With 32
// bytes for the two headers the message is 44 long.
int SimNetlink::sendLink(uint16_t type, const std::string& interfaceName, int interfaceIndex)
{
    const size_t nameLength = interfaceName.size() + 1;
    const size_t attributeLength = RTA_LENGTH(nameLength);
    const size_t length = NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_ALIGN(attributeLength);
    // Zero-filled, so the padding and the header fields not set below are 0.
    std::string message(length, '\0');
    auto* header = reinterpret_cast<nlmsghdr*>(&message[0]);
    header->nlmsg_len = static_cast<uint32_t>(length);
    header->nlmsg_type = type;
    auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(header));
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = interfaceIndex;
    auto* attribute = reinterpret_cast<rtattr*>(&message[NLMSG_LENGTH(sizeof(ifinfomsg))]);
    // The length without padding, 9 for "eth0"; readers round it up themselves to step on.
    attribute->rta_len = static_cast<unsigned short>(attributeLength);
    attribute->rta_type = IFLA_IFNAME;
    std::memcpy(RTA_DATA(attribute), interfaceName.c_str(), nameLength);
    return broadcast(NETLINK_ROUTE, RTMGRP_LINK, message);
}

void SimNetlink::failNextSocket(int error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FailSocket = error;
}

void SimNetlink::failNextBind(int error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FailBind = error;
}

size_t SimNetlink::socketCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Sockets.size();
}

} // namespace quellmar::sim
