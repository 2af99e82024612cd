// The application's one contact with the ultrasound IP: opens the register
// device, has one object made per IP module (each maps its own window),
// checks the loaded bitstream's build time and turns the interrupt word
// that arrives with SIGUSR1 into signals.
#pragma once

#include "core/Singleton.h"
#include "varnisk/CfgDumpSource.h"
#include "varnisk/DumpWrapper.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

class AFE5832;
class BeFo;
class Host;
class Proc;
class Scan;
class ScanConverter;
class SigHandler;
class TX7516;
class Wavelet;

// The 32-bit interrupt word carried as the value of SIGUSR1, from the IP
// (its pending word) and from the idle-detection module.
namespace IrqStatus {
constexpr uint32_t ProbeChanged = 0x3; // IP
constexpr uint32_t FreezeChanged = 0xC; // IP
constexpr uint32_t ProbeIdle = 0x200; // idle detection, R5 message 129
constexpr uint32_t ProbeActive = 0x400; // idle detection, R5 message 130
constexpr uint32_t FormatChanged = 0x1000; // IP
constexpr uint32_t StateChanged = 0x2000; // IP, not enabled
constexpr uint32_t IdleCaptureReady = 0x4000; // idle detection, R5 message 128
constexpr uint32_t R5LogLines = 0x10000; // IP
constexpr uint32_t R5HpdConnected = 0x20000; // IP
constexpr uint32_t R5HpdDisconnected = 0x40000; // IP
constexpr uint32_t FrameError = 0x1000000; // idle detection, R5 message 132
constexpr uint32_t FrameErrorCleared = 0x2000000; // idle detection, R5 message 133
// Bits 0 to 3, 12, 16, 17 and 18: the IP sources enabled at start-up.
constexpr uint32_t StartupEnableMask = 0x7100F;
} // namespace IrqStatus

class CtrlVarnisk : public QObject, public quellmar::Singleton<CtrlVarnisk> {
    Q_OBJECT

public:
    // Instance(); tests call setInstance(nullptr) so that the next one is
    // built on the board and root they installed.

    static bool isDisplayPortConnected();

    // The bitstream build time this application is built for.
    static const QDateTime RequiredTimeStampPL;

    Host* getHost() const { return m_Host; }
    BeFo* getBeFo() const { return m_BeFo; }
    Scan* getScan() const { return m_Scan; }
    Proc* getProc() const { return m_Proc; }
    ScanConverter* getScanConverter() const { return m_ScanConverter; }
    Wavelet* getWavelet() const { return m_Wavelet; }
    TX7516* getPulser() const { return m_Pulser; }
    AFE5832* getAfe() const { return m_Afe; }

    int getIpStatus() const { return m_IpStatus; }
    bool isReady() const { return m_IpStatus == c_IpReady; }
    bool isProbeConnected() const;

    bool getBuildTS(QDateTime& out);
    QString getBuildTS(QString format, QString fallback);

    void r5LogMessages();

    static constexpr int c_IpReady = 2;

    explicit CtrlVarnisk(QObject* parent);
    ~CtrlVarnisk() override;

    // Where the configuration dump takes its version texts and time from;
    // without one they read "N/A" and the time is the local clock's.
    void setDumpSource(std::shared_ptr<const CfgDumpSource> source);

public slots:
    // Writes the configuration dump file; false when the IP is not ready or
    // the file could not be opened or written completely.
    bool dmpCfg(QString fname, QList<DumpWrapper*> ipList);
    bool dmpCfg(QString fname);

signals:
    void notifyIdleStatusChanged(bool idle);
    void notifyProbeConnectionChanged(bool connected);
    void notifyFreezeButtonChanged(bool pressed);
    void notifyFormatChanged();
    void notifyStateChanged();
    void notifyR5Hpd(bool connected);
    void notifyIdleCaptureReady();
    void notifyFrameErr();
    void notifyFrameErrCleared();

private slots:
    void handleIrq(int irq);

private:
    friend class quellmar::Singleton<CtrlVarnisk>;
    static CtrlVarnisk* createInstance() { return new CtrlVarnisk(nullptr); }
    void checkBuildTimeStamp();

    std::shared_ptr<const CfgDumpSource> dumpSource() const;

    int m_Fd = -1;
    mutable std::mutex m_DumpSourceMutex; // guards m_DumpSource: a dump may run off the GUI thread
    std::shared_ptr<const CfgDumpSource> m_DumpSource;
    int m_IpStatus = 0;
    // The module objects are Qt children of this controller, which owns them.
    Host* m_Host = nullptr;
    BeFo* m_BeFo = nullptr;
    TX7516* m_Pulser = nullptr;
    AFE5832* m_Afe = nullptr;
    Scan* m_Scan = nullptr;
    Proc* m_Proc = nullptr;
    QPointer<SigHandler> m_SignalBridge; // the bridge the interrupts come from
    ScanConverter* m_ScanConverter = nullptr;
    Wavelet* m_Wavelet = nullptr;
};
