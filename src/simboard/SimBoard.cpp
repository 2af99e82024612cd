#include "simboard/SimBoard.h"
#include "simboard/R5Devices.h"

#include "platform/DevicePaths.h"
#include "simboard/ProbeEeprom.h"

#include "platform/Root.h"
#include "simboard/ImageChain.h"
#include "simboard/SimGauge.h"
#include "simboard/SimScenario.h"
#include "simboard/SimSysMon.h"
#include "simboard/SimZerad.h"
#include "simboard/UsbStick.h"
#include "simboard/VarniskBoard.h"
#include "simboard/VideoIpDevices.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quellmar::sim {
namespace {

// The programs started from here on see a pulled stick as the application
// does: the board lists the pulled media (SimFileSystem::publishTo), and
// its library preloaded into them reads the list.
void preloadPulledStick()
{
    const char* preload = std::getenv("LD_PRELOAD");
    std::string shim = QUELLMAR_SIM_STICK_SHIM;
    if (preload && *preload && std::string(preload).find(shim) == std::string::npos)
        shim += std::string(":") + preload;
    else if (preload && *preload)
        shim = preload;
    ::setenv("LD_PRELOAD", shim.c_str(), 1);
    ::setenv(c_PulledMediaVariable, rootPath(c_PulledMediaFile).c_str(), 1);
}

// Bumped on every mmap, munmap and board destruction, in any board, so a
// thread's cached last mapping is known stale without taking a lock on
// each register access.
std::atomic<uint64_t> g_MappingGeneration{1};

// A dump reads tens of thousands of registers in a row from one window:
// each thread remembers its last hit (board, generation and mapping), so
// such a run takes neither the board lock nor a search of the mappings.
struct LastHit {
    const SimBoard* board = nullptr;
    uint64_t generation = 0;
    uintptr_t start = 0;
    uintptr_t end = 0;
    SimDevice* device = nullptr;
    uint64_t deviceOffset = 0;
};
thread_local LastHit t_LastHit;

void makeParents(const std::string& path)
{
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        ::mkdir(path.substr(0, pos).c_str(), 0755);
}

// A plain file the application reads and writes, made once with its
// content of a fresh board and then kept, as the board keeps it.
void makeFileOnce(const std::string& path, const std::string& content)
{
    makeParents(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        std::fprintf(stderr, "Could not write %s\n", path.c_str());
    ::close(fd);
}

} // namespace

// The last holder of an open file releases it: the model's onRelease, then
// the descriptor. Until then the descriptor's number stays taken (and
// answers EBADF), so a new open cannot get it while a call on the closed
// file still runs.
void SimBoard::ReleaseFile::operator()(SimOpenFile* file) const
{
    if (file->device) {
        std::lock_guard<ModelMutex> model(file->device->mutex());
        file->device->onRelease(*file);
    }
    if (file->board) {
        std::lock_guard<std::mutex> lock(file->board->m_Mutex);
        file->board->m_Closing.erase(file->fd);
    }
    ::close(file->fd);
    delete file;
}

SimBoard::SimBoard() = default;

SimBoard::~SimBoard()
{
    g_MappingGeneration.fetch_add(1);
    uninstall();
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Files still open when the board goes only lose their descriptors; the
    // models are not told, as before.
    for (auto& entry : m_Files) {
        entry.second->device = nullptr;
        entry.second->board = nullptr;
    }
    m_Files.clear();
}

void SimBoard::install()
{
    setDeviceIo(this);
    setRegisterBus(this);
    setGpio(&m_Gpio);
    setNetlinkSource(&m_Netlink);
    setFileSystem(&m_FileSystem);
    m_FileSystem.publishTo(rootPath(c_PulledMediaFile));
    const char* preload = std::getenv("LD_PRELOAD");
    m_SavedPreload = preload ? std::optional<std::string>(preload) : std::nullopt;
    preloadPulledStick();
    m_Installed = true;
}

void SimBoard::uninstall()
{
    if (!m_Installed)
        return;
    if (&deviceIo() == this)
        setDeviceIo(nullptr);
    if (registerBus() == this)
        setRegisterBus(nullptr);
    if (&gpio() == &m_Gpio)
        setGpio(nullptr);
    if (&netlinkSource() == &m_Netlink)
        setNetlinkSource(nullptr);
    if (&quellmar::fileSystem() == &m_FileSystem)
        setFileSystem(nullptr);
    m_FileSystem.publishTo(std::string());
    if (m_SavedPreload)
        ::setenv("LD_PRELOAD", m_SavedPreload->c_str(), 1);
    else
        ::unsetenv("LD_PRELOAD");
    ::unsetenv(c_PulledMediaVariable);
    m_Installed = false;
}

void SimBoard::addDevice(std::shared_ptr<SimDevice> device)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Devices[device->devicePath()] = std::move(device);
}

