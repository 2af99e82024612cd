#include "fileoperations/IdleBinMatrixSidecarWriter.h"

#include "core/Log.h"
#include "varnisk/CtrlVarnisk.h"
#include "varnisk/Proc.h"

#include <QDateTime>

#include <cstring>

namespace {

const uint32_t c_ZeroWords[IdleBinMatrixSidecarWriter::c_MaxWords] = {};

void putU32(char* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
}

void putI64(char* out, int64_t value)
{
    const uint64_t bits = uint64_t(value);
    for (int i = 0; i < 8; ++i)
        out[i] = char((bits >> (8 * i)) & 0xFF);
}

} // namespace

IdleBinMatrixSidecarWriter::IdleBinMatrixSidecarWriter(Proc* proc)
    : m_proc(proc ? proc : CtrlVarnisk::Instance()->getProc())
{
}

IdleBinMatrixSidecarWriter::~IdleBinMatrixSidecarWriter()
{
    close();
}

bool IdleBinMatrixSidecarWriter::open(const QString& path, uint32_t frameRate)
{
    if (m_file.isOpen()) {
        LOGW << "open called while file is already open";
        return false;
    }
    if (!m_proc) {
        LOGE << "no Proc bound — refusing to open sidecar at " << path;
        return false;
    }
    const uint32_t columns = uint32_t(m_proc->getIdleCaptureBinColumns());
    const uint32_t rows = uint32_t(m_proc->getIdleCaptureBinRows());
    const uint64_t words = uint64_t(columns) * rows;
    if (words == 0 || words > c_MaxWords) {
        LOGE << "Proc grid " << columns << "x" << rows << " (" << words << " words) is outside the supported range [1,"
             << c_MaxWords << "] — refusing to write sidecar at " << path;
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LOGE << "failed to open " << path << ": " << m_file.errorString();
        return false;
    }
    m_frameIndex = 0;
    m_wordsPerFrame = uint32_t(words);
    m_lastDiff = c_NoMatch;
    char header[c_HeaderBytes] = {};
    putU32(header + 0, c_Magic);
    putU32(header + 4, c_Version);
    putU32(header + 8, columns);
    putU32(header + 12, rows);
    putU32(header + 16, frameRate);
    putI64(header + 20, QDateTime::currentMSecsSinceEpoch() * 1000);
    putU32(header + 28, 0);
    if (m_file.write(header, c_HeaderBytes) != c_HeaderBytes) {
        LOGE << "header write failed for " << path << ": " << m_file.errorString();
        m_file.close();
        m_wordsPerFrame = 0;
        return false;
    }
    m_proc->requestIdleDetTelemetryPublish();
    m_publishRequested = true;
    return true;
}

void IdleBinMatrixSidecarWriter::appendFrame(int cineLoopId, int cineLoopBufferCount)
{
    if (!m_file.isOpen())
        return;
    uint32_t sequence = 0;
    uint32_t time = 0;
    int32_t diff = c_NoMatch;
    const volatile uint32_t* matrix = nullptr;
    Proc::IdleDetTelemetry telemetry;
    if (m_proc->getIdleDetTelemetry(telemetry)) {
        sequence = telemetry.seq;
        time = telemetry.timestampUs;
        int d = cineLoopId - int(telemetry.cineloopId);
        const int half = cineLoopBufferCount / 2;
        if (d > half)
            d -= cineLoopBufferCount;
        else if (d < -half)
            d += cineLoopBufferCount;
        if (d >= -2 && d <= 1) {
            const volatile uint32_t* slot = m_proc->getIdleBinMatrixPtr(int((telemetry.bufIdx + uint32_t(d) - 1) & 3));
            if (slot) {
                diff = d;
                matrix = slot;
                if (m_lastDiff != c_NoMatch) {
                    LOGI << "diff recovered to " << d << " at mp4_frame_idx=" << m_frameIndex
                         << " (was diff=" << m_lastDiff << ")";
                    m_lastDiff = c_NoMatch;
                }
            }
        } else if (d != m_lastDiff) {
            LOGE << "diff=" << d << " out of ring range (" << -3 << "," << 1 << "] at mp4_frame_idx=" << m_frameIndex
                 << " — bin matrix for cineloop_id=" << cineLoopId
                 << " is unavailable (R5 cineloop_id_at_publish=" << telemetry.cineloopId
                 << ", buf_idx=" << telemetry.bufIdx << ")";
            m_lastDiff = d;
        }
    }
    char record[c_RecordHeaderBytes];
    putU32(record + 0, m_frameIndex);
    putU32(record + 4, uint32_t(cineLoopId));
    putU32(record + 8, sequence);
    putU32(record + 12, time);
    putU32(record + 16, uint32_t(diff));
    // The words as the detector stores them (little-endian on the device
    // and here), copied once out of the shared memory that may change.
    uint32_t words[c_MaxWords];
    if (matrix) {
        for (uint32_t i = 0; i < m_wordsPerFrame; ++i)
            words[i] = matrix[i];
    }
    const char* data = matrix ? reinterpret_cast<const char*>(words) : reinterpret_cast<const char*>(c_ZeroWords);
    const qint64 bytes = qint64(m_wordsPerFrame) * 4;
    if (m_file.write(record, c_RecordHeaderBytes) == c_RecordHeaderBytes && m_file.write(data, bytes) == bytes) {
        ++m_frameIndex;
        return;
    }
    LOGE << "record write failed at mp4_frame_idx=" << m_frameIndex << " (" << m_file.errorString()
         << ") — closing sidecar to avoid partial records";
    m_file.close();
}

void IdleBinMatrixSidecarWriter::close()
{
    if (m_publishRequested) {
        m_proc->releaseIdleDetTelemetryPublish();
        m_publishRequested = false;
    }
    if (m_file.isOpen()) {
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            LOGW << "close failed for " << m_file.fileName() << ": " << m_file.errorString();
    }
    m_wordsPerFrame = 0;
}
