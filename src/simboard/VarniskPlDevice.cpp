#include "simboard/VarniskPlDevice.h"
#include "platform/DevicePaths.h"

#include "platform/VarniskIoctl.h"
#include "platform/pl/HostBlock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace quellmar::sim {

namespace {
constexpr uint64_t c_IrqPending = pl::host::c_Offset + pl::host::c_IrqPending;
constexpr uint64_t c_IrqAcknowledge = pl::host::c_Offset + pl::host::c_IrqAcknowledge;
} // namespace

void PlBlockModel::onRead(uint64_t, unsigned) { }

void PlBlockModel::onWrite(uint64_t offset, unsigned width, uint64_t value)
{
    storeWrite(offset, width, value);
}

uint64_t PlBlockModel::load(uint64_t offset, unsigned width)
{
    onRead(offset, width);
    return peek(offset, width);
}

uint32_t PlBlockModel::peek32(uint64_t offset) const
{
    return m_Pl ? m_Pl->peek32(offset) : 0;
}

uint64_t PlBlockModel::peek(uint64_t offset, unsigned width) const
{
    return m_Pl ? m_Pl->peek(offset, width) : 0;
}

void PlBlockModel::poke32(uint64_t offset, uint32_t value)
{
    if (m_Pl)
        m_Pl->poke32(offset, value);
}

void PlBlockModel::storeWrite(uint64_t offset, unsigned width, uint64_t value)
{
    if (m_Pl)
        m_Pl->poke(offset, width, value);
}

std::unique_lock<ModelMutex> PlBlockModel::lock() const
{
    if (!m_Pl)
        return {};
    return m_Pl->lockModel();
}

void* PlBlockModel::sharedSlotBytes(size_t size, bool& fresh)
{
    fresh = false;
    return m_Pl ? m_Pl->sharedState().slot(name(), size, fresh) : nullptr;
}

VarniskPlDevice::VarniskPlDevice()
    : SimDevice(c_VarniskPlNode, c_VarniskPlSize)
    , m_Shared(c_VarniskPlNode)
{
}

bool VarniskPlDevice::addModel(std::shared_ptr<PlBlockModel> model)
{
    auto l = lockModel();
    if (!model || model->size() == 0 || model->base() + model->size() > c_VarniskPlSize)
        return false;
    for (const auto& m : m_Models) {
        if (model->base() < m->base() + m->size() && m->base() < model->base() + model->size())
            return false;
    }
    model->m_Pl = this;
    model->attach();
    // Memory another process already set up (shared desktop board) keeps
    // its register values.
    if (memoryWasFresh())
        model->reset();
    m_Models.push_back(std::move(model));
    m_LastBase = m_LastEnd = 0; // the new model may lie in the cached gap
    return true;
}

PlBlockModel* VarniskPlDevice::model(const std::string& name) const
{
    for (const auto& m : m_Models)
        if (name == m->name())
            return m.get();
    return nullptr;
}

void VarniskPlDevice::reset()
{
    auto l = lockModel();
    if (memory())
        std::memset(memory(), 0, memorySize());
    m_Accumulated = 0;
    for (const auto& m : m_Models)
        m->reset();
}

PlBlockModel* VarniskPlDevice::searchModel(uint64_t offset) const
{
    // Outside every model: the gap between the models around offset.
    uint64_t gapBase = 0;
    uint64_t gapEnd = UINT64_MAX;
    for (const auto& m : m_Models) {
        if (m->contains(offset)) {
            m_LastModel = m.get();
            m_LastBase = m->base();
            m_LastEnd = m->base() + m->size();
            return m_LastModel;
        }
        if (m->base() > offset)
            gapEnd = std::min(gapEnd, m->base());
        else
            gapBase = std::max(gapBase, m->base() + m->size());
    }
    m_LastModel = nullptr;
    m_LastBase = gapBase;
    m_LastEnd = gapEnd;
    return nullptr;
}

void VarniskPlDevice::serviceInterrupt()
{
    auto l = lockModel();
    // The kernel's handler: read the pending word, write it back to the
    // acknowledge word, then its worker signals it.
    onRegRead(c_IrqPending, 4);
    const uint32_t word = peek32(c_IrqPending);
    if (word == 0)
        return;
    onRegWrite(c_IrqAcknowledge, 4, word);
    signalWord(word);
}