SimDevice* SimBoard::device(const std::string& devicePath) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Devices.find(devicePath);
    return it == m_Devices.end() ? nullptr : it->second.get();
}

void SimBoard::prepareRoot() const
{
    // The folders the tools write to exist on a real board: kestrin's
    // reports and dumps go to /tmp, sticky and writable by all as there.
    const std::string tmp = rootPath(c_TempDir);
    makeParents(tmp);
    if (::mkdir(tmp.c_str(), 01777) == 0)
        ::chmod(tmp.c_str(), 01777); // past the umask
    // The kernel's memory counters: nothing waits to be written.
    makeFileOnce(rootPath(c_VmStatFile), "nr_free_pages 100000\nnr_dirty 0\n");
    // The kernel's uptime (the board has been up as long as the host) and
    // the process's own status: the host's.
    for (const char* hostFile : {c_UptimeFile, c_ProcessStatusFile}) {
        const std::string link = rootPath(hostFile);
        makeParents(link);
        if (link != hostFile && ::symlink(hostFile, link.c_str()) != 0 && errno != EEXIST)
            std::fprintf(stderr, "Could not link %s\n", link.c_str());
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& entry : m_Devices) {
        const std::string path = rootPath(entry.first);
        makeParents(path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

int SimBoard::raiseSignal(int signo, int value, pid_t pid)
{
    union sigval sv;
    sv.sival_int = value;
    return ::sigqueue(pid ? pid : ::getpid(), signo, sv);
}

std::shared_ptr<SimOpenFile> SimBoard::openFile(int fd)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Files.find(fd);
    return it == m_Files.end() ? nullptr : it->second;
}

bool SimBoard::lookUp(int fd, std::shared_ptr<SimOpenFile>& file)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Files.find(fd);
    if (it != m_Files.end()) {
        file = it->second;
        return true;
    }
    if (m_Closing.count(fd)) {
        errno = EBADF;
        return false;
    }
    return true;
}

bool SimBoard::failsNow(SimOpenFile& file, SimOp op, size_t* count)
{
    const SimFault fault = file.device->takeFault(op);
    if (fault.kind == SimFault::Fail) {
        errno = fault.error;
        return true;
    }
    if (fault.kind == SimFault::Short && count && *count > fault.maxBytes)
        *count = fault.maxBytes;
    return false;
}

size_t SimBoard::openFileCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Files.size();
}

int SimBoard::open(const std::string& devicePath, int flags, mode_t mode)
{
    std::shared_ptr<SimDevice> dev;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Devices.find(devicePath);
        if (it != m_Devices.end())
            dev = it->second;
    }
    if (!dev)
        return m_Posix.open(devicePath, flags, mode);

    std::lock_guard<ModelMutex> model(dev->mutex());
    if (const int fault = dev->takeOpenFault()) {
        errno = fault;
        return -1;
    }
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return -1;
    std::unique_ptr<SimOpenFile> file(new SimOpenFile);
    file->device = dev.get();
    file->fd = fd;
    file->flags = flags;
    file->owner = ::getpid();
    file->board = this;
    const int rc = dev->onOpen(*file);
    if (rc != 0) {
        ::close(fd);
        errno = rc < 0 ? -rc : rc;
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Files[fd] = std::shared_ptr<SimOpenFile>(file.release(), ReleaseFile());
    return fd;
}

