// The frame-buffer compositor (/dev/yselt): shows the ultrasound layer,
// the application's graphics layer or both, writes the NV12 ring through
// its RGB to YCbCr conversion, and keeps the cine-loop ring that it plays
// back on request.
#pragma once

#include "platform/MappedWindow.h"

#include <QObject>
#include <QVector>

#include <cstdint>

class QTextStream;

class MultiFrameBufferCtrl : public QObject {
    Q_OBJECT

public:
    enum Mode : int { Off = 0, Dual = 1, OverlayOnly = 2, UltrasoundOnly = 3 };
    Q_ENUM(Mode)
    // "Unkown": the name the callers use.
    enum PlaybackState { Live = 0, Paused = 1, Playback = 2, Unkown = 3 };
    Q_ENUM(PlaybackState)

    static MultiFrameBufferCtrl* create(QObject* parent);
    explicit MultiFrameBufferCtrl(QObject* parent);
    ~MultiFrameBufferCtrl() override;

    bool isValid() const { return m_Valid; }
    Mode getMode() const { return m_Mode; }

    bool setChromaBlue(int value);
    bool setChromaRed(int value);
    void writeColorConversion();
    bool setNV12Coefficients(const QVector<QVector<double>>& matrix, const QVector<int>& offsets);

    uint32_t getNV12BufferCount() const;
    uint32_t getNV12BufferID() const;
    uint32_t getNV12BufferSize() const;
    uint32_t getCineLoopBufferSize() const;
    uint32_t getCineLoopBufferCount() const;
    uint32_t getCineLoopBufferId() const;
    uint64_t getLatestBufferAddr() const;
    PlaybackState getPlaybackState() const;
    int getPlaybackStartBufferId() const;
    int getPlaybackEndBufferId() const;
    uint32_t getBufferTimeUs(int buffer) const;

    void dump(QTextStream& stream, int indent, int width);

public slots:
    void setMode(const MultiFrameBufferCtrl::Mode& mode);
    void prevFrame();
    void nextFrame();
    void setPlaybackStartBufferId(int id);
    void setPlaybackEndBufferId(int id);
    void setPlaybackRange(int start, int end);
    void startPlaybackRange(int start, int stop);
    void startPlayback();
    void stopPlayback();

private:
    uint32_t sizeRequest(unsigned long request, const char* name) const;

    int m_Fd = -1;
    quellmar::MappedWindow m_Window;
    bool m_Valid = false;
    Mode m_Mode = Off;
    int m_ChromaBlue = 0;
    int m_ChromaRed = 0;
};
