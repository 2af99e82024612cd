// The "ZBIN" sidecar beside a recording: for every recorded frame the idle
// detector's bin matrix that belongs to it, with the telemetry it was
// matched by. Little-endian, a 32-byte header, then one record of
// 20 + 4 x columns x rows bytes per frame.
#pragma once

#include <QFile>
#include <QString>

#include <cstdint>

class Proc;

class IdleBinMatrixSidecarWriter {
public:
    static constexpr uint32_t c_Magic = 0x4E49425A; // "ZBIN"
    static constexpr uint32_t c_Version = 1;
    static constexpr uint32_t c_MaxWords = 1024;
    static constexpr int32_t c_NoMatch = INT32_MIN;
    static constexpr int c_HeaderBytes = 32;
    static constexpr int c_RecordHeaderBytes = 20;

    // A null proc takes the ultrasound IP controller's own.
    explicit IdleBinMatrixSidecarWriter(Proc* proc = nullptr);
    ~IdleBinMatrixSidecarWriter();

    bool open(const QString& path, uint32_t frameRate);
    void appendFrame(int cineLoopId, int cineLoopBufferCount);
    void close();
    bool isOpen() const { return m_file.isOpen(); }

private:
    Proc* m_proc = nullptr; // not owned
    QFile m_file;
    bool m_publishRequested = false;
    uint32_t m_frameIndex = 0;
    uint32_t m_wordsPerFrame = 0;
    int32_t m_lastDiff = c_NoMatch;
};