int SimBoard::close(int fd)
{
    std::shared_ptr<SimOpenFile> file;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Files.find(fd);
        if (it != m_Files.end()) {
            file = std::move(it->second);
            m_Files.erase(it);
            m_Closing.insert(fd);
        } else if (m_Closing.count(fd)) {
            errno = EBADF;
            return -1;
        }
    }
    if (!file)
        return m_Posix.close(fd);
    // Released here, or by the last call still running on it.
    file.reset();
    return 0;
}

ssize_t SimBoard::read(int fd, void* buffer, size_t count)
{
    std::shared_ptr<SimOpenFile> file;
    if (!lookUp(fd, file))
        return -1;
    if (!file)
        return m_Posix.read(fd, buffer, count);
    if (failsNow(*file, SimOp::Read, &count))
        return -1;
    std::lock_guard<ModelMutex> model(file->device->mutex());
    return file->device->onRead(*file, buffer, count);
}

ssize_t SimBoard::write(int fd, const void* buffer, size_t count)
{
    std::shared_ptr<SimOpenFile> file;
    if (!lookUp(fd, file))
        return -1;
    if (!file)
        return m_Posix.write(fd, buffer, count);
    if (failsNow(*file, SimOp::Write, &count))
        return -1;
    std::lock_guard<ModelMutex> model(file->device->mutex());
    return file->device->onWrite(*file, buffer, count);
}

off_t SimBoard::lseek(int fd, off_t offset, int whence)
{
    std::shared_ptr<SimOpenFile> file;
    if (!lookUp(fd, file))
        return -1;
    if (!file)
        return m_Posix.lseek(fd, offset, whence);
    std::lock_guard<ModelMutex> model(file->device->mutex());
    off_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = static_cast<off_t>(file->device->memorySize());
    else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    if (base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    file->position = base + offset;
    return file->position;
}

int SimBoard::ioctl(int fd, unsigned long request, void* argument)
{
    std::shared_ptr<SimOpenFile> file;
    if (!lookUp(fd, file))
        return -1;
    if (!file)
        return m_Posix.ioctl(fd, request, argument);
    if (failsNow(*file, SimOp::Ioctl))
        return -1;
    std::lock_guard<ModelMutex> model(file->device->mutex());
    return file->device->onIoctl(*file, request, argument);
}

void* SimBoard::mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    std::shared_ptr<SimOpenFile> file;
    if (!lookUp(fd, file))
        return MAP_FAILED;
    if (!file)
        return m_Posix.mmap(address, length, protection, flags, fd, offset);
    if (failsNow(*file, SimOp::Mmap))
        return MAP_FAILED;
    SimDevice* dev = file->device;
    off_t memOffset;
    {
        std::lock_guard<ModelMutex> model(dev->mutex());
        if (dev->memoryFd() < 0) {
            errno = ENODEV;
            return MAP_FAILED;
        }
        if ((protection & PROT_WRITE) && !dev->mapsWritable()) {
            errno = EPERM;
            return MAP_FAILED;
        }
        memOffset = dev->mapOffset(offset, length);
    }
    if (memOffset < 0)
        return MAP_FAILED;
    void* mem = ::mmap(address, length, protection, flags, dev->memoryFd(), memOffset);
    if (mem == MAP_FAILED)
        return mem;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Mappings.push_back({reinterpret_cast<uintptr_t>(mem), length, dev, static_cast<uint64_t>(memOffset)});
    g_MappingGeneration.fetch_add(1);
    return mem;
}

int SimBoard::munmap(void* address, size_t length)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const uintptr_t start = reinterpret_cast<uintptr_t>(address);
        for (auto it = m_Mappings.begin(); it != m_Mappings.end(); ++it) {
            if (it->start == start) {
                m_Mappings.erase(it);
                g_MappingGeneration.fetch_add(1);
                break;
            }
        }
    }
    return ::munmap(address, length);
}

int SimBoard::poll(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    // Every simulated file in the set serves its device's poll fault; the
    // descriptors themselves are real, so the wait is the kernel's.
    std::vector<std::shared_ptr<SimOpenFile>> files;
    for (nfds_t i = 0; i < count; ++i)
        if (auto file = openFile(fds[i].fd))
            files.push_back(std::move(file));
    for (const auto& file : files)
        if (failsNow(*file, SimOp::Poll))
            return -1;
    return m_Posix.poll(fds, count, timeoutMs);
}

