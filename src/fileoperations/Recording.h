// The recorder: MP4 clips of the live image ("mp4-rec-pipeline" on the
// frame-buffer pipeline base), still images of the NV12 frame the
// compositor wrote last, and the automatic recordings the scan state, the
// system state and the AI start and stop. One per process, owned by the
// shell's services. It decides when a clip starts and stops and builds the
// pipeline's head; each other job is a class of its own, which it hands
// what it asks: the clip's file end (ClipWriter: the muxer, the file, its
// name and its final tags), the stills (StillCapture) and the texts both
// embed (RecordingMetadata).
#pragma once

#include "fileoperations/ClipWriter.h"
#include "fileoperations/RecordingMetadata.h"
#include "fileoperations/StillCapture.h"
#include "gstreamer/BaseGstPipeline.h"
#include "probe/Probe.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
class IdleBinMatrixSidecarWriter;
class MultiFrameBufferCtrl;
class PatientDatabaseManager;
class RecorderNotices;
class RecordingStatusItem;

class Recording : public BaseGstPipeline {
    Q_OBJECT

public:
    enum RecState {
        Idle = 0,
        ManualStarting = 1,
        AutoStarting = 2,
        AiStarting = 3,
        ManualRunning = 4,
        AutoRunning = 5,
        AiRunning = 6,
        Stopping = 7
    };
    Q_ENUM(RecState)

    // MiB kept back from the free space for AI recording, at least.
    static constexpr int c_MinUserSpaceReserveMb = 50;
    static const QString c_AiDataDir; // quellmar::c_AiDataDir, below the root
    static const QString c_Authors; // "Trevanne"
    // How long a start may wait for its stream before it is given up.
    static const int c_DefaultStartTimeoutMs = 5000;
    // The room kept at the head of a file for its index: a timed recording
    // gets its length and a few seconds more, one that runs until stopped
    // (by hand or automatic) an hour, and stops itself when that is nearly
    // used up.
    static const int c_OpenEndedIndexSeconds = 3600;

    // A recorder without frame buffers (catalogue hosts, tests): it stores
    // the values it is given and refuses to record.
    Recording();
    Recording(MultiFrameBufferCtrl* ctrl, QObject* parent);
    ~Recording() override;

    // Recording control (GUI thread).
    void startRecording(QString name, int);
    // The program's orderly end: a clip under way is finished, named and
    // given its final tags (its metadata text with the AI's last result),
    // and the call returns once they are on the disc. Called before the
    // AI is switched off, which forgets that result; the destructor calls
    // it too.
    void finishForShutdown();
    bool isRecording() const { return state() != Idle; }
    bool isManualRecording() const { return state() == ManualRunning; }
    RecState state() const { return m_state.load(); }
    QString currentFile() const { return m_clip.path(); }
    RecordingStatusItem* getStatusIcon();

    // Still images.
    QString takeSnapshot(QString fileName);
    bool setNV12Coefficients(const QVector<QVector<double>>& yuv2rgb, const QVector<int>& offsets);

    // Setters bound to settings.
    bool setRecordingLength(int seconds) { return stored(m_recordingLength, seconds); }
    bool setRecordingBitrate(const int& bitrate) { return stored(m_bitrate, bitrate); }
    bool setSaveToUsb(int value)
    {
        m_stills.setSaveToUsb(value == 1);
        return true;
    }
    bool setSnapshotFormat(const QString& suffix)
    {
        m_stills.setFormat(suffix);
        return true;
    }
    bool setPerformanceLog(int value) { return stored(m_performanceLog, value == 1); }
    bool setUserSpaceReserve(int megabytes);
    bool enableIdleBinRecording(bool on);
    void setAutoRecordingEnabled(bool enabled);
    bool isAutoRecordingEnabled() const { return m_autoRecordingEnabled; }
    void setForceAiRecordingPath(bool force);
    bool isAiPath() const { return m_aiRecording || m_forceAiRecordingPath; }

    // Metadata.
    void setMetadataProvider(const std::function<QString()>& provider);
    void clearMetadataProvider();
    QString getEmbeddedMetadata() const;

    // Storage: free bytes of the AI data volume less the reserve.
    qint64 getAvailableAiSpace() const;

    void pushScanConvBuffer(int bufferId) override;
    void closeIdleBinSidecar();

    // What the recorder is handed by its owner: where it tells the user, how
    // the status item is made (the overlay items sit beside it), the patient
    // database for the metadata's patient section and the recording folder;
    // the time a start may wait for its stream.
    void setNotices(RecorderNotices* notices) { m_notices = notices; }
    void setStatusIconMaker(const std::function<RecordingStatusItem*(Recording*)>& maker) { m_statusIconMaker = maker; }
    void setPatientDatabase(const PatientDatabaseManager* patientDb)
    {
        m_patientDb = patientDb;
        m_metadata.setPatientDatabase(patientDb);
    }
    void setStartTimeout(int msecs) { m_startTimeoutMs = msecs; }
    void setOpenEndedIndexSeconds(int seconds) { m_openEndedIndexSeconds = seconds; }

