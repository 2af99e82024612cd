// The recorder of clips and still images.
//
// Partial: the values the miscellaneous catalogue and the display's colour
// conversion hand it, stored for the next recording; the pipelines, the
// files and the storage checks come with the recording subsystem.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class Recording : public QObject {
    Q_OBJECT

public:
    // MiB kept back from the free space for AI recording, at least.
    static const int c_MinUserSpaceReserveMb = 50;

    explicit Recording(QObject* parent = nullptr);

    bool setRecordingLength(int seconds);
    bool setRecordingBitrate(const int& bitrate);
    bool setSnapshotFormat(const QString& format);
    bool setPerformanceLog(int enable);
    bool setSaveToUsb(int enable);
    bool setUserSpaceReserve(int megabytes);
    bool enableIdleBinRecording(bool enable);
    void setAutoRecordingEnabled(bool enable);
    bool setNV12Coefficients(const QVector<QVector<double>>& matrix, const QVector<int>& offsets);

    int recordingLength() const { return m_Length; }
    int bitrate() const { return m_Bitrate; }
    QString snapshotFormat() const { return m_SnapshotFormat; }
    bool performanceLog() const { return m_PerformanceLog; }
    bool saveToUsb() const { return m_SaveToUsb; }
    qint64 userSpaceReserveBytes() const { return m_ReserveBytes; }
    bool idleBinRecording() const { return m_IdleBin; }
    bool autoRecording() const { return m_AutoRecording; }
    QVector<QVector<double>> nv12Matrix() const { return m_Nv12Matrix; }
    QVector<int> nv12Offsets() const { return m_Nv12Offsets; }

private:
    int m_Length = 0;
    int m_Bitrate = 16384;
    QString m_SnapshotFormat = QStringLiteral("png");
    bool m_PerformanceLog = false;
    bool m_SaveToUsb = false;
    qint64 m_ReserveBytes = qint64(c_MinUserSpaceReserveMb) * 1048576;
    bool m_IdleBin = false;
    bool m_AutoRecording = false;
    QVector<QVector<double>> m_Nv12Matrix;
    QVector<int> m_Nv12Offsets;
};