void VarniskPlDevice::signalWord(uint32_t word)
{
    auto l = lockModel();
    if (m_RegisteredPid == 0) {
        ++m_WordsDropped;
        return;
    }
    m_Accumulated |= word;
    m_LastWord = word;
    union sigval value;
    value.sival_int = static_cast<int>(word);
    if (::sigqueue(m_RegisteredPid, SIGUSR1, value) == 0)
        ++m_SignalsSent;
}

pid_t VarniskPlDevice::registeredPid() const
{
    auto l = const_cast<VarniskPlDevice*>(this)->lockModel();
    return m_RegisteredPid;
}

int VarniskPlDevice::signalsSent() const
{
    auto l = const_cast<VarniskPlDevice*>(this)->lockModel();
    return m_SignalsSent;
}

int VarniskPlDevice::wordsDropped() const
{
    auto l = const_cast<VarniskPlDevice*>(this)->lockModel();
    return m_WordsDropped;
}

uint32_t VarniskPlDevice::lastSignalledWord() const
{
    auto l = const_cast<VarniskPlDevice*>(this)->lockModel();
    return m_LastWord;
}

void VarniskPlDevice::onRelease(SimOpenFile& file)
{
    if (&file == m_RegisteredFile) {
        m_RegisteredFile = nullptr;
        m_RegisteredPid = 0;
    }
}

int VarniskPlDevice::onIoctl(SimOpenFile& file, unsigned long request, void* argument)
{
    switch (request) {
    case c_RegisterTaskIoctl:
        if (m_FailRegister) {
            errno = m_FailRegister;
            m_FailRegister = 0;
            return -1;
        }
        m_RegisteredFile = &file;
        m_RegisteredPid = file.owner;
        return 0;
    case c_IpMemSizeIoctl:
        if (!argument) {
            errno = EFAULT;
            return -1;
        }
        *static_cast<uint32_t*>(argument) = c_VarniskPlSize;
        return 0;
    case c_IrqAccumulatedIoctl:
        if (!m_AccumulatedSupported)
            break;
        if (!argument) {
            errno = EFAULT;
            return -1;
        }
        *static_cast<uint32_t*>(argument) = m_Accumulated;
        m_Accumulated = 0;
        return 0;
    default:
        break;
    }
    errno = EPERM; // the driver's "Invalid IOCTL" answer of -1
    return -1;
}

off_t VarniskPlDevice::mapOffset(off_t offset, size_t length)
{
    if (offset < 0 || static_cast<uint64_t>(offset) + length > c_VarniskPlSize ||
        m_FailMap.count(static_cast<uint64_t>(offset))) {
        errno = EFAULT;
        return -1;
    }
    return offset;
}

void VarniskPlDevice::onRegRead(uint64_t offset, unsigned width)
{
    if (PlBlockModel* m = findModel(offset))
        m->onRead(offset, width);
}

uint64_t VarniskPlDevice::onRegLoad(uint64_t offset, unsigned width)
{
    if (PlBlockModel* m = findModel(offset))
        return m->load(offset, width);
    return peek(offset, width);
}

void VarniskPlDevice::recordWrites(uint64_t offset)
{
    auto l = lockModel();
    m_Recorded[offset];
}

std::vector<uint64_t> VarniskPlDevice::writesTo(uint64_t offset) const
{
    auto l = const_cast<VarniskPlDevice*>(this)->lockModel();
    auto it = m_Recorded.find(offset);
    return it == m_Recorded.end() ? std::vector<uint64_t>() : it->second;
}

void VarniskPlDevice::onRegWrite(uint64_t offset, unsigned width, uint64_t value)
{
    if (!m_Recorded.empty()) {
        auto it = m_Recorded.find(offset);
        if (it != m_Recorded.end())
            it->second.push_back(value);
    }
    if (PlBlockModel* m = findModel(offset))
        m->onWrite(offset, width, value);
    else
        poke(offset, width, value);
}

} // namespace quellmar::sim
