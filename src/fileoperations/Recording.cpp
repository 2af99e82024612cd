#include "fileoperations/Recording.h"

#include "core/Log.h"

Recording::Recording(QObject* parent)
    : QObject(parent)
{
}

bool Recording::setRecordingLength(int seconds)
{
    m_Length = seconds;
    return true;
}

bool Recording::setRecordingBitrate(const int& bitrate)
{
    m_Bitrate = bitrate;
    return true;
}

bool Recording::setSnapshotFormat(const QString& format)
{
    m_SnapshotFormat = format;
    return true;
}

bool Recording::setPerformanceLog(int enable)
{
    m_PerformanceLog = enable == 1;
    return true;
}

bool Recording::setSaveToUsb(int enable)
{
    m_SaveToUsb = enable == 1;
    return true;
}

bool Recording::setUserSpaceReserve(int megabytes)
{
    const int reserve = qMax(megabytes, c_MinUserSpaceReserveMb);
    m_ReserveBytes = qint64(reserve) * 1048576;
    LOGD << "User space reserve set to " << reserve << " MB";
    return true;
}

bool Recording::enableIdleBinRecording(bool enable)
{
    m_IdleBin = enable;
    LOGI << "Recording bin sidecar " << (enable ? "enabled" : "disabled");
    return true;
}

void Recording::setAutoRecordingEnabled(bool enable)
{
    LOGI << "Auto recording " << (enable ? "enabled" : "disabled");
    m_AutoRecording = enable;
}

bool Recording::setNV12Coefficients(const QVector<QVector<double>>& matrix, const QVector<int>& offsets)
{
    m_Nv12Matrix = matrix;
    m_Nv12Offsets = offsets;
    return true;
}