    // Values as they were last set (for the catalogues and the tests).
    int recordingLength() const { return m_recordingLength; }
    int bitrate() const { return m_bitrate; }
    QString snapshotFormat() const { return m_stills.format(); }
    bool performanceLog() const { return m_performanceLog; }
    bool saveToUsb() const { return m_stills.saveToUsb(); }
    qint64 userSpaceReserveBytes() const { return m_userSpaceReserve; }
    bool idleBinRecording() const { return m_idleBinRecording; }
    bool autoRecording() const { return m_autoRecordingEnabled; }
    QVector<QVector<double>> nv12Matrix() const;
    QVector<int> nv12Offsets() const;

signals:
    void aiRecordingStarted(QString filename);
    void aiRecordingDone(const QString& errMsg);
    void recordingDone(const QString& errMsg);
    void updateRecProg(float rem, int fps);
    // The final tags of a clean recording are in its file (ok) or could not
    // be written; emitted on the recorder's thread after recordingDone.
    void tagsWritten(const QString& path, bool ok);

public slots:
    void startRecording() { startRecording(QString(), -1); }
    void stopRecording();
    void callbackGstMsg(GstMessage* msg);
    void callbackGstNextBuf();
    void systemStateChanged(const Quellmar::SystemStateId& state);
    void setAIRecording(bool enabled);
    void handleAiResult(const QVariant& result);

private slots:
    void handleScanStateChanged(const Probe::ScanState& state);
    void handleRecordingDone(const QString& msg);
    void tryAiFormatChangeRestart(const Probe::ScanState& state, bool discardOnFail);
    void tryAiFormatChangeRestart(const Probe::ScanState& state) { tryAiFormatChangeRestart(state, true); }
    void discardAiFormatChangeRestart(const QString& reason);
    void handleProbeFormatChanged(const ProbeFormat& format);
    void checkStartTimeout();

private:
    // A setting's value taken as it comes: the setter accepts every one.
    template <class Field, class Value>
    static bool stored(Field& field, const Value& value)
    {
        field = value;
        return true;
    }
    StillCapture::Sources stillSources();
    // Checks the clip for its first index every c_IndexWatchMs until it
    // has one and gives it its name (ClipWriter::place).
    void watchForIndex(quint64 generation);
    QString recordingDirectory() const;
    QString noSpaceMessage() const;
    void failStart(const QString& message, const QString& log);
    void releasePipeline();
    void writeTagsLater(const QString& description);
    void notifySuccess(const QString& text, int msecs);
    void notifyWarning(const QString& text, int msecs);
    void notifyError(const QString& text, int msecs);

    RecordingMetadata m_metadata;
    StillCapture m_stills;
    ClipWriter m_clip;
    GstBus* m_bus = nullptr;
    std::atomic<int32_t> m_frameCounter{0};
    bool m_countUp = false;
    bool m_isAutoRecording = false;
    bool m_inNormalState = false;
    std::atomic<RecState> m_state{Idle};
    RecordingStatusItem* m_statusIcon = nullptr;
    int32_t m_bitrate = 16384;
    int32_t m_recordingLength = 4;
    Probe::ScanState m_lastScanState = Probe::Freeze;
    bool m_autoRecordingEnabled = false;
    bool m_aiRecording = false;
    bool m_aiRecordingActive = false;
    std::atomic<bool> m_aiStorageLimitReached{false};
    bool m_lowStorageWarned = false;
    bool m_forceAiRecordingPath = false;
    bool m_aiRestartPending = false;
    int64_t m_userSpaceReserve = int64_t(c_MinUserSpaceReserveMb) * 1048576;
    bool m_idleBinRecording = false;
    std::unique_ptr<IdleBinMatrixSidecarWriter> m_sidecar;

    RecorderNotices* m_notices = nullptr; // not owned
    std::function<RecordingStatusItem*(Recording*)> m_statusIconMaker;
    const PatientDatabaseManager* m_patientDb = nullptr; // not owned
    int m_startTimeoutMs = c_DefaultStartTimeoutMs;
    int m_openEndedIndexSeconds = c_OpenEndedIndexSeconds;
    std::atomic<bool> m_indexRoomExhausted{false};
    quint64 m_startGeneration = 0;
    bool m_streamStarted = false;
    bool m_sinkFailed = false; // the filesink reported an error
    bool m_sinkOutOfSpace = false; // that error was a full disc
};
