/*
 * Maps one fixed-size file into every process of a root and hands out named slots from it. The
 * file begins with a directory; slot() searches it under a file lock and appends a new entry when
 * the name is unknown. Slots are not moved or freed, so a returned pointer stays valid as long as
 * its SharedState object. Times kept in slots carry a process epoch, which elapsedNs() checks
 * before comparing.
 */
#include "simboard/SharedState.h"

#include "simboard/SimDevice.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellmar::sim {
namespace {

constexpr char c_Magic[8] = {'q', 'm', 's', 't', 'a', 't', 'e', '1'};
constexpr int c_Slots = 32;

// Part of the file's layout, shared between programs. Names have at most 23 characters, as slot()
// refuses longer ones to keep the terminator.
struct Entry {
    char name[24];
    uint32_t offset;
    uint32_t size;
};

struct Header {
    char magic[8];
    uint32_t count;
    uint32_t used; // bytes handed out, from the end of the header
    Entry entries[c_Slots];
};

int openStateFile(const std::string& devicePath)
{
    const std::string dir = SimDevice::backingDir();
    if (dir.empty())
        return ::memfd_create(("sim-state:" + devicePath).c_str(), MFD_CLOEXEC);
    std::string name = devicePath;
    for (char& c : name)
        if (c == '/')
            c = '_';
    for (size_t pos = dir.find('/', 1); pos != std::string::npos; pos = dir.find('/', pos + 1))
        ::mkdir(dir.substr(0, pos).c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    return ::open((dir + "/" + name + ".state").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

SharedState::SharedState(const std::string& devicePath)
{
    m_Fd = openStateFile(devicePath);
    if (m_Fd < 0)
        return;
    struct stat st { };
    // Grows a short file, with zeros, and leaves an existing one's contents alone. Any failure
    // leaves m_Base null, which makes slot() return null.
    if (::fstat(m_Fd, &st) != 0 || (size_t(st.st_size) < c_FileSize && ::ftruncate(m_Fd, off_t(c_FileSize)) != 0)) {
        ::close(m_Fd);
        m_Fd = -1;
        return;
    }
    void* mem = ::mmap(nullptr, c_FileSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_Fd, 0);
    if (mem == MAP_FAILED) {
        ::close(m_Fd);
        m_Fd = -1;
        return;
    }
    m_Base = static_cast<uint8_t*>(mem);
}

SharedState::~SharedState()
{
    if (m_Base)
        ::munmap(m_Base, c_FileSize);
    if (m_Fd >= 0)
        ::close(m_Fd);
}

void* SharedState::slot(const char* name, size_t size, bool& fresh)
{
    fresh = false;
    if (!m_Base || std::strlen(name) >= sizeof(Entry::name))
        return nullptr;
    // The directory is changed under a file lock, so two programs starting
    // at once do not hand out the same bytes twice.
    ::flock(m_Fd, LOCK_EX);
    auto* header = reinterpret_cast<Header*>(m_Base);
    if (std::memcmp(header->magic, c_Magic, sizeof c_Magic) != 0) {
        std::memset(header, 0, sizeof *header);
        std::memcpy(header->magic, c_Magic, sizeof c_Magic);
    }
    void* found = nullptr;
    for (uint32_t i = 0; i < header->count && i < uint32_t(c_Slots); ++i) {
        const Entry& e = header->entries[i];
        if (std::strncmp(e.name, name, sizeof e.name) == 0) {
            // A known name with another size yields null, so two differing layouts do not share
            // the same bytes.
            found = e.size == size ? m_Base + e.offset : nullptr;
            ::flock(m_Fd, LOCK_UN);
            return found;
        }
    }
    // Rounds up to 64 bytes. The header takes 1040 bytes, so the first slot starts at 1088; after
    // 100 bytes there, used is 148 and the next starts at 1216.
    const size_t start = (sizeof(Header) + header->used + 63) & ~size_t(63);
    if (header->count < uint32_t(c_Slots) && start + size <= c_FileSize) {
        Entry& e = header->entries[header->count++];
        std::strncpy(e.name, name, sizeof e.name - 1);
        e.offset = uint32_t(start);
        e.size = uint32_t(size);
        header->used = uint32_t(start + size - sizeof(Header));
        std::memset(m_Base + start, 0, size);
        found = m_Base + start;
        fresh = true;
    }
    ::flock(m_Fd, LOCK_UN);
    return found;
}

uint64_t processEpoch()
{
    // Computed once per process, so its own stamps keep matching.
    static const uint64_t epoch = [] {
        struct timespec ts { };
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return (uint64_t(::getpid()) << 40) ^ uint64_t(ts.tv_sec) * 1000000000u ^ uint64_t(ts.tv_nsec) ^ 1u;
    }();
    return epoch;
}

SimStamp stampAt(int64_t ns)
{
    return SimStamp{ns, processEpoch()};
}

int64_t elapsedNs(const SimStamp& stamp, int64_t nowNs)
{
    // Clocks of different processes are not comparable, so no subtraction is tried.
    if (stamp.epoch != processEpoch())
        return INT64_MAX;
    return nowNs - stamp.ns;
}

} // namespace quellmar::sim
