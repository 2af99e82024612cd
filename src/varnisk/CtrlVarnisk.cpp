/*
 * Brings the ultrasound IP up and passes on what it reports. The constructor opens the register
 * device, creates the modules on that one descriptor and marks the controller ready only when all
 * of them exist; after that it attaches to the signal bridge and enables the interrupts. From then
 * on each interrupt word reaches handleIrq, which turns its bits into Qt signals or fetches the R5
 * log. Build time, R5 log and DisplayPort state come from separate device nodes, opened and closed
 * for each request, so they do not depend on m_Fd.
 */
#include "varnisk/CtrlVarnisk.h"
#include "platform/DevicePaths.h"

#include "core/Log.h"
#include "platform/DeviceIo.h"
#include "platform/SennicIoctl.h"
#include "platform/VarniskIoctl.h"
#include "sighandler/SigHandler.h"
#include "varnisk/AFE5832.h"
#include "varnisk/BeFo.h"
#include "varnisk/Host.h"
#include "varnisk/Proc.h"
#include "varnisk/Scan.h"
#include "varnisk/ScanConverter.h"
#include "varnisk/TX7516.h"
#include "varnisk/Wavelet.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <fcntl.h>

namespace {

// Serves both to parse the bitstream node's text and to print times in the log. Without an AM/PM
// field Qt reads hh as 24-hour, so the required stamp prints as 07/30/2026-12:17:06.
const char* const c_TimeFormat = "MM/dd/yyyy-hh:mm:ss";

// Everything a device node returns until end of file (the nodes here hand
// out a few hundred bytes; 1 MiB bounds a misbehaving one).
bool readDevice(const char* path, QByteArray& data)
{
    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int fd = io.open(path, O_RDONLY);
    if (fd < 0)
        return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = io.read(fd, buffer, sizeof buffer);
        // The size is tested before the append, so data can pass the 1 MiB limit by at most one
        // buffer, ending at 1052672 bytes. A read error ends the loop just as end of file does:
        // true tells the caller that the node opened, not that it held anything.
        if (n <= 0 || data.size() > (1 << 20))
            break;
        data.append(buffer, static_cast<int>(n));
    }
    io.close(fd);
    return true;
}

// Cuts at the first NUL so that bytes behind the text reach neither the date parser nor the log;
// data without a NUL comes back whole.
QByteArray beforeNul(const QByteArray& data)
{
    const int nul = data.indexOf('\0');
    return nul < 0 ? data : data.left(nul);
}

} // namespace

// Has no zone suffix, so it is local time like the value parsed in getBuildTS, and the two compare
// directly.
const QDateTime CtrlVarnisk::RequiredTimeStampPL = QDateTime::fromString("2026-07-30T12:17:06", Qt::ISODate);

CtrlVarnisk::CtrlVarnisk(QObject* parent)
    : QObject(parent)
{
    m_Fd = quellmar::deviceIo().open(quellmar::c_VarniskPlNode, O_RDWR);
    // Both early returns leave m_IpStatus at 0, so isReady() stays false. Module pointers can then
    // be null, and callers of the getters must check isReady() first.
    if (m_Fd < 0) {
        LOGE << "Failed to open varnisk_pl driver file!";
        return;
    }
    LOGI << "Map Varnisk IP memory";
    m_Host = Host::create(m_Fd, this);
    m_BeFo = BeFo::create(m_Fd, this);
    m_Scan = Scan::create(m_Fd, this);
    m_Afe = AFE5832::create(m_Fd, this);
    m_Pulser = TX7516::create(m_Fd, this);
    m_Proc = Proc::create(m_Fd, this);
    m_ScanConverter = ScanConverter::create(m_Fd, this);
    m_Wavelet = Wavelet::create(m_Fd, this);
    if (!m_Host || !m_BeFo || !m_Scan || !m_Afe || !m_Pulser || !m_Proc || !m_ScanConverter || !m_Wavelet) {
        LOGE << "Failed to memory map of at least one module!";
        return;
    }
    m_IpStatus = c_IpReady;
    LOGI << "DNA: " << m_Host->getDna();
    checkBuildTimeStamp();
    r5LogMessages();
    m_SignalBridge = SigHandler::Instance();
    connect(m_SignalBridge, &SigHandler::sigUsr1, this, &CtrlVarnisk::handleIrq);
    // The idle detector signals its events with SIGUSR1 too: one merged
    // with a pending signal of the IP is recovered from its own record.
    m_SignalBridge->addSignalWordSource(m_Proc->telemetryFd(), quellmar::sennic::c_GetEventsAccumulated);
    // Comes last: by now handleIrq is connected, so the first interrupt the IP raises already has
    // a receiver.
    m_Host->enableIRQ(IrqStatus::StartupEnableMask);
}

// m_SignalBridge is a QPointer and reads null if the bridge was destroyed first, in which case
// there is nothing to unregister from.
CtrlVarnisk::~CtrlVarnisk()
{
    LOGI << "Destroy CtrlVarnisk";
    // Before the processing block, a child, closes the descriptor.
    if (m_SignalBridge && m_Proc)
        m_SignalBridge->removeSignalWordSource(m_Proc->telemetryFd());
    // The module objects are Qt children and go after this: each unmaps its
    // own window, which stays valid without the descriptor.
    if (m_Fd >= 0)
        quellmar::deviceIo().close(m_Fd);
}

void CtrlVarnisk::setDumpSource(std::shared_ptr<const CfgDumpSource> source)
{
    std::lock_guard<std::mutex> lock(m_DumpSourceMutex);
    m_DumpSource = std::move(source);
}