inline SimDevice* SimBoard::findMapping(const volatile void* address, unsigned width, uint64_t& offset)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (t_LastHit.board == this && t_LastHit.generation == g_MappingGeneration.load() && a >= t_LastHit.start &&
        a + width <= t_LastHit.end) {
        offset = t_LastHit.deviceOffset + (a - t_LastHit.start);
        return t_LastHit.device;
    }
    return findMappingLocked(a, width, offset);
}

SimDevice* SimBoard::findMappingLocked(uintptr_t a, unsigned width, uint64_t& offset)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const Mapping& m : m_Mappings) {
        if (a >= m.start && a + width <= m.start + m.length) {
            offset = m.deviceOffset + (a - m.start);
            t_LastHit.board = this;
            t_LastHit.generation = g_MappingGeneration.load();
            t_LastHit.start = m.start;
            t_LastHit.end = m.start + m.length;
            t_LastHit.device = m.device;
            t_LastHit.deviceOffset = m.deviceOffset;
            return m.device;
        }
    }
    return nullptr;
}

uint64_t SimBoard::readAccess(const volatile void* address, unsigned width)
{
    uint64_t offset = 0;
    if (SimDevice* device = findMapping(address, width, offset)) {
        std::lock_guard<ModelMutex> model(device->mutex());
        return device->onRegLoad(offset, width);
    }
    switch (width) {
    case 1:
        return *static_cast<const volatile uint8_t*>(address);
    case 2:
        return *static_cast<const volatile uint16_t*>(address);
    case 4:
        return *static_cast<const volatile uint32_t*>(address);
    default:
        return *static_cast<const volatile uint64_t*>(address);
    }
}

void SimBoard::writeAccess(volatile void* address, unsigned width, uint64_t value)
{
    uint64_t offset = 0;
    if (SimDevice* device = findMapping(address, width, offset)) {
        std::lock_guard<ModelMutex> model(device->mutex());
        device->onRegWrite(offset, width, value);
        return;
    }
    switch (width) {
    case 1:
        *static_cast<volatile uint8_t*>(address) = static_cast<uint8_t>(value);
        break;
    case 2:
        *static_cast<volatile uint16_t*>(address) = static_cast<uint16_t>(value);
        break;
    case 4:
        *static_cast<volatile uint32_t*>(address) = static_cast<uint32_t>(value);
        break;
    default:
        *static_cast<volatile uint64_t*>(address) = value;
        break;
    }
}

uint8_t SimBoard::read8(const volatile void* a)
{
    return static_cast<uint8_t>(readAccess(a, 1));
}
uint16_t SimBoard::read16(const volatile void* a)
{
    return static_cast<uint16_t>(readAccess(a, 2));
}
uint32_t SimBoard::read32(const volatile void* a)
{
    return static_cast<uint32_t>(readAccess(a, 4));
}
uint64_t SimBoard::read64(const volatile void* a)
{
    return readAccess(a, 8);
}
void SimBoard::write8(volatile void* a, uint8_t v)
{
    writeAccess(a, 1, v);
}
void SimBoard::write16(volatile void* a, uint16_t v)
{
    writeAccess(a, 2, v);
}
void SimBoard::write32(volatile void* a, uint32_t v)
{
    writeAccess(a, 4, v);
}
void SimBoard::write64(volatile void* a, uint64_t v)
{
    writeAccess(a, 8, v);
}

namespace {

std::unique_ptr<ImageChain>& defaultChain()
{
    static std::unique_ptr<ImageChain> chain; // lives until the process ends
    return chain;
}

} // namespace

