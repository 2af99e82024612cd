// The processing block (window 0x300000, 0xF004C bytes), made only when the
// beam former exists: its 32 profiles, the scan-line write switch, and the
// application's one gateway to the R5 idle detector through
// /dev/sennic_telemetry (commands, telemetry, the bin-matrix ring) and
// /dev/sennic_acqu (the capture buffer).
#pragma once

#include "platform/MappedWindow.h"
#include "utilities/JsonPlog.h"
#include "varnisk/Sennic.h"

#include <QObject>

#include <cstdint>
#include <mutex>

class BeFo;
class CtrlVarnisk;
class ProcProfile;
class QTextStream;

// The caller's place in the source, for the messages of sendR5Cmd.
using CallerLocation = JsonSourceLocation;

class Proc : public QObject {
    Q_OBJECT

public:
    // The ioctl request of each command on /dev/sennic_telemetry.
    enum class IdleDetCmd : uint32_t {
        SetState = 0xc01c3501,
        GetState = 0xc01c3502,
        BufferDone = 0xc0183503,
        LoadWeights = 0xc0283504,
        SetTelemetryPublish = 0xc01c3507,
        ResetIdleDetection = 0xc0183508,
        SetParam = 0x40083509,
        GetParam = 0xc008350a,
    };
    Q_ENUM(IdleDetCmd)

    struct IdleDetTelemetry {
        uint32_t state = 0; // Sennic::sennic_state
        bool bufferHeld = false;
        uint8_t plAcqState = 0;
        bool plFree0 = false;
        bool plFree1 = false;
        bool plIrq = false;
        bool isIdle = false;
        bool weightsLoaded = false;
        uint32_t frameStatus = 0; // Sennic::sennic_frame_status
        float nll = 0;
        float nllThreshold = 0;
        uint8_t weightsMd5[16] = {};
        char fwBuildStamp[32] = {};
        uint32_t seq = 0;
        uint32_t timestampUs = 0;
        uint32_t bufIdx = 0;
        uint32_t cineloopId = 0;
    };

    static constexpr int c_ProfileCount = 32;
    static constexpr int c_BinColumns = 32;
    static constexpr int c_BinRows = 32;

    static Proc* create(int fd, CtrlVarnisk* ctrl);
    Proc(int fd, BeFo* befo, QObject* parent);
    ~Proc() override;

    bool isValid() const { return m_Valid; }
    int getProfileCount() const { return c_ProfileCount; }
    // A new profile view (owned by the caller); null outside 0..31.
    ProcProfile* getProfileConfig(int id);
    bool isScanLineWriteEnable() const;
    void dump(QTextStream& stream, int indent, int width);

    // R5 commands.
    bool sendR5Cmd(IdleDetCmd cmd, void* record, unsigned long size,
                   const CallerLocation& location = CallerLocation::current());
    bool setIdleDetState(Sennic::sennic_state state, const CallerLocation& location = CallerLocation::current());
    bool getIdleDetState(Sennic::sennic_state& state);
    bool setIdleDetGainDb(int db);
    bool getIdleDetGainDb(int& db);
    bool setIdleDetNllThreshold(float threshold);
    bool getIdleDetNllThreshold(float& threshold);
    bool setIdleDetHysteresis(uint8_t idle, uint8_t anatomy, uint8_t third);
    bool getIdleDetHysteresis(uint8_t& idle, uint8_t& anatomy, uint8_t& third);
    bool pushIdleDetHysteresis();
    int getIdleDetectionFramesIdle() const { return m_FramesIdle; }
    int getIdleDetectionFramesAnatomy() const { return m_FramesAnatomy; }
    bool r5LoadWeights(const void* data, unsigned long size);

    // Every reader of telemetry, capture buffers or the ring requests
    // publishing first and releases it once when done. Every request is
    // counted, one whose switch-on failed too, so that each release is
    // matched: an uncounted request's release would end another reader's.
    // While publishing is off a later request tries the switch-on again.
    void requestIdleDetTelemetryPublish();
    void releaseIdleDetTelemetryPublish();
    int publishRequests() const;
    // The telemetry node's descriptor (-1 without the node), for the signal
    // bridge's recovery of merged event words.
    int telemetryFd() const { return m_TelemetryFd; }
    bool getIdleDetTelemetry(IdleDetTelemetry& telemetry) const;
    bool isIdleDetected() const;

    // Capture: on notifyIdleCaptureReady fetch, read the bins, and release
    // in every case.
    bool fetchIdleCaptureBuffer();
    void releaseIdleCapture();
    int getIdleCaptureBinColumns() const { return c_BinColumns; }
    int getIdleCaptureBinRows() const { return c_BinRows; }
    uint32_t readIdleCaptureBin(int col, int row) const;
    unsigned readIdleCaptureBinSum(int col, int row) const;
    int readIdleCaptureBinCount(int col, int row) const;
    // Slot (slot & 3) of the ring, mapped on first use; null when it cannot be.
    const volatile uint32_t* getIdleBinMatrixPtr(int slot);
    void logIdleCaptureDebug() const;

    // The weights file pushed at construction (below the root).
    static QString weightsFile();

signals:
    void notifyIdleCaptureReady();

public slots:
    void setScanLineWriteEnable(bool enable);
    bool setIdleDetectionEnabled(const bool& enb);
    bool enableIdleDetection();
    bool disableIdleDetection();
    bool setIdleDetectionFramesIdle(const int& cnt);
    bool setIdleDetectionFramesAnatomy(const int& cnt);
    bool resetIdleDetection();

private:
    bool sendParam(IdleDetCmd cmd, uint32_t id, const void* in, void* out, uint32_t size,
                   const CallerLocation& location);
    bool setPublish(bool on);

    bool m_Valid = false;
    BeFo* m_BeFo = nullptr;
    quellmar::MappedWindow m_Window;
    int m_TelemetryFd = -1;
    int m_AcquFd = -1;
    uint32_t m_CaptureBuffer[c_BinColumns * c_BinRows] = {};
    uint8_t m_FramesIdle = 5;
    uint8_t m_FramesAnatomy = 3;
    int m_PublishCount = 0;
    bool m_Publishing = false; // the last switch-on succeeded and no switch-off came since
    // Guards m_PublishCount and m_Publishing, held across the on or off command.
    mutable std::mutex m_PublishMutex;
    int m_MatrixFd = -1;
    void* m_MatrixMap = nullptr;
};

// Reads the idle detector's weights file and hands its bytes to the R5.
class IdleWeightsLoader {
public:
    static constexpr qint64 c_MaxBytes = 1048576;
    bool loadAndPush(const QString& path, Proc* proc);
};