std::shared_ptr<const CfgDumpSource> CtrlVarnisk::dumpSource() const
{
    // The pointer is copied under the lock and used outside it. A running dump holds its own
    // reference, so setDumpSource can replace the source without destroying it underneath.
    std::lock_guard<std::mutex> lock(m_DumpSourceMutex);
    return m_DumpSource;
}

// Only logs its finding: a bitstream of another age does not change m_IpStatus, and the controller
// stays ready.
void CtrlVarnisk::checkBuildTimeStamp()
{
    QDateTime build;
    if (!getBuildTS(build)) {
        LOGE << "Failed to get PL bitstream timestamp!";
        return;
    }
    const QString required = RequiredTimeStampPL.toString(c_TimeFormat);
    const QString current = build.toString(c_TimeFormat);
    if (build == RequiredTimeStampPL) {
        LOGI << "PL Timestamp: " << current;
    } else if (build < RequiredTimeStampPL) {
        LOGE << "PL is too old!";
        LOGE << " requires: " << required;
        LOGE << " current:  " << current;
    } else {
        LOGW << "PL is newer than expected!";
        LOGW << " requires: " << required;
        LOGW << " current:  " << current;
    }
}

bool CtrlVarnisk::isProbeConnected() const
{
    return isReady() && m_Host->isProbeConnected();
}

// When the node cannot be opened, out keeps its old value; when the text does not parse, out is
// overwritten with an invalid time. Use it only after true.
bool CtrlVarnisk::getBuildTS(QDateTime& out)
{
    QByteArray data;
    if (!readDevice(quellmar::c_JorvaneNode, data)) {
        LOGE << "Could not open " << quellmar::c_JorvaneNode << " for reading!";
        return false;
    }
    const QString text = QString::fromLatin1(beforeNul(data));
    out = QDateTime::fromString(text, c_TimeFormat);
    if (!out.isValid())
        LOGE << QString("Fail to convert %1 to a valid QDateTime with the format %2").arg(text, c_TimeFormat);
    return out.isValid();
}

QString CtrlVarnisk::getBuildTS(QString format, QString fallback)
{
    QDateTime build;
    if (getBuildTS(build))
        return build.toString(format);
    return fallback;
}

void CtrlVarnisk::r5LogMessages()
{
    QByteArray data;
    if (!readDevice(quellmar::c_DravikNode, data)) {
        LOGE << "Failed to open " << quellmar::c_DravikNode;
        return;
    }
    // Carriage return and line feed each separate, and empty parts are dropped, so "a\r\nb" logs
    // two lines with no blank one between them.
    const QStringList lines =
        QString::fromUtf8(beforeNul(data)).split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        LOGI << line;
}

bool CtrlVarnisk::isDisplayPortConnected()
{
    quellmar::DeviceIo& io = quellmar::deviceIo();
    const int fd = io.open(quellmar::c_DravikNode, O_RDWR);
    if (fd < 0) {
        LOGE << "Failed to open " << quellmar::c_DravikNode;
        return false;
    }
    uint32_t status = 0;
    const int rc = io.ioctl(fd, quellmar::c_R5StatusIoctl, &status);
    // Closed before rc is examined, so the failure path releases the descriptor too.
    io.close(fd);
    if (rc != 0) {
        LOGE << "Failed to call R5_STATUS_IOCTL";
        return false;
    }
    // Only bit 0 decides; the other bits of the status appear in the log line alone.
    const bool connected = status & 0x1;
    LOGD << "DP " << QString("status = 0x%1 ").arg(status, 8, 16, QChar('0'))
         << (connected ? "connected" : "not connected");
    return connected;
}

void CtrlVarnisk::handleIrq(int irq)
{
    LOGI << QString("IRQ 0x%1").arg(irq, 4, 16, QChar('0'));
    // The tests below are independent, not an else chain, because one word can carry several
    // events: 0x1001 announces both a probe change and a format change.
    const uint32_t word = static_cast<uint32_t>(irq);
    // The bits say only that something changed. The present level is read from the host block, so
    // the receiver gets the state at handling time, not at interrupt time.
    if (word & IrqStatus::ProbeChanged)
        emit notifyProbeConnectionChanged(m_Host && m_Host->isProbeConnected());
    if (word & IrqStatus::FreezeChanged)
        emit notifyFreezeButtonChanged(m_Host && m_Host->isFreezeButtonPushed());
    // With both idle bits set (0x600) receivers get true and then false, so they end up at active;
    // swapping the two tests would leave them at idle.
    if (word & IrqStatus::ProbeIdle)
        emit notifyIdleStatusChanged(true);
    if (word & IrqStatus::ProbeActive)
        emit notifyIdleStatusChanged(false);
    if (word & IrqStatus::FormatChanged)
        emit notifyFormatChanged();
    if (word & IrqStatus::StateChanged)
        emit notifyStateChanged();
    if (word & IrqStatus::R5LogLines)
        r5LogMessages();
    if (word & IrqStatus::R5HpdConnected)
        emit notifyR5Hpd(true);
    if (word & IrqStatus::R5HpdDisconnected)
        emit notifyR5Hpd(false);
    if (word & IrqStatus::IdleCaptureReady)
        emit notifyIdleCaptureReady();
    if (word & IrqStatus::FrameError)
        emit notifyFrameErr();
    if (word & IrqStatus::FrameErrorCleared)
        emit notifyFrameErrCleared();
}