// The AI's models where the scanner keeps them: the small test models the
// build writes (the accelerator's own models do not run here). Models the
// root has already are kept.
static void installSimModels()
{
#ifdef QUELLMAR_SIM_MODEL_DIR
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path source(QUELLMAR_SIM_MODEL_DIR);
    const fs::path target(rootPath(c_AiModelDir));
    fs::create_directories(target, error);
    for (const fs::directory_entry& entry : fs::directory_iterator(source, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("qvm_", 0) == 0 && entry.path().extension() == ".tflite")
            fs::copy_file(entry.path(), target / name, fs::copy_options::skip_existing, error);
    }
#endif
}

// The hardware monitor's sensors of a unit at rest: the PL and PS
// temperatures (IIO), the sequencer's input rail, the system power (INA219)
// and the battery's temperature (hwmon).
static void makeMonitorSensors()
{
    const std::string pl = std::string(c_PlSystemMonitorIioDir) + "/";
    makeFileOnce(rootPath(pl + "in_temp0_raw"), "42000\n"); // 46.2 degrees
    makeFileOnce(rootPath(pl + "in_temp0_offset"), "-36058\n");
    makeFileOnce(rootPath(pl + "in_temp0_scale"), "7.771514892\n");
    const std::string ps = std::string(c_AmsIioDir) + "/";
    makeFileOnce(rootPath(ps + "in_temp1_label"), "ps_temp\n");
    makeFileOnce(rootPath(ps + "in_temp1_ps_temp_raw"), "41500\n"); // 42.3 degrees
    makeFileOnce(rootPath(ps + "in_temp1_ps_temp_offset"), "-36058\n");
    makeFileOnce(rootPath(ps + "in_temp1_ps_temp_scale"), "7.771514892\n");
    // The hwmon folders' numbers are the kernel's, as on a unit.
    const std::string sequencer = std::string(c_SequencerHwmonDir) + "/hwmon2/";
    const std::string ina = std::string(c_InaHwmonDir) + "/hwmon1/";
    const std::string smart = std::string(c_BatteryGaugeDir) + "/";
    const std::string battery = smart + "hwmon3/";
    makeFileOnce(rootPath(sequencer + "in1_label"), "vin\n");
    makeFileOnce(rootPath(sequencer + "in1_input"), "12000\n");
    makeFileOnce(rootPath(ina + "power1_input"), "6500000\n");
    makeFileOnce(rootPath(battery + "temp1_label"), "temp\n");
    makeFileOnce(rootPath(battery + "temp1_input"), "31000\n");
    // The PL monitor's six rails: the 10-bit codes the register window's
    // minima and maxima hold at rest (SimSysMon.cpp), scaled to 0.85 V and
    // 1.8 V in millivolts.
    struct Rail {
        const char* name;
        const char* code;
        const char* scale;
    };
    const Rail rails[] = {{"vccint", "580", "1.4655"},     {"vccaux", "610", "2.9508"},
                          {"vccbram", "580", "1.4655"},    {"vccpsintlp", "580", "1.4655"},
                          {"vccpsintfp", "580", "1.4655"}, {"vccpsaux", "610", "2.9508"}};
    int channel = 1;
    for (const Rail& rail : rails) {
        const std::string base = pl + "in_voltage" + std::to_string(channel++);
        makeFileOnce(rootPath(base + "_label"), std::string(rail.name) + "\n");
        makeFileOnce(rootPath(base + "_" + rail.name + "_raw"), std::string(rail.code) + "\n");
        makeFileOnce(rootPath(base + "_" + rail.name + "_scale"), std::string(rail.scale) + "\n");
    }
    // The sequencer's output rails (0.72, 0.85, 1.8 and 3.3 V) and its die,
    // and the smart battery's own attributes beside its hwmon.
    const char* const outputs[][3] = {
        {"720", "2100", "1512000"}, {"850", "1400", "1190000"}, {"1800", "600", "1080000"}, {"3300", "450", "1485000"}};
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 2);
        const std::string rail = std::to_string(i + 1);
        makeFileOnce(rootPath(sequencer + "in" + n + "_label"), "vout" + rail + "\n");
        makeFileOnce(rootPath(sequencer + "in" + n + "_input"), std::string(outputs[i][0]) + "\n");
        makeFileOnce(rootPath(sequencer + "curr" + n + "_label"), "iout" + rail + "\n");
        makeFileOnce(rootPath(sequencer + "curr" + n + "_input"), std::string(outputs[i][1]) + "\n");
        makeFileOnce(rootPath(sequencer + "power" + n + "_label"), "pout" + rail + "\n");
        makeFileOnce(rootPath(sequencer + "power" + n + "_input"), std::string(outputs[i][2]) + "\n");
    }
    makeFileOnce(rootPath(sequencer + "temp1_input"), "48500\n");
    makeFileOnce(rootPath(ina + "curr1_input"), "541\n");
    makeFileOnce(rootPath(battery + "in0_input"), "7820\n");
    makeFileOnce(rootPath(smart + "capacity"), "80\n");
    makeFileOnce(rootPath(smart + "cycle_count"), "12\n");
    makeFileOnce(rootPath(smart + "temp"), "302\n");
    makeFileOnce(rootPath(smart + "current_now"), "-532000\n");
    makeFileOnce(rootPath(smart + "charge_full"), "2850000\n");
    makeFileOnce(rootPath(smart + "charge_full_design"), "3000000\n");
}

bool closeLid(SimBoard& board, bool closed)
{
    SimGpioChip* chip = board.gpio().chip(c_GpioChip1Node);
    if (!chip)
        return false;
    if (!rootDir().empty()) {
        // Whole for the next start: written beside it, then renamed over it.
        const std::string path = rootPath(c_SimLidStateFile);
        makeParents(path);
        {
            std::ofstream out(path + ".new", std::ios::trunc);
            out << (closed ? "closed\n" : "open\n");
        }
        std::rename((path + ".new").c_str(), path.c_str());
    }
    chip->setLevel(c_LidSensorLine, closed ? 1 : 0);
    return true;
}

bool lidKeptClosed()
{
    if (rootDir().empty())
        return false;
    std::ifstream in(rootPath(c_SimLidStateFile));
    std::string word;
    return bool(in >> word) && word == "closed";
}

ImageChain* defaultImageChain()
{
    defaultBoard();
    return defaultChain().get();
}

SimBoard& defaultBoard()
{
    static SimBoard* board = [] {
        auto* b = new SimBoard; // lives until the process ends
        b->fileSystem().publishTo(rootPath(c_PulledMediaFile));
        // Register memory is shared by every process on this root, as the
        // application and the tools share the real board. Without a root
        // the board creates no file at all (memfds, no fixture tree).
        const bool haveRoot = !rootDir().empty();
        if (haveRoot)
            SimDevice::setBackingDir(rootPath(c_SimBoardStateDir));
        b->addDevice(std::make_shared<RegisterWindowDevice>(c_QyrVideoNode, c_VideoIpWindowSize));
        b->addDevice(std::make_shared<CompositorDevice>());
        // The block models are added here as the application needs them.
        addVarniskDevices(*b);
        // A display on the DisplayPort output: the desktop's window is
        // where the Lite's image is seen, as on goggles (a scenario can
        // take it away, SimScenario.h).
        if (auto* dravik = b->deviceAs<DravikDevice>(c_DravikNode))
            dravik->setR5Status(1);
        defaultChain() = addImageChain(*b);
        // The power button (line 80) and the lid sensor (line 85). Lines
        // start at level 1: the button released (a press is a falling
        // edge). The lid is open (0) unless it was closed before this
        // start (closeLid), so the boot variable "model_id" alone chooses
        // the variant: PRO the Pro one, LITE the Lite one.
        b->gpio().addChip(c_GpioChip1Node).setLevel(c_LidSensorLine, lidKeptClosed() ? 1 : 0);
        // The USB Edge TPU behind its power lines and the USB bus.
        static SimZerad zerad;
        zerad.addTo(*b);
        // The battery's gas gauge and battery-low line.
        static SimGauge gauge;
        gauge.addTo(*b);
        // The PL system monitor's registers, the one window of /dev/mem.
        b->addDevice(std::make_shared<SimSysMonWindow>());
        // Faults and the clock of this process (SimScenario.h).
        applyScenarioFile(*b);
        // Mains as it was left before this start.
        if (chargerKeptOnline())
            gauge.setCharging(true);
        if (haveRoot) {
            // A battery on its own, discharging: 80 %, 3 h to empty, the
            // battery-low line high. Plain files for whoever reads them
            // without the board; through the board the gauge answers.
            const std::string charger = std::string(c_ChargerSupplyDir) + "/";
            const std::string supply = std::string(c_GaugeSupplyDir) + "/";
            makeFileOnce(rootPath(charger + "present"), "1\n");
            makeFileOnce(rootPath(charger + "online"), "0\n");
            makeFileOnce(rootPath(charger + "status"), "Discharging\n");
            // The charger chip's attribute that stops charging (0: charging
            // allowed), which the battery writes on every change of mains.
            makeFileOnce(rootPath(c_ChargeInhibitAttribute), "0");
            makeFileOnce(rootPath(supply + "capacity"), std::to_string(gauge.capacity()) + "\n");
            makeFileOnce(rootPath(supply + "time_to_full_avg"), "0\n");
            makeFileOnce(rootPath(supply + "time_to_empty_avg"), std::to_string(gauge.timeToEmpty()) + "\n");
            makeFileOnce(rootPath(SimGauge::batteryLowValue()), gauge.batteryLow() ? "0\n" : "1\n");
            makeMonitorSensors();
            b->prepareRoot();
            // The board EEPROM (8 KiB, erased, so the run time starts at 0)
            // and the key switch's key-click attribute (clicks on).
            makeFileOnce(rootPath(c_BoardEepromFile), std::string(8192, '\xFF'));
            makeFileOnce(rootPath(c_KeyClickAttribute), "1");
            // The mount tables: a stick mounted at start if the desktop run
            // asks for one, written at once with it (never empty first), or
            // none mounted.
            if (const char* stick = std::getenv(c_SimUsbStickVariable); stick && *stick) {
                plugUsbStick(*b, stick, false);
            } else if (stick) {
                unplugUsbStick(*b, false);
            } else {
                makeFileOnce(rootPath(c_MountsFile), "");
                makeFileOnce(rootPath(c_MountInfoFile), "");
            }
            // A linear probe is plugged in (its EEPROM on the 1-Wire bus).
            plugProbe(*b, "L7.5", false);
            installSimModels();
        }
        return b;
    }();
    return *board;
}

namespace {

// The desktop board being built on a thread of its own (buildDefaultBoardAhead),
// until the device seam's first use waits for it; guarded by its mutex.
std::mutex g_AheadMutex;
std::thread* g_Ahead = nullptr; // let go of, not destroyed: a joinable thread may not be

} // namespace

void awaitDefaultBoardAhead()
{
    std::lock_guard<std::mutex> lock(g_AheadMutex);
    if (!g_Ahead)
        return;
    g_Ahead->join();
    delete g_Ahead;
    g_Ahead = nullptr;
}

void buildDefaultBoardAhead()
{
    if (!simBoardRequested() || rootDir().empty())
        return;
    std::lock_guard<std::mutex> lock(g_AheadMutex);
    if (!g_Ahead)
        g_Ahead = new std::thread([] { defaultBoard(); });
}

bool registerDefaultBoard()
{
    if (simBoardRequested() && rootDir().empty()) {
        std::fprintf(stderr,
                     "QUELLMAR_BOARD=sim needs QUELLMAR_ROOT set to a directory other than \"/\": "
                     "the simulated board creates its files below that root and never outside it.\n");
        return false;
    }
    registerSimBoardFactory([]() -> DeviceIo* {
        awaitDefaultBoardAhead();
        SimBoard& board = defaultBoard();
        setRegisterBus(&board);
        return &board;
    });
    registerSimGpioFactory([]() -> Gpio* { return &defaultBoard().gpio(); });
    registerSimNetlinkFactory([]() -> NetlinkSource* { return &defaultBoard().netlink(); });
    registerSimFileSystemFactory([]() -> FileSystem* { return &defaultBoard().fileSystem(); });
    // Before any thread or program starts: the environment is the main
    // thread's alone here.
    if (simBoardRequested())
        preloadPulledStick();
    return true;
}

} // namespace quellmar::sim
